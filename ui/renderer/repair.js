// The repair from Home: downloads the files the last scan flagged.

import { $, num, textOf, overallPercent, filePercent, setBar, nameBar, COLOR } from './base.js';
import { setStatus, clearDetail } from './telling.js';
import { followOperation } from './operations.js';
import { flaggedFiles, setFlaggedSummary } from './flagged.js';

export function setupRepair(page) {
  $('btn-repair').addEventListener('click', () => {
    runRepair(page);
  });
}

function runRepair(page) {
  if (flaggedFiles().length === 0) return;
  const files = flaggedFiles().slice();
  return followRepair(page, (onProgress) => page.halvorn.startRepair(files, onProgress));
}

export function followRepair(page, start, from) {
  const { state } = page;
  const repairBtn = $('btn-repair');
  state.setBusy(true);
  nameBar('bottom', 'Repair');
  state.keepFocus(() => {
    repairBtn.disabled = true;
  });
  return followOperation(
    page,
    start,
    {
      view: (payload) => ({
        bottom: overallPercent(payload, false),
        status: 'Downloading files... [' + (num(payload.current) + 1) + '/' + num(payload.total) + ']',
        detail: 'Downloading: ' + textOf(payload.file) + ' (' + filePercent(payload) + '%)',
      }),
      failed() {
        repairBtn.disabled = false;
      },
      cancelledText: 'Repair cancelled.',
      cancelled() {
        clearDetail();
        repairBtn.disabled = false;
      },
      done: (payload, failed) => repairDone(state, failed, payload.diskFull === true),
    },
    from,
  );
}

// A disk that had no room for the files is named, so that a player knows
// what to free.
function repairDone(state, failed, diskFull) {
  const repairBtn = $('btn-repair');
  clearDetail();
  setBar('bottom', 100);
  repairBtn.disabled = false;
  $('btn-update').disabled = false;
  if (failed > 0) {
    // Files still missing: Play's error and the Repair offer stay, and this
    // line stands for them in place of the scan's.
    const summary = failed + ' file(s) not repaired. Run Full Scan.' + (diskFull ? ' The disk is full.' : '');
    setFlaggedSummary(summary);
    setStatus(summary, COLOR.danger);
    state.set({ playError: true });
  } else {
    setStatus('Repair complete. Run Full Scan to verify.', COLOR.success);
    state.keepFocus(() => {
      repairBtn.style.display = 'none';
    });
    setFlaggedSummary(null);
    state.set({ playError: false });
  }
}
