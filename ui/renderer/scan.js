// The full scan from Home: its progress, the list of the files it flags, and
// at its end the offer of a repair.

import { $, present, num, textOf, itemPercent, setBar, nameBar, COLOR } from './base.js';
import { setStatus, clearDetail } from './telling.js';
import { virtualList } from './virtual-list.js';
import { followOperation } from './operations.js';
import { setFlaggedFiles, setFlaggedSummary } from './flagged.js';

// The rows of the scan running or last run, and the entries they list, each
// by its place in the manifest and its name. Two scans at once report each
// entry to the followers of both, and a page loaded afresh is handed what was
// flagged so far: an entry is listed once, however many payloads flag it,
// and a manifest that names a file twice has two rows for it.
let flaggedList = null;
let listedEntries = new Set();

// Whether the scan last started was cancelled: it checked only some files.
let lastCancelled = false;

export function lastScanCancelled() {
  return lastCancelled;
}

export function setupScan(page) {
  flaggedList = virtualList($('scan-details'), (n) => 'Flagged files: ' + n);
  $('btn-scan').addEventListener('click', () => {
    runFullScan(page);
  });
}

export function runFullScan(page) {
  return followScan(page, page.halvorn.startFullScan);
}

// One line of the flagged list per file a payload flags.
function listFlagged(p) {
  if (!p || typeof p !== 'object' || !present(p.flagged) || present(p.error) || present(p.cancelled)) return;
  const file = textOf(p.file);
  const entry = num(p.current) + ':' + file;
  if (listedEntries.has(entry)) return;
  listedEntries.add(entry);
  flaggedList.add('flagged', 'Issue: ' + file + ' \u2014 ' + textOf(p.issue));
}

function clearFlagged() {
  flaggedList.clear();
  listedEntries = new Set();
}

// `from.flagged`, for a scan this page did not start: the files it flagged
// before this page was loaded, listed before anything it says next.
export function followScan(page, start, from = {}) {
  const { state } = page;
  state.setBusy(true);
  setStatus('Scanning files...', COLOR.accent);
  clearDetail();
  nameBar('bottom', 'Full scan');
  setBar('bottom', 0);
  // A focus on a row of the old list falls off with it.
  state.keepFocus(() => {
    clearFlagged();
    $('btn-repair').style.display = 'none';
  });
  if (Array.isArray(from.flagged)) from.flagged.forEach(listFlagged);
  setFlaggedSummary(null);
  lastCancelled = false;
  return followOperation(
    page,
    start,
    {
      each: listFlagged,
      view: (p) => ({
        bottom: itemPercent(p),
        detail: present(p.file) ? 'Scanning: ' + textOf(p.file) : undefined,
      }),
      itemFailed: clearDetail,
      failed() {
        clearDetail();
        state.set({ playError: true });
      },
      cancelledText: 'Scan cancelled.',
      async cancelled(p) {
        lastCancelled = true;
        setBar('bottom', itemPercent(p));
        clearDetail();
        await flaggedList.settled();
      },
      done: (p) => scanDone(state, p),
    },
    from,
  );
}

async function scanDone(state, p) {
  setBar('bottom', itemPercent(p));
  clearDetail();
  if (num(p.flaggedCount) > 0) offerRepair(state, p);
  else {
    setStatus('Up to date! Ready to play.', COLOR.success);
    setFlaggedFiles([]);
    state.keepFocus(() => {
      $('btn-repair').style.display = 'none';
      $('btn-update').disabled = true;
    });
    state.set({ playError: false });
  }
  // The operation is over for the player once its whole list shows.
  await flaggedList.settled();
}

function offerRepair(state, p) {
  const summary = 'Scan complete. ' + num(p.flaggedCount) + ' issue(s) found.';
  setFlaggedSummary(summary);
  setStatus(summary, COLOR.danger);
  const files = Array.isArray(p.flaggedFiles) ? p.flaggedFiles.map(textOf) : [];
  setFlaggedFiles(files);
  $('repair-count').textContent = String(files.length);
  $('btn-repair').style.display = 'inline-block';
  $('btn-update').disabled = false;
  state.set({ playError: true });
}
