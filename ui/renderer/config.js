// The settings record as the page reads and writes it: loaded into the
// Settings and Mods screens' fields, and saved with one screen's edits.

import { $ } from './base.js';
import { setMessage, clearMessage } from './telling.js';
import { applySlider } from './sliders.js';
import { refreshGating } from './gating.js';

const SAVE_FAILED_TEXT = 'Settings could not be saved.';
const MESSAGE_CLEAR_MS = 2500;

// The record in an answer of get_config: none reads as an empty one.
function configOf(answer) {
  return answer && typeof answer === 'object' ? answer : {};
}

export async function loadSettings(page) {
  const { halvorn, state } = page;
  const cfg = configOf(await halvorn.getConfig());
  state.set({
    clientPath: typeof cfg.clientPath === 'string' ? cfg.clientPath : '',
    clientExeName: typeof cfg.clientExeName === 'string' ? cfg.clientExeName : '',
    hasInstalled: cfg.hasInstalled === true,
  });
  $('input-client-path').value = state.clientPath;

  applySlider('input-fps', 'input-fps-number', cfg.fps, 60);
  applySlider('input-ram', 'input-ram-number', cfg.ramMb, 2048);
  applySlider('input-zoom', 'input-zoom-number', cfg.cameraZoom, 64);

  $('input-save-username').checked = cfg.saveUsername === true;
  $('input-username').value = typeof cfg.savedUsername === 'string' ? cfg.savedUsername : '';
  $('input-multi-instance').checked = cfg.multiInstance === true;

  refreshGating(state);
}

// Saves `edit(cfg)` over the record the file holds now, and says how that
// went in the screen's message line `messageId`. True once saved: a record
// the back end refused, or a write that failed, is not "saved".
export async function saveEdited(halvorn, messageId, edit) {
  const cfg = configOf(await halvorn.getConfig());
  edit(cfg);
  if ((await halvorn.saveConfig(cfg)) !== true) {
    setMessage(messageId, SAVE_FAILED_TEXT, 'error');
    return false;
  }
  setMessage(messageId, 'Settings saved.', 'success');
  setTimeout(() => clearMessage(messageId), MESSAGE_CLEAR_MS);
  return true;
}
