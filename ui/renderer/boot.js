// The boot: builds the bridge and the page state, wires the controls that
// belong to no screen (title bar, Cancel, tabs, corner links), sets up each
// screen's section, then starts the first commands in the order the page has
// always sent them: the settings, the galaxy status, the presets.

/* global $, textOf, setStatus, watchCutLines, makeBridge, pageState, framePainter, setupDialog, setupSettings, setupHome,
   setupProfiles, adoptRunning, COLOR, DISCORD_INVITE_URL, WEBSITE_URL, STATUS_REFRESH_MS */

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

  // Each section adds the functions the others call to this one object.
  // `followers`: how each section takes up a long operation it did not start.
  const page = { halvorn, state, painter: framePainter(), showModal, followers: {} };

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
      if (tab.dataset.page === 'profiles') page.refreshProfiles();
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
  setupSettings(page);
  setupHome(page);
  setupProfiles(page);

  // A page loaded afresh follows the operations the page before it started;
  // the first load's own sequence waits for their ends.
  page.adoption = adoptRunning(page);
  page.loadSettings(true);
  page.checkServerStatus();
  setInterval(page.checkServerStatus, STATUS_REFRESH_MS);
  page.refreshPresets();

  window.addEventListener('error', (ev) => {
    setStatus('Unexpected error: ' + textOf(ev && ev.message), COLOR.danger);
  });
}

document.addEventListener('DOMContentLoaded', () => {
  initHalvorn();
});
