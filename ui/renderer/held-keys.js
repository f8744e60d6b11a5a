// A key held down presses a control once. The repeats of a held Enter or
// Space (key-downs with `repeat` set) are dropped before any control sees
// them, so they start nothing; a held arrow key still moves, and each
// separate press still acts.
//
// A button acts on Enter's key-down (or the key press that follows it) and on
// Space's key-up, which a held Space sends once; the lists and the link act
// on the key-down. Cancelling the key-down also keeps back its key press.

const ACTING = 'button, [role="button"], [role="tab"], [role="option"], [role="link"], a[href], input[type="checkbox"]';

function dropRepeat(ev) {
  if (!ev.repeat || (ev.key !== 'Enter' && ev.key !== ' ')) return;
  if (!(ev.target instanceof Element) || !ev.target.closest(ACTING)) return;
  ev.preventDefault();
  ev.stopImmediatePropagation();
}

export function guardHeldKeys() {
  document.addEventListener('keydown', dropRepeat, { capture: true });
}
