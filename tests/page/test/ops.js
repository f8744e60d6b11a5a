'use strict';
// Starting the long operations from the page, and one snapshot of everything
// their ends change.
const h = require('./harness');

function snapshot(p) {
  return p.page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (id) => getComputedStyle($(id)).display !== 'none';
    return {
      status: [$('status-line').textContent, $('status-line').style.color],
      busy: !$('btn-cancel').classList.contains('hidden'),
      play: Array.from($('btn-play').classList)
        .filter((c) => c !== 'play-circle')
        .sort()
        .join(' '),
      repair: shown('btn-repair') ? ($('btn-repair').disabled ? 'shown, disabled' : 'shown') : $('btn-repair').disabled ? 'hidden, disabled' : 'hidden',
      repairCount: $('repair-count').textContent,
      update: $('btn-update').disabled ? 'disabled' : 'enabled',
      top: [$('update-progress').style.width, $('update-percent').textContent],
      bottom: [$('scan-progress').style.width, $('scan-percent').textContent],
      detail: $('detail-line').textContent,
      lines: Array.from($('scan-details').querySelectorAll('.list-rows > *')).map((l) => `${l.className}: ${l.textContent}`),
      moveRow: [$('input-move-path').value, $('btn-move-directory').textContent, $('move-path-message').textContent],
    };
  });
}

// Polled until it matches: see PageHandle.eventually.
async function expectState(p, want, label, timeoutMs = 15000) {
  const pick = async () => {
    const got = await snapshot(p);
    return Object.fromEntries(Object.keys(want).map((k) => [k, got[k]]));
  };
  await p.eventually(pick, want, label, timeoutMs);
}

const bar = (n) => [n + '%', n + '%'];

async function runScan(p, payloads) {
  await p.click('btn-scan');
  await p.waitCall('start_full_scan', (await p.calls('start_full_scan')).length || 1);
  await p.emitAll('scan-progress', payloads);
}

// A completed scan that flagged `files`, so Repair is offered.
async function flaggedScan(p, files) {
  await runScan(p, [{ done: true, current: files.length, total: files.length, file: '', flaggedCount: files.length, flaggedFiles: files }]);
}

async function pickMoveTarget(p, dir) {
  await p.rule('select_move_directory', dir);
  await p.tab('settings');
  await p.click('btn-move-directory');
  await p.click('modal-confirm');
  await p.flush();
}

async function startInstall(p, source = '/old/swg', dest = '/games/new') {
  await p.rule('select_install_source_directory', source);
  await p.rule('select_install_destination_directory', dest);
  await p.rule('check_install_directories', { ok: true });
  await p.tab('settings');
  await p.click('btn-install-from-swg');
  await p.click('modal-confirm');
  await p.waitCall('start_install_from_swg');
}

module.exports = { snapshot, expectState, bar, runScan, flaggedScan, pickMoveTarget, startInstall, h };
