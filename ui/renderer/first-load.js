// What the page does once at its first load, in the order the page has always
// sent it: the settings (and, once they are in, the start-up checks), the
// galaxies' status, the presets.

import { COLOR } from './base.js';
import { setStatus } from './telling.js';
import { loadSettings } from './config.js';
import { runLauncherUpdateCheck, runUpdateCheck } from './updates.js';
import { runFullScan } from './scan.js';
import { watchServerStatus } from './galaxies.js';
import { refreshPresets } from './presets.js';

export function firstLoad(page) {
  loadThenCheck(page);
  watchServerStatus(page);
  refreshPresets(page);
}

async function loadThenCheck(page) {
  const { state } = page;
  await loadSettings(page);
  if (!state.hasInstalled) {
    if (state.clientExeName !== '') {
      // An install this page follows shows itself, then its own end,
      // which the hint must not replace.
      const followed = await page.followed;
      if (followed.length === 0) setStatus('Please Install from SWG located under the Settings tab.', COLOR.accent);
    }
  } else if (state.clientPath !== '' && state.clientExeName !== '') {
    // Operations this page follows from the page before it run first: no
    // scan of its own beside them.
    await page.followed;
    await runLauncherUpdateCheck(page);
    await runFullScan(page);
    await runUpdateCheck(page);
  }
}
