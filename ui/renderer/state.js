// The state the screens share, and the one render that shows it on the Play and
// Cancel buttons. Nothing else writes their classes, captions or disabled flags.
//
// Play is green (`ready`) when the client is installed and not in the error
// state, checked afresh whenever the settings or the error state are written,
// even while busy; entering the busy state makes it blue until then. It is
// `disabled` while busy, in the error state or not installed. Cancel is shown
// while busy, and reads "Cancelling..." once clicked until the busy state ends.
// Play stays clickable as an element, so its disabled state is told to
// assistive technology as `aria-disabled`, and its error state, which looks
// disabled too, by a name that says so after its caption (WebKitGTK hands no
// `aria-description` to AT-SPI).
//
// When the page hides or disables the control that holds the focus, the focus
// goes to the status line, busy or not, and stays there: a key pressed there
// starts nothing, and a screen reader reads it. It never goes on by itself, not
// even once the operation ends: a second Enter on Repair or Cancel, pressed as
// the run ends, must not land on Play or Full Scan and start something the
// player never chose. Tab from there goes on to the bar's buttons. Nothing
// else moves the focus.

import { $ } from './base.js';

// The controls the state `values` is shown on, and the status line the focus goes to.
function stateView(values) {
  return { values, playBtn: $('btn-play'), cancelBtn: $('btn-cancel'), statusLine: $('status-line') };
}

function usable(control) {
  return !control.disabled && control.getClientRects().length > 0;
}

// Runs `change`, which may hide, disable or remove the focused control. A focus
// that falls off goes to the status line at once, even where the same change
// or a later one gives the control back: the press that made it fall may come
// again.
function keepFocus(view, change) {
  const active = document.activeElement;
  const held = active !== null && active !== document.body && usable(active);
  change();
  if (held && !usable(active)) view.statusLine.focus();
}

// Only a scan that flags nothing (or a completed repair) ends the error state.
const PLAY_ERROR_NAME = 'Play, blocked by an error: run Full Scan';

function render(view) {
  const { values } = view;
  keepFocus(view, () => {
    const disabled = values.busy || values.playError || !values.hasInstalled;
    view.playBtn.classList.toggle('ready', values.ready);
    view.playBtn.classList.toggle('error', values.playError);
    view.playBtn.classList.toggle('disabled', disabled);
    view.playBtn.setAttribute('aria-disabled', String(disabled));
    if (values.playError) view.playBtn.setAttribute('aria-label', PLAY_ERROR_NAME);
    else view.playBtn.removeAttribute('aria-label');
    view.cancelBtn.classList.toggle('hidden', !values.busy);
    view.cancelBtn.disabled = values.cancelling;
    view.cancelBtn.textContent = values.cancelling ? 'Cancelling...' : 'Cancel';
  });
}

export function pageState() {
  const values = {
    clientPath: '',
    clientExeName: '',
    hasInstalled: false,
    playError: false,
    busy: false,
    cancelling: false,
    ready: false,
  };
  const view = stateView(values);
  return {
    keepFocus: (change) => keepFocus(view, change),
    get clientPath() {
      return values.clientPath;
    },
    get clientExeName() {
      return values.clientExeName;
    },
    get hasInstalled() {
      return values.hasInstalled;
    },
    get busy() {
      return values.busy;
    },
    get playError() {
      return values.playError;
    },
    // Writes the settings' fields or the error state (none: the settings were
    // saved as they are) and checks Play's green afresh.
    set(changes = {}) {
      Object.assign(values, changes);
      values.ready = values.hasInstalled && !values.playError;
      render(view);
    },
    setBusy(busy) {
      values.busy = busy;
      if (busy) {
        values.ready = false;
      } else {
        values.cancelling = false;
        values.ready = values.hasInstalled && !values.playError;
      }
      render(view);
    },
    // True when a busy period was waiting for its first Cancel click.
    cancel() {
      if (!values.busy || values.cancelling) return false;
      values.cancelling = true;
      render(view);
      return true;
    },
  };
}
