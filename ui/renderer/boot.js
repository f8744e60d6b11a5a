// The page script's entry, bundled with the modules it imports into
// /renderer.js. The boot wires the bridge, the page state, the controls of no
// screen and each screen, follows the operations a page before it left
// running, and starts the first load.

import { $, textOf, COLOR } from './base.js';
import { setStatus, setupTelling } from './telling.js';
import { framePainter } from './painting.js';
import { makeBridge } from './bridge.js';
import { pageState } from './state.js';
import { followRunning } from './operations.js';
import { setupDialog } from './dialog.js';
import { guardHeldKeys } from './held-keys.js';
import { setupTabs } from './tabs.js';
import { setupHome } from './home.js';
import { followScan } from './scan.js';
import { followRepair } from './repair.js';
import { setupMods } from './mods.js';
import { setupSettings } from './settings.js';
import { followMove } from './move.js';
import { followInstall } from './install.js';
import { setupProfiles, refreshProfiles } from './profiles.js';
import { setupPresets } from './presets.js';
import { firstLoad } from './first-load.js';

const DISCORD_INVITE_URL = 'https://discord.gg/halvorn';
const WEBSITE_URL = 'https://swghalvorn.com';

// How this page follows a run of each long operation it did not start.
const FOLLOWERS = {
  start_full_scan: followScan,
  start_repair: followRepair,
  start_move_directory: followMove,
  start_install_from_swg: followInstall,
};

// The web-font sheet, linked as media="print" so that a slow font host holds
// nothing up, is switched on once it has arrived.
function enableWebFont() {
  const link = document.getElementById('webfont-css');
  if (!link) return;
  const use = () => {
    link.media = 'all';
  };
  if (link.sheet) use();
  else link.addEventListener('load', use, { once: true });
}

// The title bar, Cancel and the corner links.
function wireFrame(halvorn, state) {
  $('btn-minimize').addEventListener('click', () => {
    halvorn.minimize();
  });
  $('btn-close').addEventListener('click', () => {
    halvorn.close();
  });
  $('btn-cancel').addEventListener('click', () => {
    if (state.cancel()) halvorn.cancelOperation();
  });
  $('btn-discord').addEventListener('click', () => {
    halvorn.openExternal(DISCORD_INVITE_URL);
  });
  $('btn-website').addEventListener('click', () => {
    halvorn.openExternal(WEBSITE_URL);
  });
}

function initHalvorn() {
  const halvorn = makeBridge(window.__halvornShell);
  window.halvorn = halvorn;
  const state = pageState();
  const showModal = setupDialog();
  guardHeldKeys();
  wireFrame(halvorn, state);

  // What every section shares. `followed`: the end of the operations this
  // page follows from the page before it, with their final payloads (see
  // followRunning).
  const page = { halvorn, state, painter: framePainter(), showModal, followed: Promise.resolve([]) };
  setupTabs((name) => {
    if (name === 'profiles') refreshProfiles(page);
  });

  setupTelling(halvorn);
  setupHome(page);
  setupMods(page);
  setupSettings(page);
  setupProfiles(page);
  setupPresets(page);

  // A page loaded afresh follows the operations the page before it started;
  // the first load's own sequence waits for their ends.
  page.followed = followRunning(page, FOLLOWERS);
  firstLoad(page);
  // The focus starts on the status line, where a key starts nothing.
  $('status-line').focus();

  window.addEventListener('error', (ev) => {
    setStatus('Unexpected error: ' + textOf(ev && ev.message), COLOR.danger);
  });
}

enableWebFont();
document.addEventListener('DOMContentLoaded', () => {
  initHalvorn();
});
