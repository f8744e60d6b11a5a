// The full scan from Home: its progress, the list of the files it flags, and
// at its end the offer of a repair.

import { $, present, num, textOf, itemPercent, setBar, nameBar, COLOR } from './base.js';
import { setStatus, clearDetail } from './telling.js';
import { virtualList } from './virtual-list.js';
import { followOperation } from './operations.js';
import { scanStarted, scanCancelled, scanCompleted } from './flagged.js';

// The rows of the scan running or last run, one per flagged entry (its place
// and its name): two scans at once, or a page that follows a scan, bring an
// entry more than once, and a manifest may name a file twice.
let flaggedList = null;
let listedEntries = new Set();

export function setupScan(page) {
  flaggedList = virtualList($('scan-details'), (n) => 'Flagged files: ' + n);
  $('btn-scan').addEventListener('click', () => {
    runFullScan(page);
  });
}

export function runFullScan(page) {
  return followScan(page, page.halvorn.startFullScan);
}

function listFlagged(payload) {
  if (!payload || typeof payload !== 'object' || !present(payload.flagged) || present(payload.error) || present(payload.cancelled)) return;
  const file = textOf(payload.file);
  const entry = num(payload.current) + ':' + file;
  if (listedEntries.has(entry)) return;
  listedEntries.add(entry);
  flaggedList.add('flagged', 'Issue: ' + file + ' \u2014 ' + textOf(payload.issue));
}

function clearFlagged() {
  flaggedList.clear();
  listedEntries = new Set();
}

// `from.flagged`: what a scan this page did not start flagged before the page
// was loaded, listed first.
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
  scanStarted();
  return followOperation(
    page,
    start,
    {
      each: listFlagged,
      view: (payload) => ({
        bottom: itemPercent(payload),
        detail: present(payload.file) ? 'Scanning: ' + textOf(payload.file) : undefined,
      }),
      itemFailed: clearDetail,
      failed() {
        clearDetail();
        state.set({ playError: true });
      },
      cancelledText: 'Scan cancelled.',
      async cancelled(payload) {
        scanCancelled();
        setBar('bottom', itemPercent(payload));
        clearDetail();
        await flaggedList.settled();
      },
      done: (payload) => scanDone(state, payload),
    },
    from,
  );
}

async function scanDone(state, payload) {
  setBar('bottom', itemPercent(payload));
  clearDetail();
  if (num(payload.flaggedCount) > 0) offerRepair(state, payload);
  else {
    setStatus('Up to date! Ready to play.', COLOR.success);
    scanCompleted([], null);
    state.keepFocus(() => {
      $('btn-repair').style.display = 'none';
      $('btn-update').disabled = true;
    });
    state.set({ playError: false });
  }
  // The operation is over for the player once its whole list shows.
  await flaggedList.settled();
}

function offerRepair(state, payload) {
  const summary = 'Scan complete. ' + num(payload.flaggedCount) + ' issue(s) found.';
  const files = Array.isArray(payload.flaggedFiles) ? payload.flaggedFiles.map(textOf) : [];
  scanCompleted(files, summary);
  setStatus(summary, COLOR.danger);
  $('repair-count').textContent = String(files.length);
  $('btn-repair').style.display = 'inline-block';
  $('btn-update').disabled = false;
  state.set({ playError: true });
}
