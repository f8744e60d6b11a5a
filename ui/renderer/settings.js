// The Settings and Mods screens: the sliders, loading and saving the settings,
// the install gating, the "Unsaved changes" toast, the client folder's buttons,
// and the two long operations started from here, the move and the install.

import {
  $,
  num,
  textOf,
  itemPercent,
  overallPercent,
  filePercent,
  setStatus,
  setMessage,
  clearMessage,
  tell,
  setBar,
  nameBar,
  clearDetail,
  COLOR,
  MESSAGE_CLEAR_MS,
  MODAL_BODY_CHANGE_DIRECTORY,
  MODAL_BODY_MOVE_DIRECTORY,
  MODAL_BODY_INSTALL,
  installGatedButtons,
  installGatedInputs,
  watchedInputs,
} from './base.js';
import { followOperation } from './operations.js';

const SAVE_FAILED_TEXT = 'Settings could not be saved.';

const INSTALL_PHASES = {
  prescanning: (p) => ({
    top: itemPercent(p),
    bottom: 0,
    status: 'Scanning destination... (' + num(p.toCopy) + ' file(s) to copy)',
    detail: 'Checking: ' + textOf(p.file) + ' [' + num(p.current) + '/' + num(p.total) + ']',
  }),
  copying: (p) => ({
    top: overallPercent(p, true),
    bottom: filePercent(p),
    status: 'Copying files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']',
    detail: 'Copying: ' + textOf(p.file) + ' (' + filePercent(p) + '%)',
  }),
  scanning: (p) => ({
    top: itemPercent(p),
    bottom: 0,
    status: 'Checking files... (' + num(p.toPatch) + ' need patching)',
    detail: 'Scanning: ' + textOf(p.file) + ' [' + num(p.current) + '/' + num(p.total) + ']',
  }),
  patching: (p) => ({
    top: overallPercent(p, true),
    bottom: filePercent(p),
    status: 'Patching files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']',
    detail: 'Patching: ' + textOf(p.file) + ' (' + filePercent(p) + '%)',
  }),
  exe: (p) => ({
    top: 100,
    bottom: filePercent(p),
    status: 'Downloading SWGEmu.exe...',
    detail: 'SWGEmu.exe (' + filePercent(p) + '%)',
  }),
};

// One tick per step of the slider's own range, every `emphasizeEvery`-th one major.
function generateTicks(containerId, slider, emphasizeEvery) {
  const row = $(containerId);
  row.replaceChildren();
  const min = Number(slider.min);
  const max = Number(slider.max);
  const step = Number(slider.step) || 1;
  const count = Math.floor((max - min) / step) + 1;
  for (let i = 1; i <= count; i++) {
    const tick = document.createElement('span');
    if (emphasizeEvery && i % emphasizeEvery === 0) tick.className = 'tick-major';
    row.appendChild(tick);
  }
}

function syncSliderAndNumber(slider, number) {
  const stepAttr = parseInt(slider.getAttribute('step'), 10);
  const step = Number.isInteger(stepAttr) && stepAttr !== 0 ? stepAttr : 1;
  const min = parseInt(slider.min, 10);
  const max = parseInt(slider.max, 10);
  slider.addEventListener('input', () => {
    number.value = slider.value;
  });
  number.addEventListener('input', () => {
    let v = parseInt(number.value, 10);
    if (Number.isNaN(v)) return;
    v = Math.min(max, Math.max(min, v));
    v = Math.round((v - min) / step) * step + min;
    slider.value = String(v);
  });
  number.addEventListener('blur', () => {
    number.value = slider.value;
  });
}

function applySlider(sliderId, numberId, value, fallback) {
  const slider = $(sliderId);
  const n = typeof value === 'number' && Number.isFinite(value) && value !== 0 ? value : fallback;
  slider.value = String(n);
  $(numberId).value = slider.value;
}

