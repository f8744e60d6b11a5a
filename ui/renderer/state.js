// The state the screens share, and the one render that shows it on the Play and
// Cancel buttons. Nothing else writes their classes, captions or disabled flags.
//
// Play is green (`ready`) when the client is installed and not in the error
// state, checked afresh whenever the settings or the error state are written,
// even while busy; entering the busy state makes it blue until then. It is
// `disabled` while busy, in the error state or not installed. Cancel is shown
// while busy, and reads "Cancelling..." once clicked until the busy state ends.
// Play stays clickable as an element, so its disabled state is told to
// assistive technology as `aria-disabled`.
//
// When the page hides or disables the control that holds the focus, the focus
// goes to the status line, busy or not, and stays there: a key pressed there
// starts nothing, and a screen reader reads it. It never goes on by itself, not
// even once the operation ends: a second Enter on Repair or Cancel, pressed as
// the run ends, must not land on Play or Full Scan and start something the
// player never chose. Tab from there goes on to the bar's buttons. Nothing
// else moves the focus.

import { $ } from './base.js';

// The controls the state `s` is shown on, and the status line the focus goes to.
function focusRecord(s) {
  return { s, playBtn: $('btn-play'), cancelBtn: $('btn-cancel'), statusLine: $('status-line') };
}

function usable(el) {
  return !el.disabled && el.getClientRects().length > 0;
}

// Runs `change`, which may hide, disable or remove the focused control. A focus
// that falls off goes to the status line at once, even where the same change
// or a later one gives the control back: the press that made it fall may come
// again.
function keepFocus(f, change) {
  const active = document.activeElement;
  const held = active !== null && active !== document.body && usable(active);
  change();
  if (held && !usable(active)) f.statusLine.focus();
}

function render(f) {
  const { s } = f;
  keepFocus(f, () => {
    const disabled = s.busy || s.playError || !s.hasInstalled;
    f.playBtn.classList.toggle('ready', s.ready);
    f.playBtn.classList.toggle('error', s.playError);
    f.playBtn.classList.toggle('disabled', disabled);
    f.playBtn.setAttribute('aria-disabled', String(disabled));
    f.cancelBtn.classList.toggle('hidden', !s.busy);
    f.cancelBtn.disabled = s.cancelling;
    f.cancelBtn.textContent = s.cancelling ? 'Cancelling...' : 'Cancel';
  });
}

export function pageState() {
  const s = {
    clientPath: '',
    clientExeName: '',
    hasInstalled: false,
    playError: false,
    busy: false,
    cancelling: false,
    ready: false,
  };
  const f = focusRecord(s);
  return {
    keepFocus: (change) => keepFocus(f, change),
    get clientPath() {
      return s.clientPath;
    },
    get clientExeName() {
      return s.clientExeName;
    },
    get hasInstalled() {
      return s.hasInstalled;
    },
    get busy() {
      return s.busy;
    },
    get playError() {
      return s.playError;
    },
    // Writes the settings' fields or the error state (none: the settings were
    // saved as they are) and checks Play's green afresh.
    set(changes = {}) {
      Object.assign(s, changes);
      s.ready = s.hasInstalled && !s.playError;
      render(f);
    },
    setBusy(busy) {
      s.busy = busy;
      if (busy) {
        s.ready = false;
      } else {
        s.cancelling = false;
        s.ready = s.hasInstalled && !s.playError;
      }
      render(f);
    },
    // True when a busy period was waiting for its first Cancel click.
    cancel() {
      if (!s.busy || s.cancelling) return false;
      s.cancelling = true;
      render(f);
      return true;
    },
  };
}
