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
// goes to the control that carries on: Play once it is ready, else Full Scan;
// never to the document's body, where the next Tab would start again at the
// title bar. That is decided once the busy state has ended (so that Play shows
// its new state first). While an operation still runs, the focus goes at the
// next frame to the status line instead, which a screen reader then reads and
// where a key press starts nothing: a second Enter on Repair or Cancel must not
// land on Full Scan and start a second operation the player never chose. The
// focus left there goes on to the carrier once the busy state ends; Tab from
// there goes on to the bar's buttons.

import { $ } from './base.js';
import { nextFrame } from './painting.js';

// The controls the state `s` is shown on, and the focus the page is looking
// after: `orphan`, the control that held the focus when the page changed what
// it shows; `parked`, the status line holds the focus the page put there while busy.
function focusRecord(s) {
  const f = { s, playBtn: $('btn-play'), cancelBtn: $('btn-cancel'), scanBtn: $('btn-scan'), statusLine: $('status-line'), orphan: null, parked: false };
  f.statusLine.addEventListener('blur', () => {
    f.parked = false;
  });
  return f;
}

function usable(el) {
  return !el.disabled && el.getClientRects().length > 0;
}

function carrier(f) {
  if (!f.playBtn.classList.contains('disabled')) return f.playBtn;
  return usable(f.scanBtn) ? f.scanBtn : f.playBtn;
}

function settleFocus(f) {
  if (!f.orphan) return;
  const el = f.orphan;
  f.orphan = null;
  const active = document.activeElement;
  // The focus has gone elsewhere on purpose (another control, the dialog).
  if (active !== el && active !== null && active !== document.body) return;
  // Given back when the change was undone before the view took the focus away.
  if (usable(el)) {
    if (active !== el) el.focus();
  } else if (f.s.busy) {
    f.statusLine.focus();
    f.parked = true;
  } else carrier(f).focus();
}

// Once the busy state has ended, the focus the page parked goes on.
function unpark(f) {
  if (!f.parked) return;
  f.parked = false;
  if (document.activeElement === f.statusLine) carrier(f).focus();
}

// Runs `change`, which may hide or disable the focused control.
function keepFocus(f, change) {
  const active = document.activeElement;
  const held = active && active !== document.body && usable(active);
  change();
  if (!held || usable(active)) return;
  f.orphan = active;
  nextFrame(() => settleFocus(f));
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
  if (!s.busy) {
    settleFocus(f);
    unpark(f);
  }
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
