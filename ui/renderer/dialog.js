// The instruction dialog. While it is shown the page behind it (the window's
// face and the toast above it) takes no focus and is out of the accessibility
// tree (inert), and Tab and Shift+Tab go round its two buttons; once it closes, the
// focus goes back to the control that opened it. It closes by its two buttons
// only: no key and no click outside it answers it (keyboard users reach Cancel
// with Tab).

import { $ } from './base.js';

// Wires the dialog; returns showModal(title, bodyHTML), a promise of the answer.
export function setupDialog() {
  const overlay = $('modal-overlay');
  const modalButtons = [$('modal-cancel'), $('modal-confirm')];
  let modalAnswer = null;
  let modalOpener = null;
  const behind = [$('app'), $('unsaved-toast')];

  function showModal(title, bodyHTML) {
    $('modal-title').textContent = title;
    $('modal-body').innerHTML = bodyHTML;
    modalOpener = document.activeElement;
    for (const el of behind) el.inert = true;
    overlay.classList.remove('hidden');
    $('modal-confirm').focus();
    return new Promise((resolve) => {
      modalAnswer = resolve;
    });
  }

  function answerModal(value) {
    const answer = modalAnswer;
    if (!answer) return;
    modalAnswer = null;
    overlay.classList.add('hidden');
    for (const el of behind) el.inert = false;
    const opener = modalOpener;
    modalOpener = null;
    if (opener && opener.isConnected && typeof opener.focus === 'function') opener.focus();
    answer(value);
  }

  $('modal-confirm').addEventListener('click', () => answerModal(true));
  $('modal-cancel').addEventListener('click', () => answerModal(false));
  document.addEventListener('keydown', (ev) => {
    if (!modalAnswer) return;
    if (ev.key === 'Tab') {
      ev.preventDefault();
      const at = modalButtons.indexOf(document.activeElement);
      const step = ev.shiftKey ? -1 : 1;
      const to = at < 0 ? (ev.shiftKey ? modalButtons.length - 1 : 0) : (at + step + modalButtons.length) % modalButtons.length;
      modalButtons[to].focus();
    }
  });

  return showModal;
}
