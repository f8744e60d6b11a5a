// The Home screen: the Play button, the update checks, the galaxy status, and
// the full scan with its list of flagged files and the repair they are offered.

import {
  $,
  present,
  num,
  textOf,
  itemPercent,
  overallPercent,
  filePercent,
  setStatus,
  setMessage,
  setBar,
  nameBar,
  clearDetail,
  COLOR,
  GALAXIES,
} from './base.js';
import { virtualList } from './painting.js';
import { followOperation } from './operations.js';

export function setupHome(page) {
  const { halvorn, state } = page;
  const playBtn = $('btn-play');
  const repairBtn = $('btn-repair');
  const flaggedList = virtualList($('scan-details'), (n) => 'Flagged files: ' + n);
  // Relative paths flagged by the last completed scan.
  let flaggedFiles = [];
  // While files a scan flagged are still to be repaired, the line that says so:
  // the scan's summary, then the line of a repair that did not fix them all.
  let flaggedSummary = null;

  // ---------- update checks ----------
  async function runUpdateCheck() {
    const line = $('status-line');
    const before = { text: line.textContent, color: line.style.color };
    state.setBusy(true);
    setStatus('Checking for updates...');
    nameBar('top', 'Update check');
    setBar('top', 0);
    const res = (await halvorn.checkForUpdates()) || {};
    setBar('top', 100);
    if (present(res.error)) setStatus(textOf(res.error), COLOR.danger);
    else if (res.manifestUpdated === true) setStatus('New game content available. Run a Full Scan to update.', COLOR.accent);
    else if (res.upToDate === false) setStatus('Launcher update available: v' + textOf(res.latestVersion), COLOR.accent);
    // Nothing new on the server says nothing about files the last scan flagged.
    else if (flaggedSummary !== null) setStatus(flaggedSummary, COLOR.danger);
    // Play stays red after a scan that failed or was cancelled: its own line stays too.
    else if (state.playError) setStatus(before.text, before.color);
    else setStatus('Up to date! Ready to play.', COLOR.success);
    state.setBusy(false);
  }

  async function runLauncherUpdateCheck() {
    setMessage('launcher-update-message', 'Checking for launcher updates...', 'plain');
    const res = (await halvorn.checkLauncherUpdate()) || {};
    if (present(res.error)) {
      setMessage('launcher-update-message', textOf(res.error), 'error');
    } else if (res.upToDate === false) {
      const line = setMessage('launcher-update-message', 'Update available: v' + textOf(res.latestVersion) + ' - ', 'plain');
      // No address of its own: the view never follows a server-given link.
      // Without one it is no link to the keyboard either, so it is made one.
      const link = document.createElement('a');
      link.className = 'update-download-link';
      link.textContent = 'Download';
      link.setAttribute('role', 'link');
      link.tabIndex = 0;
      const url = res.downloadUrl;
      link.addEventListener('click', (ev) => {
        ev.preventDefault();
        if (typeof url === 'string' && url !== '') halvorn.openExternal(url);
      });
      link.addEventListener('keydown', (ev) => {
        if (ev.key !== 'Enter') return;
        ev.preventDefault();
        link.click();
      });
      line.appendChild(link);
    } else {
      setMessage('launcher-update-message', 'Launcher is up to date (v' + textOf(res.currentVersion) + ').', 'success');
    }
  }

  // ---------- galaxy status ----------
  // Each galaxy is a named group, a polite and atomic live region, of rows the
  // web view exposes one by one. When its state or players change after the
  // first answer (which only fills in the page's placeholders), one changed row
  // comes in anew: WebKitGTK reports that, and a screen reader reads the whole
  // galaxy out once. Uptime, a clock that moves at every poll, is read with the
  // galaxy but never told by itself.
  const galaxiesShown = new Set();
  function updateStatusUI(prefix, status) {
    const dot = $(prefix + '-dot');
    const changedRows = [];
    const set = (field, text) => {
      const value = $(prefix + '-' + field);
      if (value.textContent === text) return;
      value.textContent = text;
      if (field !== 'uptime') changedRows.push(value.parentElement);
    };
    if (!status || typeof status !== 'object') {
      dot.className = 'status-dot';
      set('status', '--');
      set('players', '--');
      set('uptime', '--');
    } else if (status.online === true) {
      dot.className = 'status-dot online';
      set('status', 'Online');
      set('players', textOf(status.players));
      set('uptime', status.uptime === null || status.uptime === undefined || status.uptime === '' ? '--' : String(status.uptime));
    } else {
      dot.className = 'status-dot offline';
      set('status', 'Offline');
      set('players', '0');
      set('uptime', '--');
    }
    if (galaxiesShown.has(prefix) && changedRows.length > 0) changedRows[0].replaceWith(changedRows[0].cloneNode(true));
    galaxiesShown.add(prefix);
  }

  async function checkServerStatus() {
    const res = (await halvorn.getServerStatus()) || {};
    for (const g of GALAXIES) updateStatusUI(g.prefix, res[g.key]);
  }

  // ---------- full scan ----------
  // One line of the flagged list per payload that flags a file.
  function listFlagged(p) {
    if (p && typeof p === 'object' && present(p.flagged) && !present(p.error) && !present(p.cancelled))
      flaggedList.add('flagged', 'Issue: ' + textOf(p.file) + ' \u2014 ' + textOf(p.issue));
  }

  // `from.flagged`, for a scan this page did not start: the files it flagged
  // before this page was loaded, listed before anything it says next.
  function followScan(start, from = {}) {
    state.setBusy(true);
    setStatus('Scanning files...', COLOR.accent);
    clearDetail();
    nameBar('bottom', 'Full scan');
    setBar('bottom', 0);
    flaggedList.clear();
    if (Array.isArray(from.flagged)) from.flagged.forEach(listFlagged);
    state.keepFocus(() => {
      repairBtn.style.display = 'none';
    });
    flaggedSummary = null;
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
          setBar('bottom', itemPercent(p));
          clearDetail();
          await flaggedList.settled();
        },
        async done(p) {
          setBar('bottom', itemPercent(p));
          clearDetail();
          if (num(p.flaggedCount) > 0) {
            flaggedSummary = 'Scan complete. ' + num(p.flaggedCount) + ' issue(s) found.';
            setStatus(flaggedSummary, COLOR.danger);
            flaggedFiles = Array.isArray(p.flaggedFiles) ? p.flaggedFiles.map(textOf) : [];
            $('repair-count').textContent = String(flaggedFiles.length);
            repairBtn.style.display = 'inline-block';
            $('btn-update').disabled = false;
            state.set({ playError: true });
          } else {
            setStatus('Up to date! Ready to play.', COLOR.success);
            flaggedFiles = [];
            state.keepFocus(() => {
              repairBtn.style.display = 'none';
              $('btn-update').disabled = true;
            });
            state.set({ playError: false });
          }
          // The operation is over for the player once its whole list shows.
          await flaggedList.settled();
        },
      },
      from,
    );
  }

  function runFullScan() {
    return followScan(halvorn.startFullScan);
  }

  // ---------- repair ----------
  function followRepair(start, from) {
    state.setBusy(true);
    nameBar('bottom', 'Repair');
    state.keepFocus(() => {
      repairBtn.disabled = true;
    });
    return followOperation(
      page,
      start,
      {
        view: (p) => ({
          bottom: overallPercent(p, false),
          status: 'Downloading files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']',
          detail: 'Downloading: ' + textOf(p.file) + ' (' + filePercent(p) + '%)',
        }),
        failed() {
          repairBtn.disabled = false;
        },
        cancelledText: 'Repair cancelled.',
        cancelled() {
          clearDetail();
          repairBtn.disabled = false;
        },
        done(p, failed) {
          clearDetail();
          setBar('bottom', 100);
          repairBtn.disabled = false;
          $('btn-update').disabled = false;
          if (failed > 0) {
            // Files are still missing: the Play error state and the Repair offer
            // stay, and this line, not the scan's older count, is what stays shown.
            flaggedSummary = failed + ' file(s) not repaired. Run Full Scan.';
            setStatus(flaggedSummary, COLOR.danger);
            state.set({ playError: true });
          } else {
            setStatus('Repair complete. Run Full Scan to verify.', COLOR.success);
            state.keepFocus(() => {
              repairBtn.style.display = 'none';
            });
            flaggedSummary = null;
            state.set({ playError: false });
          }
        },
      },
      from,
    );
  }

  function runRepair() {
    if (flaggedFiles.length === 0) return;
    const files = flaggedFiles.slice();
    return followRepair((onProgress) => halvorn.startRepair(files, onProgress));
  }

  playBtn.addEventListener('click', async () => {
    if (playBtn.classList.contains('disabled')) return;
    setStatus('Launching SWG: Halvorn...', COLOR.accent);
    const res = (await halvorn.launchGame()) || {};
    if (res.success === true) {
      setStatus('Game launched!', COLOR.success);
    } else {
      setStatus(textOf(res.error), COLOR.danger);
      state.set({ playError: true });
    }
  });
  $('btn-scan').addEventListener('click', () => {
    runFullScan();
  });
  repairBtn.addEventListener('click', () => {
    runRepair();
  });
  $('btn-update').addEventListener('click', () => {
    runUpdateCheck();
  });
  $('btn-check-launcher-update').addEventListener('click', () => {
    runLauncherUpdateCheck();
  });
  $('btn-refresh-status').addEventListener('click', () => {
    checkServerStatus();
  });

  // `followers`: how a run of each operation this page did not start is taken up.
  return {
    runUpdateCheck,
    runLauncherUpdateCheck,
    runFullScan,
    checkServerStatus,
    followers: { start_full_scan: followScan, start_repair: followRepair },
  };
}
