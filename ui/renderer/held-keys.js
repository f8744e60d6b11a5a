// A key held down presses a control once: the repeated key-downs of Enter and
// Space on a control that acts are dropped before it sees them, and with them
// their key presses. Space's key-up, which presses a button, comes once.
// Arrows still repeat; each separate press still acts.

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
