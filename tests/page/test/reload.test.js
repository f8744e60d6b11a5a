'use strict';
// A page loaded afresh while a long operation runs (its web process was lost):
// the shell hands it the operation, and the page follows it to its end as if
// it had started it, holding back its own start-up scan until then.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { expectState, bar } = require('./ops');

after(h.closeBrowser);

const OPERATIONS = new Set(['start_full_scan', 'start_repair', 'start_move_directory', 'start_install_from_swg', 'check_launcher_update']);

const issue = (file, text, current) => ({ done: false, current, total: 9, file, flagged: true, issue: text });
const FLAGGED_BEFORE = [
  issue('a.tre', 'File is missing', 1),
  issue('c/d.tre', 'Size mismatch (expected 10, got 3)', 3),
  issue('e.tre', 'File is empty (0 bytes)', 5),
];
// An install in its patching phase, as the shell hands it over.
const INSTALL_RUNNING = {
  command: 'start_install_from_swg',
  args: { sourceDir: '/old', destDir: '/new' },
  event: 'install-progress',
  payload: { done: false, phase: 'patching', current: 1, total: 4, file: 'a.tre', fileProgress: 50 },
  failed: 0,
};
// The flagged list's line of a payload, as the snapshot reads it.
const listed = (p) => 'flagged: Issue: ' + p.file + ' \u2014 ' + p.issue;

const ROWS = [
  {
    name: 'an install over a folder whose settings name a client program (its latest view at once, not the hint to install)',
    config: { ...h.DEFAULT_CONFIG, clientPath: '/old', clientExeName: 'SWGEmu.exe' },
    running: { ...INSTALL_RUNNING, flagged: [] },
    // The latest payload's view, never the hint to install, which the settings alone would give.
    during: 'Patching files... [2/4]',
    view: { detail: 'Patching: a.tre (50%)', top: bar(38), bottom: bar(50) },
    final: { done: true, phase: 'done', current: 4, total: 4, file: '', cancelled: true },
    end: { text: 'Install cancelled.', color: 'var(--text-dim)' },
    play: 'disabled play-circle',
    startUpAfter: false,
  },
  {
    name: 'a scan that flagged files before the page was lost (every one listed before its next payload)',
    config: h.INSTALLED_FULL,
    running: {
      command: 'start_full_scan',
      args: {},
      event: 'scan-progress',
      payload: FLAGGED_BEFORE[2],
      failed: 0,
      flagged: FLAGGED_BEFORE,
    },
    during: 'Scanning files...',
    view: { lines: FLAGGED_BEFORE.map(listed), detail: 'Scanning: e.tre', bottom: bar(56) },
    more: [{ done: false, current: 6, total: 9, file: 'f.tre' }, issue('g.tre', 'File is missing', 7)],
    final: { done: true, current: 9, total: 9, file: '', flaggedCount: 4, flaggedFiles: ['a.tre', 'c/d.tre', 'e.tre', 'g.tre'] },
    end: { text: 'Scan complete. 4 issue(s) found.', color: 'var(--danger)' },
    // The Repair count and the list agree.
    endView: { lines: [...FLAGGED_BEFORE, issue('g.tre', 'File is missing', 7)].map(listed), repairCount: '4' },
    play: 'disabled error play-circle',
    startUpAfter: true,
  },
  {
    name: 'a scan followed with a flagged list that is no list',
    config: h.INSTALLED_FULL,
    running: { command: 'start_full_scan', args: {}, event: 'scan-progress', payload: null, failed: 0, flagged: 'a.tre' },
    during: 'Scanning files...',
    view: { lines: [] },
    final: { done: true, current: 3, total: 3, file: '', flaggedCount: 0, flaggedFiles: [] },
    end: { text: 'Up to date! Ready to play.', color: 'var(--success)' },
    endView: { lines: [] },
    startUpAfter: true,
  },
  {
    name: 'an install, the client not installed yet',
    config: h.DEFAULT_CONFIG,
    running: INSTALL_RUNNING,
    during: 'Patching files... [2/4]',
    final: { done: true, phase: 'done', current: 4, total: 4, file: '', patchedCount: 3, clientPath: '/new', clientExeName: 'SWGEmu.exe' },
    // The install's own end reloads the settings, which now say installed.
    after: { ...h.INSTALLED_FULL, clientPath: '/new' },
    end: { text: 'Install complete. Patched 3 file(s).', color: 'var(--success)' },
    play: 'play-circle ready',
    // Not installed at load: there was no start-up sequence to hold back.
    startUpAfter: false,
  },
  {
    name: 'a repair with one file failed before the page was lost',
    config: h.INSTALLED_FULL,
    running: {
      command: 'start_repair',
      args: { filesToRepair: ['a.tre', 'b.tre'] },
      event: 'repair-progress',
      payload: { done: false, current: 1, total: 2, file: 'b.tre', fileProgress: 10 },
      failed: 1,
    },
    during: 'Downloading files... [2/2]',
    final: { done: true, current: 2, total: 2, file: '' },
    end: { text: '1 file(s) not repaired. Run Full Scan.', color: 'var(--danger)' },
    play: 'disabled error play-circle',
    startUpAfter: true,
  },
  {
    name: 'a scan, then the held-back start-up sequence',
    config: h.INSTALLED_FULL,
    running: { command: 'start_full_scan', args: {}, event: 'scan-progress', payload: null, failed: 0 },
    during: 'Scanning files...',
    final: { done: true, current: 3, total: 3, file: '', flaggedCount: 2, flaggedFiles: ['a.tre', 'b.tre'] },
    end: { text: 'Scan complete. 2 issue(s) found.', color: 'var(--danger)' },
    play: 'disabled error play-circle',
    repair: '2',
    startUpAfter: true,
  },
  {
    name: 'a move',
    config: h.INSTALLED_QUIET,
    running: {
      command: 'start_move_directory',
      args: { newDir: '/elsewhere' },
      event: 'move-progress',
      payload: null,
      failed: 0,
    },
    during: 'Moving files to /elsewhere...',
    final: { done: true, current: 2, total: 2, file: '', clientPath: '/elsewhere', clientExeName: 'SWGEmu.exe' },
    after: { ...h.INSTALLED_QUIET, clientPath: '/elsewhere' },
    end: { text: 'Move complete. Please run a Full Scan to verify.', color: 'var(--accent)' },
    play: 'disabled error play-circle',
    startUpAfter: false,
  },
  {
    name: 'a move whose latest payload was a file it could not copy (that failure shown)',
    config: h.INSTALLED_QUIET,
    running: {
      command: 'start_move_directory',
      args: { newDir: '/elsewhere' },
      event: 'move-progress',
      payload: { done: false, current: 1, total: 3, file: 'b.tre', error: 'Failed to copy b.tre: No space left on device (os error 28)' },
      failed: 1,
      flagged: [],
    },
    during: 'Failed to copy b.tre: No space left on device (os error 28)',
    final: { done: true, current: 3, total: 3, file: '', clientPath: '/elsewhere', clientExeName: 'SWGEmu.exe' },
    after: { ...h.INSTALLED_QUIET, clientPath: '/elsewhere' },
    end: { text: 'Move complete. Please run a Full Scan to verify.', color: 'var(--accent)' },
    play: 'disabled error play-circle',
    startUpAfter: false,
  },
];

