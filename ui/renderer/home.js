// The Home screen and the bar below every screen: the Play button, and the
// sections it is made of (the update check, the full scan with its flagged
// list, the repair, the galaxies' status), each in a module of its own.

import { $, textOf, COLOR } from './base.js';
import { setStatus } from './telling.js';
import { setupScan } from './scan.js';
import { setupRepair } from './repair.js';
import { setupUpdateCheck } from './updates.js';
import { setupGalaxies } from './galaxies.js';

export function setupHome(page) {
  setupScan(page);
  // Heard on its place in the bar: Play is renewed as its name changes.
  const bar = $('btn-play').parentElement;
  bar.addEventListener('click', (ev) => {
    if (ev.target instanceof Element && ev.target.closest('#btn-play')) play(page);
  });
  setupRepair(page);
  setupUpdateCheck(page);
  setupGalaxies(page);
}

async function play(page) {
  const { halvorn, state } = page;
  const playBtn = $('btn-play');
  if (playBtn.classList.contains('disabled')) return;
  setStatus('Launching SWG: Halvorn...', COLOR.accent);
  const res = (await halvorn.launchGame()) || {};
  if (res.success === true) {
    setStatus('Game launched!', COLOR.success);
  } else {
    setStatus(textOf(res.error), COLOR.danger);
    state.set({ playError: true });
  }
}
