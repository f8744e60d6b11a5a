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

export function pageState() {
  const playBtn = $('btn-play');
  const cancelBtn = $('btn-cancel');
  const scanBtn = $('btn-scan');
  const statusLine = $('status-line');
  // The control that held the focus when the page changed what it shows.
  let orphan = null;
  // The status line holds the focus the page put there while busy.
  let parked = false;
  statusLine.addEventListener('blur', () => {
    parked = false;
  });
  const s = {
    clientPath: '',
    clientExeName: '',
    hasInstalled: false,
    playError: false,
    busy: false,
    cancelling: false,
    ready: false,
  };

  const usable = (el) => !el.disabled && el.getClientRects().length > 0;

  function carrier() {
    if (!playBtn.classList.contains('disabled')) return playBtn;
    return usable(scanBtn) ? scanBtn : playBtn;
  }

  function settleFocus() {
    if (!orphan) return;
    const el = orphan;
    orphan = null;
    const active = document.activeElement;
    // The focus has gone elsewhere on purpose (another control, the dialog).
    if (active !== el && active !== null && active !== document.body) return;
    // Given back when the change was undone before the view took the focus away.
    if (usable(el)) {
      if (active !== el) el.focus();
    } else if (s.busy) {
      statusLine.focus();
      parked = true;
    } else carrier().focus();
  }

  // Once the busy state has ended, the focus the page parked goes on.
  function unpark() {
    if (!parked) return;
    parked = false;
    if (document.activeElement === statusLine) carrier().focus();
  }

  // Runs `change`, which may hide or disable the focused control.
  function keepFocus(change) {
    const active = document.activeElement;
    const held = active && active !== document.body && usable(active);
    change();
    if (!held || usable(active)) return;
    orphan = active;
    nextFrame(settleFocus);
  }

  function render() {
    keepFocus(() => {
      const disabled = s.busy || s.playError || !s.hasInstalled;
      playBtn.classList.toggle('ready', s.ready);
      playBtn.classList.toggle('error', s.playError);
      playBtn.classList.toggle('disabled', disabled);
      playBtn.setAttribute('aria-disabled', String(disabled));
      cancelBtn.classList.toggle('hidden', !s.busy);
      cancelBtn.disabled = s.cancelling;
      cancelBtn.textContent = s.cancelling ? 'Cancelling...' : 'Cancel';
    });
    if (!s.busy) {
      settleFocus();
      unpark();
    }
  }

  return {
    keepFocus,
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
      render();
    },
    setBusy(busy) {
      s.busy = busy;
      if (busy) {
        s.ready = false;
      } else {
        s.cancelling = false;
        s.ready = s.hasInstalled && !s.playError;
      }
      render();
    },
    // True when a busy period was waiting for its first Cancel click.
    cancel() {
      if (!s.busy || s.cancelling) return false;
      s.cancelling = true;
      render();
      return true;
    },
  };
}