for (const row of ROWS) {
  test(`a page loaded afresh follows ${row.name} to its end and starts nothing beside it`, h.T, async () => {
    const p = await h.bootWith(row.config, { running: [row.running] });
    try {
      await p.until((e) => window.__native.listenerCount(e) === 1, row.running.event);
      // The settings are in: what the first load shows of them is shown by now.
      await p.until((want) => document.getElementById('input-client-path').value === want, row.config.clientPath);
      // Busy with that operation: Play blue and disabled, Cancel offered, its progress shown.
      assert.equal(await p.text('status-line'), row.during);
      if (row.view) await expectState(p, row.view, 'the view of the run followed, before the next payload');
      assert.match(await p.classSet('btn-play'), /\bdisabled\b/);
      assert.equal(await p.shown('btn-cancel'), true);
      // Its start-up reads went out; no operation of its own.
      const started = (await p.commandNames()).filter((c) => OPERATIONS.has(c));
      assert.deepEqual(started, [], 'nothing started beside the running operation');

      if (row.after) await p.rule('get_config', row.after);
      await p.emitAll(row.running.event, row.more || []);
      await p.emit(row.running.event, row.final);
      await p.flush();
      assert.deepEqual(await p.status(), row.end);
      if (row.endView) await expectState(p, row.endView, 'the end');
      assert.equal(await p.shown('btn-cancel'), false);
      if (row.after) {
        await p.until(() => document.getElementById('input-client-path').value !== '');
        assert.equal(await p.value('input-client-path'), row.after.clientPath);
      }
      if (row.repair) {
        assert.equal(await p.shown('btn-repair'), true);
        assert.equal(await p.text('repair-count'), row.repair);
      }
      if (row.startUpAfter) {
        // Only now does the held-back start-up sequence go on: the launcher check first.
        await p.waitCall('check_launcher_update');
      } else {
        assert.equal(await p.classSet('btn-play'), row.play);
        await h.sleep(200);
        assert.deepEqual(await p.status(), row.end, 'the end stays shown');
        assert.deepEqual(
          (await p.commandNames()).filter((c) => OPERATIONS.has(c)),
          [],
        );
      }
      assert.deepEqual(p.errors, []);
    } finally {
      await p.close();
    }
  });
}

test('an operation followed runs Cancel as one the page started', h.T, async () => {
  const running = { command: 'start_full_scan', args: {}, event: 'scan-progress', payload: { done: false, current: 1, total: 9, file: 'a' }, failed: 0 };
  const p = await h.bootWith(h.INSTALLED_FULL, { running: [running], rules: { ...h.defaultRules(h.INSTALLED_FULL), cancel_operation: null } });
  try {
    await p.until((e) => window.__native.listenerCount(e) === 1, 'scan-progress');
    await p.click('btn-cancel');
    assert.equal((await p.calls('cancel_operation')).length, 1);
    assert.equal(await p.text('btn-cancel'), 'Cancelling...');
    await p.emit('scan-progress', { done: true, cancelled: true, current: 1, total: 9, file: '', flaggedCount: 0 });
    assert.equal(await p.text('status-line'), 'Scan cancelled.');
    assert.equal(await p.shown('btn-cancel'), false);
  } finally {
    await p.close();
  }
});
