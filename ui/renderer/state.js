// The state the screens share, and the one render that shows it on the Play and
// Cancel buttons. Nothing else writes their classes, captions or disabled flags.
//
// Play is green (`ready`) when the client is installed and not in the error
// state, checked afresh whenever the settings or the error state are written,
// even while busy; entering the busy state makes it blue until then. It is
// `disabled` while busy, in the error state or not installed. Cancel is shown
// while busy, and reads "Cancelling..." once clicked until the busy state ends.

import { $ } from './base.js';

export function pageState() {
  const playBtn = $('btn-play');
  const cancelBtn = $('btn-cancel');
  const s = {
    clientPath: '',
    clientExeName: '',
    hasInstalled: false,
    playError: false,
    busy: false,
    cancelling: false,
    ready: false,
  };

  function render() {
    playBtn.classList.toggle('ready', s.ready);
    playBtn.classList.toggle('error', s.playError);
    playBtn.classList.toggle('disabled', s.busy || s.playError || !s.hasInstalled);
    cancelBtn.classList.toggle('hidden', !s.busy);
    cancelBtn.disabled = s.cancelling;
    cancelBtn.textContent = s.cancelling ? 'Cancelling...' : 'Cancel';
  }

  return {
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
