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
// disabled too, by a name that says so after its caption, with what the line
// advises (WebKitGTK hands no `aria-description` to AT-SPI). Play is renewed
// as its name changes (`fresh-name.js`), also under the focus, which the fresh
// Play keeps: a reader hears the state where the player is.
//
// When the page hides or disables the control that holds the focus, the focus
// goes to the status line, busy or not, and stays there: a key pressed there
// starts nothing, and a screen reader reads it. It never goes on by itself, not
// even once the operation ends: a second Enter on Repair or Cancel, pressed as
// the run ends, must not land on Play or Full Scan and start something the
// player never chose. Tab from there goes on to the bar's buttons. Nothing
// else moves the focus.

import { $ } from './base.js';
import { nameFreshUnderFocus } from './fresh-name.js';

// The controls the state `values` is shown on, and the status line the focus goes to.
function stateView(values) {
  return {
    values,
    // Looked up each time: it is renewed as its name changes.
    get playBtn() {
      return $('btn-play');
    },
    cancelBtn: $('btn-cancel'),
    statusLine: $('status-line'),
  };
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

// What brings Play back from its error state, as the line advises it. Only a
// scan that flags nothing (or a completed repair) ends the error state; a
// client program that failed to come comes only with the install.
export const PLAY_FIX = { scan: 'run Full Scan', install: 'run Install from SWG again' };

function render(view) {
  const { values } = view;
  keepFocus(view, () => {
    const disabled = values.busy || values.playError || !values.hasInstalled;
    const play = view.playBtn;
    play.classList.toggle('ready', values.ready);
    play.classList.toggle('error', values.playError);
    play.classList.toggle('disabled', disabled);
    play.setAttribute('aria-disabled', String(disabled));
    view.cancelBtn.classList.toggle('hidden', !values.busy);
    view.cancelBtn.disabled = values.cancelling;
    view.cancelBtn.textContent = values.cancelling ? 'Cancelling...' : 'Cancel';
  });
  nameFreshUnderFocus(view.playBtn, values.playError ? 'Play, blocked by an error: ' + values.playFix : null);
}

export function pageState() {
  const values = {
    clientPath: '',
    clientExeName: '',
    hasInstalled: false,
    playError: false,
    playFix: PLAY_FIX.scan,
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
    // saved as they are) and checks Play's green afresh. The error state comes
    // with its `playFix`, a Full Scan unless told.
    set(changes = {}) {
      if (changes.playError === true) values.playFix = PLAY_FIX.scan;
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
