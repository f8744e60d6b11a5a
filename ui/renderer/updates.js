// The two update checks: the game's (Check for Updates on Home) and the
// launcher's own (on Settings).

import { $, present, textOf, setBar, nameBar, COLOR } from './base.js';
import { setStatus, setMessage, currentStatus } from './telling.js';
import { flaggedSummary, lastScanCancelled } from './flagged.js';

export function setupUpdateCheck(page) {
  $('btn-update').addEventListener('click', () => {
    runUpdateCheck(page);
  });
}

export function setupLauncherUpdateCheck(page) {
  $('btn-check-launcher-update').addEventListener('click', () => {
    runLauncherUpdateCheck(page);
  });
}

export async function runUpdateCheck(page) {
  const { halvorn, state } = page;
  const before = currentStatus();
  state.setBusy(true);
  setStatus('Checking for updates...');
  nameBar('top', 'Update check');
  setBar('top', 0);
  const res = (await halvorn.checkForUpdates()) || {};
  setBar('top', 100);
  if (present(res.error)) setStatus(textOf(res.error), COLOR.danger);
  else if (res.manifestUpdated === true) setStatus('New game content available. Run a Full Scan to update.', COLOR.accent);
  else if (res.upToDate === false) setStatus('Launcher update available: v' + textOf(res.latestVersion), COLOR.accent);
  // Nothing new on the server says nothing of the files the last scan flagged.
  else if (flaggedSummary() !== null) setStatus(flaggedSummary(), COLOR.danger);
  // In the Play error state, or after a cancelled scan, the line stays.
  else if (state.playError || lastScanCancelled()) setStatus(before.text, before.color);
  else setStatus('Up to date! Ready to play.', COLOR.success);
  state.setBusy(false);
}

export async function runLauncherUpdateCheck(page) {
  const { halvorn } = page;
  setMessage('launcher-update-message', 'Checking for launcher updates...', 'plain');
  const res = (await halvorn.checkLauncherUpdate()) || {};
  if (present(res.error)) {
    setMessage('launcher-update-message', textOf(res.error), 'error');
  } else if (res.upToDate === false) {
    const line = setMessage('launcher-update-message', 'Update available: v' + textOf(res.latestVersion) + ' - ', 'plain');
    line.appendChild(downloadLink(halvorn, res.downloadUrl));
  } else {
    setMessage('launcher-update-message', 'Launcher is up to date (v' + textOf(res.currentVersion) + ').', 'success');
  }
}

// No address of its own: the view never follows a server-given link.
// Without one it is no link to the keyboard either, so it is made one.
function downloadLink(halvorn, url) {
  const link = document.createElement('a');
  link.className = 'update-download-link';
  link.textContent = 'Download';
  link.setAttribute('role', 'link');
  link.tabIndex = 0;
  link.addEventListener('click', (ev) => {
    ev.preventDefault();
    if (typeof url === 'string' && url !== '') halvorn.openExternal(url);
  });
  link.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter') return;
    ev.preventDefault();
    link.click();
  });
  return link;
}
