// The install from an existing installation, from the Settings screen: the
// two folders chosen and checked, then the install's phases.

import { $, num, textOf, itemPercent, overallPercent, filePercent, setBar, startFileBars, COLOR } from './base.js';
import { setStatus, clearDetail } from './telling.js';
import { followOperation } from './operations.js';
import { loadSettings } from './config.js';
import { PLAY_FIX } from './state.js';

const MODAL_BODY_INSTALL =
  'You will be asked to choose <strong>two folders</strong> in sequence:<br><br>' +
  '1. <strong>Source folder</strong> \u2014 your existing SWG installation to copy files from.<br>' +
  '2. <strong>Destination folder</strong> \u2014 where SWG: Halvorn should be installed.<br><br>' +
  'The launcher will copy and patch your files automatically. This may take several minutes.';

// The phases that examine the files count from 1 the items examined so far;
// those that copy or download them count from 0 the item in progress, so
// only these add one, and show how far its file has come.
const examining = (verb, status) => (p) => ({
  top: itemPercent(p),
  bottom: 0,
  status: status(p),
  detail: verb + ': ' + textOf(p.file) + ' [' + num(p.current) + '/' + num(p.total) + ']',
});

const transferring = (verb, status) => (p) => ({
  top: overallPercent(p, true),
  bottom: filePercent(p),
  status: status + ' [' + (num(p.current) + 1) + '/' + num(p.total) + ']',
  detail: verb + ': ' + textOf(p.file) + ' (' + filePercent(p) + '%)',
});

const INSTALL_PHASES = {
  prescanning: examining('Checking', (p) => 'Scanning destination... (' + num(p.toCopy) + ' file(s) to copy)'),
  copying: transferring('Copying', 'Copying files...'),
  scanning: examining('Scanning', (p) => 'Checking files... (' + num(p.toPatch) + ' need patching)'),
  patching: transferring('Patching', 'Patching files...'),
  exe: (p) => ({
    top: 100,
    bottom: filePercent(p),
    status: 'Downloading SWGEmu.exe...',
    detail: 'SWGEmu.exe (' + filePercent(p) + '%)',
  }),
};

export function setupInstall(page) {
  $('btn-install-from-swg').addEventListener('click', () => {
    onInstallClick(page);
  });
}

async function onInstallClick(page) {
  const { halvorn, showModal } = page;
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
  await followInstall(page, (onProgress) => halvorn.startInstallFromSwg(sourceDir, destDir, onProgress));
}

export function followInstall(page, start, from) {
  page.state.setBusy(true);
  setStatus('Scanning destination folder...', COLOR.accent);
  clearDetail();
  startFileBars('Install');
  return followOperation(
    page,
    start,
    {
      view: (p) => (Object.prototype.hasOwnProperty.call(INSTALL_PHASES, p.phase) ? INSTALL_PHASES[p.phase](p) : null),
      failed() {},
      cancelledText: 'Install cancelled.',
      cancelled: clearDetail,
      done: (p) => installDone(page, p),
    },
    from,
  );
}

// The end names the files not in place, each once (a file whose copy and
// then download failed is one), as the launcher counted them, and a disk that
// had no room for them, so that a player knows what to free.
function installDone(page, p) {
  clearDetail();
  const notInstalled = num(p.notInstalledCount);
  if (notInstalled > 0) {
    // Some files never arrived: do not offer Play before they are in place. A
    // full scan checks only the manifest's files: a missing client program
    // comes only with the install.
    const exeFailed = p.clientExeFailed === true;
    const advice = exeFailed ? 'Run Install from SWG again.' : 'Run Full Scan.';
    const full = p.diskFull === true ? ' The disk is full.' : '';
    setStatus(notInstalled + ' file(s) not installed. ' + advice + full, COLOR.danger);
    page.state.set({ playError: true, playFix: exeFailed ? PLAY_FIX.install : PLAY_FIX.scan });
  } else if (num(p.patchedCount) > 0) {
    setStatus('Install complete. Patched ' + num(p.patchedCount) + ' file(s).', COLOR.success);
  } else {
    setStatus('Install complete. Everything already matched.', COLOR.success);
  }
  setBar('top', 100);
  setBar('bottom', 100);
  // Not awaited: the busy state ends first, the reload brings the gating.
  loadSettings(page);
}