// `home`: the Home screen's update checks and scan, which the first load runs.
export function setupSettings(page, home) {
  const { halvorn, state, showModal } = page;

  generateTicks('fps-ticks', $('input-fps'));
  generateTicks('ram-ticks', $('input-ram'), 2);
  generateTicks('zoom-ticks', $('input-zoom'));
  syncSliderAndNumber($('input-fps'), $('input-fps-number'));
  syncSliderAndNumber($('input-ram'), $('input-ram-number'));
  syncSliderAndNumber($('input-zoom'), $('input-zoom-number'));

  function refreshActionButtonsState() {
    const unlocked = state.hasInstalled;
    state.keepFocus(() => {
      for (const id of installGatedButtons) $(id).disabled = !unlocked;
      for (const id of installGatedInputs) $(id).disabled = !unlocked;
      $('input-username').disabled = !(unlocked && $('input-save-username').checked);
      $('btn-save-settings').disabled = !unlocked;
      $('move-directory-group').style.display = unlocked ? 'block' : 'none';
    });
  }

  // The toast is a live region that stays in the accessibility tree: WebKitGTK
  // reports only a region a screen reader has come across, and reads out the
  // text of a region's hidden parts too. So it holds its text (the document's)
  // only while it shows: told as it appears, once, not at every edit while it
  // shows, and taken out once it has faded away.
  const toast = $('unsaved-toast');
  const toastText = toast.textContent;
  toast.replaceChildren();
  let toastFading = null;

  function showUnsavedToast() {
    if (toast.classList.contains('visible')) return;
    clearTimeout(toastFading);
    toast.classList.add('visible');
    tell(toast, toastText);
  }

  function hideUnsavedToast() {
    if (!toast.classList.contains('visible')) return;
    toast.classList.remove('visible');
    const fadeSeconds = Math.max(...getComputedStyle(toast).transitionDuration.split(',').map(parseFloat));
    toastFading = setTimeout(() => toast.replaceChildren(), fadeSeconds * 1000);
  }

  async function loadSettings(isInitialLoad = false) {
    const answer = await halvorn.getConfig();
    const cfg = answer && typeof answer === 'object' ? answer : {};
    state.set({
      clientPath: typeof cfg.clientPath === 'string' ? cfg.clientPath : '',
      clientExeName: typeof cfg.clientExeName === 'string' ? cfg.clientExeName : '',
      hasInstalled: cfg.hasInstalled === true,
    });
    $('input-client-path').value = state.clientPath;

    applySlider('input-fps', 'input-fps-number', cfg.fps, 60);
    applySlider('input-ram', 'input-ram-number', cfg.ramMb, 2048);
    applySlider('input-zoom', 'input-zoom-number', cfg.cameraZoom, 64);

    $('input-save-username').checked = cfg.saveUsername === true;
    $('input-username').value = typeof cfg.savedUsername === 'string' ? cfg.savedUsername : '';
    $('input-multi-instance').checked = cfg.multiInstance === true;

    refreshActionButtonsState();

    if (!isInitialLoad) return;
    if (!state.hasInstalled) {
      if (state.clientExeName !== '') {
        // An install this page took over shows itself, then its own end,
        // which the hint must not replace.
        const adopted = await page.adoption;
        if (adopted.length === 0) setStatus('Please Install from SWG located under the Settings tab.', COLOR.accent);
      }
    } else if (state.clientPath !== '' && state.clientExeName !== '') {
      // Operations this page took over from the page before it run first: no
      // scan of its own beside them.
      await page.adoption;
      await home.runLauncherUpdateCheck();
      await home.runFullScan();
      await home.runUpdateCheck();
    }
  }

  // ---------- move ----------
  const moveBtn = $('btn-move-directory');
  // The folder chosen for a move, while its Move button waits.
  let moveTargetDir = null;

  function resetMoveRow() {
    moveTargetDir = null;
    $('input-move-path').value = '';
    moveBtn.textContent = 'Open';
    clearMessage('move-path-message');
  }

  function followMove(start, from) {
    state.setBusy(true);
    setStatus('Moving files to ' + textOf(from.args.newDir) + '...', COLOR.accent);
    clearDetail();
    nameBar('top', 'Move');
    nameBar('bottom', 'Current file');
    setBar('top', 0);
    setBar('bottom', 0);
    return followOperation(
      page,
      start,
      {
        view: (p) => ({
          top: overallPercent(p, true),
          bottom: filePercent(p),
          status: 'Moving files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']',
          detail: 'Moving: ' + textOf(p.file) + ' (' + filePercent(p) + '%)',
        }),
        failed() {},
        cancelledText: 'Move cancelled.',
        cancelled() {},
        async done() {
          setStatus('Move complete. Please run a Full Scan to verify.', COLOR.accent);
          clearDetail();
          setBar('top', 100);
          setBar('bottom', 100);
          state.set({ playError: true });
          await loadSettings();
          resetMoveRow();
        },
      },
      from,
    );
  }

  async function onMoveClick() {
    if (moveBtn.textContent === 'Move') {
      if (moveTargetDir === null) return;
      const target = moveTargetDir;
      await followMove((onProgress) => halvorn.startMoveDirectory(target, onProgress), { args: { newDir: target } });
      return;
    }
    if (!(await showModal('Move Client Directory', MODAL_BODY_MOVE_DIRECTORY))) return;
    const dir = await halvorn.selectMoveDirectory();
    if (typeof dir !== 'string' || dir === '') return;
    moveTargetDir = dir;
    $('input-move-path').value = dir;
    moveBtn.textContent = 'Move';
    setMessage('move-path-message', 'Click Move to relocate your client to this folder.', 'quiet');
  }

  // ---------- install ----------
  async function onInstallClick() {
    if (!(await showModal('Install from SWG', MODAL_BODY_INSTALL))) return;
    const sourceDir = await halvorn.selectInstallSourceDirectory();
    if (typeof sourceDir !== 'string' || sourceDir === '') return;
    const destDir = await halvorn.selectInstallDestinationDirectory();
    if (typeof destDir !== 'string' || destDir === '') return;
    const check = (await halvorn.checkInstallDirectories(sourceDir, destDir)) || {};
    if (check.ok !== true) {
      const error = textOf(check.error);
      alert('Cannot install here:\n\n' + error + '\n\nPlease choose folders you have read/write access to and try again.');
      setStatus(error, COLOR.danger);
      return;
    }
    await followInstall((onProgress) => halvorn.startInstallFromSwg(sourceDir, destDir, onProgress));
  }

  function followInstall(start, from) {
    state.setBusy(true);
    setStatus('Scanning destination folder...', COLOR.accent);
    clearDetail();
    nameBar('top', 'Install');
    nameBar('bottom', 'Current file');
    setBar('top', 0);
    setBar('bottom', 0);
    return followOperation(
      page,
      start,
      {
        view: (p) => (Object.prototype.hasOwnProperty.call(INSTALL_PHASES, p.phase) ? INSTALL_PHASES[p.phase](p) : null),
        failed() {},
        cancelledText: 'Install cancelled.',
        cancelled: clearDetail,
        done(p, failed) {
          clearDetail();
          if (failed > 0) {
            // Some files never arrived: do not offer Play before a scan has checked them.
            setStatus(failed + ' file(s) not installed. Run Full Scan.', COLOR.danger);
            state.set({ playError: true });
          } else if (num(p.patchedCount) > 0) {
            setStatus('Install complete. Patched ' + num(p.patchedCount) + ' file(s).', COLOR.success);
          } else {
            setStatus('Install complete. Everything already matched.', COLOR.success);
          }
          setBar('top', 100);
          setBar('bottom', 100);
          // Not awaited: the busy state ends first, the reload brings the gating.
          loadSettings();
        },
      },
      from,
    );
  }

  // ---------- the screens' buttons ----------
  for (const id of watchedInputs) {
    $(id).addEventListener('input', showUnsavedToast);
    $(id).addEventListener('change', showUnsavedToast);
  }
  $('input-save-username').addEventListener('change', refreshActionButtonsState);

  $('btn-save-settings').addEventListener('click', async () => {
    const answer = await halvorn.getConfig();
    const cfg = answer && typeof answer === 'object' ? answer : {};
    const saveUsername = $('input-save-username').checked;
    cfg.clientPath = state.clientPath;
    cfg.clientExeName = state.clientExeName;
    cfg.saveUsername = saveUsername;
    cfg.savedUsername = saveUsername ? $('input-username').value : '';
    cfg.multiInstance = $('input-multi-instance').checked;
    // A record the back end refused, or a write that failed, is not "saved".
    if ((await halvorn.saveConfig(cfg)) !== true) {
      setMessage('settings-message', SAVE_FAILED_TEXT, 'error');
      return;
    }
    setMessage('settings-message', 'Settings saved.', 'success');
    setTimeout(() => clearMessage('settings-message'), MESSAGE_CLEAR_MS);
    state.set();
    refreshActionButtonsState();
    hideUnsavedToast();
  });

  $('btn-save-mods').addEventListener('click', async () => {
    const answer = await halvorn.getConfig();
    const cfg = answer && typeof answer === 'object' ? answer : {};
    cfg.fps = parseInt($('input-fps').value, 10);
    cfg.ramMb = parseInt($('input-ram').value, 10);
    cfg.cameraZoom = parseInt($('input-zoom').value, 10);
    if ((await halvorn.saveConfig(cfg)) !== true) {
      setMessage('mods-message', SAVE_FAILED_TEXT, 'error');
      return;
    }
    setMessage('mods-message', 'Settings saved.', 'success');
    setTimeout(() => clearMessage('mods-message'), MESSAGE_CLEAR_MS);
    hideUnsavedToast();
  });

  $('btn-open-current-directory').addEventListener('click', async () => {
    const res = (await halvorn.openClientFolder()) || {};
    if (res.success === true) clearMessage('client-path-message');
    else setMessage('client-path-message', textOf(res.error), 'error');
  });

  $('btn-open-swgsetup').addEventListener('click', async () => {
    const res = (await halvorn.launchSetup()) || {};
    if (res.success === true) setMessage('settings-message', 'SWG Settings launched.', 'success');
    else setMessage('settings-message', textOf(res.error), 'error');
  });

  $('btn-change-directory').addEventListener('click', async () => {
    if (!(await showModal('Change Client Directory', MODAL_BODY_CHANGE_DIRECTORY))) return;
    const res = await halvorn.changeClientDirectory();
    if (res === null || res === undefined) return;
    if (res.success !== true) {
      setMessage('client-path-message', textOf(res.error), 'error');
      return;
    }
    await loadSettings();
    setMessage('client-path-message', 'Client directory updated.', 'success');
    setStatus('Client directory changed. Please run a Full Scan to verify.', COLOR.accent);
    state.set({ playError: true });
  });

  moveBtn.addEventListener('click', () => {
    onMoveClick();
  });
  $('btn-install-from-swg').addEventListener('click', () => {
    onInstallClick();
  });

  return { loadSettings, followers: { start_move_directory: followMove, start_install_from_swg: followInstall } };
}
