// The Settings screen: the client folder's buttons, the log-in and instance
// toggles and their Save, and the screen's sections in modules of their own
// (the move, the install, the launcher's update check; the toast and the
// install gating, which the other screens share).

import { $, textOf, COLOR } from './base.js';
import { setStatus, setMessage, clearMessage } from './telling.js';
import { loadSettings, saveEdited } from './config.js';
import { setupGating, refreshGating } from './gating.js';
import { setupToast, hideUnsavedToast } from './toast.js';
import { setupMove } from './move.js';
import { setupInstall } from './install.js';
import { setupLauncherUpdateCheck } from './updates.js';

// The only markup the page puts in are its own fixed dialog bodies, this one
// and those of the move and the install.
const MODAL_BODY_CHANGE_DIRECTORY =
  'Select a folder that already has <strong>SWG: Halvorn installed</strong> in it.<br><br>' +
  'The launcher will point to that location going forward. Run a <strong>Full Scan</strong> afterward to verify the files are intact.';

export function setupSettings(page) {
  setupToast();
  setupGating(page.state);
  $('btn-save-settings').addEventListener('click', () => saveSettings(page));
  $('btn-open-current-directory').addEventListener('click', () => openClientFolder(page));
  $('btn-open-swgsetup').addEventListener('click', () => launchSetup(page));
  $('btn-change-directory').addEventListener('click', () => changeDirectory(page));
  setupMove(page);
  setupInstall(page);
  setupLauncherUpdateCheck(page);
}

async function saveSettings(page) {
  const { halvorn, state } = page;
  const saved = await saveEdited(halvorn, 'settings-message', (cfg) => {
    const saveUsername = $('input-save-username').checked;
    cfg.clientPath = state.clientPath;
    cfg.clientExeName = state.clientExeName;
    cfg.saveUsername = saveUsername;
    cfg.savedUsername = saveUsername ? $('input-username').value : '';
    cfg.multiInstance = $('input-multi-instance').checked;
  });
  if (!saved) return;
  state.set();
  refreshGating(state);
  hideUnsavedToast();
}

async function openClientFolder(page) {
  const res = (await page.halvorn.openClientFolder()) || {};
  if (res.success === true) clearMessage('client-path-message');
  else setMessage('client-path-message', textOf(res.error), 'error');
}

async function launchSetup(page) {
  const res = (await page.halvorn.launchSetup()) || {};
  if (res.success === true) setMessage('settings-message', 'SWG Settings launched.', 'success');
  else setMessage('settings-message', textOf(res.error), 'error');
}

async function changeDirectory(page) {
  const { halvorn, state, showModal } = page;
  if (!(await showModal('Change Client Directory', MODAL_BODY_CHANGE_DIRECTORY))) return;
  const res = await halvorn.changeClientDirectory();
  if (res === null || res === undefined) return;
  if (res.success !== true) {
    setMessage('client-path-message', textOf(res.error), 'error');
    return;
  }
  await loadSettings(page);
  setMessage('client-path-message', 'Client directory updated.', 'success');
  setStatus('Client directory changed. Please run a Full Scan to verify.', COLOR.accent);
  state.set({ playError: true });
}
