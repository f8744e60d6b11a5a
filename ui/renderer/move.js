// The move of the client folder, from the Settings screen's Move row: Open
// chooses the new folder, then Move starts the move.

import { $, num, textOf, overallPercent, filePercent, setBar, startFileBars, COLOR } from './base.js';
import { setStatus, setMessage, clearMessage, clearDetail } from './telling.js';
import { followOperation } from './operations.js';
import { loadSettings } from './config.js';

const MODAL_BODY_MOVE_DIRECTORY =
  'Select a <strong>new empty folder</strong> where you want SWG: Halvorn moved to.<br><br>' + 'All client files will be copied to the new location.';

// The folder chosen for a move, while its Move button waits.
let moveTargetDir = null;

export function setupMove(page) {
  $('btn-move-directory').addEventListener('click', () => {
    onMoveClick(page);
  });
}

function resetMoveRow() {
  moveTargetDir = null;
  $('input-move-path').value = '';
  $('btn-move-directory').textContent = 'Open';
  clearMessage('move-path-message');
}

async function onMoveClick(page) {
  const { halvorn, showModal } = page;
  const moveBtn = $('btn-move-directory');
  if (moveBtn.textContent === 'Move') {
    if (moveTargetDir === null) return;
    const target = moveTargetDir;
    await followMove(page, (onProgress) => halvorn.startMoveDirectory(target, onProgress), { args: { newDir: target } });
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

export function followMove(page, start, from) {
  page.state.setBusy(true);
  setStatus('Moving files to ' + textOf(from.args.newDir) + '...', COLOR.accent);
  clearDetail();
  startFileBars('Move');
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
      done: () => moveDone(page),
    },
    from,
  );
}

async function moveDone(page) {
  setStatus('Move complete. Please run a Full Scan to verify.', COLOR.accent);
  clearDetail();
  setBar('top', 100);
  setBar('bottom', 100);
  page.state.set({ playError: true });
  await loadSettings(page);
  resetMoveRow();
}
