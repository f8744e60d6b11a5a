// The install gating: until the client is installed, the controls that need
// it are disabled, and the Move row is hidden.

import { $ } from './base.js';

const installGatedButtons = [
  'btn-open-current-directory',
  'btn-change-directory',
  'btn-move-directory',
  'btn-open-swgsetup',
  'btn-save-mods',
  'btn-refresh-profiles',
  'btn-save-preset',
  'btn-load-preset',
  'btn-delete-preset',
  'btn-copy-profile',
  'btn-paste-profile',
  'btn-scan',
  'btn-update',
];
export const installGatedInputs = [
  'input-fps',
  'input-fps-number',
  'input-ram',
  'input-ram-number',
  'input-zoom',
  'input-zoom-number',
  'input-save-username',
  'input-multi-instance',
];

// The user name follows its own toggle too.
export function setupGating(state) {
  $('input-save-username').addEventListener('change', () => refreshGating(state));
}

export function refreshGating(state) {
  const unlocked = state.hasInstalled;
  state.keepFocus(() => {
    for (const id of installGatedButtons) $(id).disabled = !unlocked;
    for (const id of installGatedInputs) $(id).disabled = !unlocked;
    $('input-username').disabled = !(unlocked && $('input-save-username').checked);
    $('btn-save-settings').disabled = !unlocked;
    $('move-directory-group').style.display = unlocked ? 'block' : 'none';
  });
}
