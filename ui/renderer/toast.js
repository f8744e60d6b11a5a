// The "Unsaved changes" toast, shown by an edit of the settings' inputs and
// hidden by a save.
//
// The toast is a live region that stays in the accessibility tree, and
// WebKitGTK reads out the text of a region's hidden parts too. So it holds its
// text (the document's) only while it shows: told as it appears, once, not at
// every edit while it shows, and taken out once it has faded away.

import { $ } from './base.js';
import { show, tell } from './telling.js';
import { installGatedInputs } from './gating.js';

// The inputs whose edits show the toast: the gated ones and the user name
// (which its own toggle gates).
const watchedInputs = [...installGatedInputs, 'input-username'];

let toastText = '';
let toastFading = null;

export function setupToast() {
  const toast = $('unsaved-toast');
  toastText = toast.textContent;
  show(toast, '');
  for (const id of watchedInputs) {
    $(id).addEventListener('input', showUnsavedToast);
    $(id).addEventListener('change', showUnsavedToast);
  }
}

function showUnsavedToast() {
  const toast = $('unsaved-toast');
  if (toast.classList.contains('visible')) return;
  clearTimeout(toastFading);
  toast.classList.add('visible');
  tell(toast, toastText);
}

export function hideUnsavedToast() {
  const toast = $('unsaved-toast');
  if (!toast.classList.contains('visible')) return;
  toast.classList.remove('visible');
  const fadeSeconds = Math.max(...getComputedStyle(toast).transitionDuration.split(',').map(parseFloat));
  toastFading = setTimeout(() => show(toast, ''), fadeSeconds * 1000);
}
