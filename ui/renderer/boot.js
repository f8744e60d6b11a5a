// The page script's entry, which the build bundles with every module it
// imports into the one /renderer.js. The boot: builds the bridge and the page
// state, wires the controls that belong to no screen (title bar, Cancel, tabs,
// corner links), sets up each screen's section, then starts the first commands
// in the order the page has always sent them: the settings, the galaxy status,
// the presets.

import { $, textOf, setStatus, watchCutLines, COLOR, DISCORD_INVITE_URL, WEBSITE_URL, STATUS_REFRESH_MS } from './base.js';
import { framePainter } from './painting.js';
import { makeBridge } from './bridge.js';
import { pageState } from './state.js';
import { adoptRunning } from './operations.js';
import { setupDialog } from './dialog.js';
import { setupHome } from './home.js';
import { setupSettings } from './settings.js';
import { setupProfiles } from './profiles.js';

function initHalvorn() {
  const halvorn = makeBridge(window.__halvornShell);
  window.halvorn = halvorn;
  const state = pageState();

  $('btn-minimize').addEventListener('click', () => {
    halvorn.minimize();
  });
  $('btn-close').addEventListener('click', () => {
    halvorn.close();
  });

  const showModal = setupDialog();
  $('btn-cancel').addEventListener('click', () => {
    if (state.cancel()) halvorn.cancelOperation();
  });

  // What every section shares. `adoption`: the end of the operations this
  // page took over from the page before it, with their final payloads (see
  // adoptRunning).
  const page = { halvorn, state, painter: framePainter(), showModal, adoption: Promise.resolve([]) };
  let profiles = null;

  // The tab bar is a tab list: the selected tab follows `active`. Every tab
  // stays a Tab stop; Left and Right (and Home, End) move the focus along the
  // tabs, and Enter or Space shows the focused tab's page, as a click does.
  const tabs = Array.from(document.querySelectorAll('.tab-item[data-page]'));
  for (const tab of tabs) {
    tab.addEventListener('click', () => {
      for (const t of tabs) {
        t.classList.remove('active');
        t.setAttribute('aria-selected', 'false');
      }
      for (const screen of document.querySelectorAll('.page')) screen.classList.remove('active');
      tab.classList.add('active');
      tab.setAttribute('aria-selected', 'true');
      const screen = $('page-' + tab.dataset.page);
      if (screen) screen.classList.add('active');
      if (tab.dataset.page === 'profiles') profiles.refreshProfiles();
    });
    tab.addEventListener('keydown', (ev) => {
      if (ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
      const at = tabs.indexOf(tab);
      const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[ev.key];
      if (to === undefined) return;
      ev.preventDefault();
      tabs[(to + tabs.length) % tabs.length].focus();
    });
  }
  $('btn-discord').addEventListener('click', () => {
    halvorn.openExternal(DISCORD_INVITE_URL);
  });
  $('btn-website').addEventListener('click', () => {
    halvorn.openExternal(WEBSITE_URL);
  });

  watchCutLines();
  const home = setupHome(page);
  const settings = setupSettings(page, home);
  profiles = setupProfiles(page);

  // A page loaded afresh follows the operations the page before it started;
  // the first load's own sequence waits for their ends.
  page.adoption = adoptRunning(page, { ...home.followers, ...settings.followers });
  settings.loadSettings(true);
  home.checkServerStatus();
  setInterval(home.checkServerStatus, STATUS_REFRESH_MS);
  profiles.refreshPresets();

  window.addEventListener('error', (ev) => {
    setStatus('Unexpected error: ' + textOf(ev && ev.message), COLOR.danger);
  });
}

document.addEventListener('DOMContentLoaded', () => {
  initHalvorn();
});
