'use strict';
// Start-up: command order, the first-load branches and the install gating.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

test('the first three commands leave in order before any answer', h.T, async () => {
  const p = await h.openPage({ rules: {}, hold: ['get_config', 'get_server_status', 'get_presets'] });
  try {
    await p.waitCall('get_presets');
    const calls = await p.calls();
    const launcher = calls.filter((c) => !c.cmd.includes('|'));
    assert.deepEqual(
      launcher.map((c) => c.cmd),
      ['get_config', 'get_server_status', 'get_presets'],
    );
    assert.ok(launcher.every((c) => c.state === 'pending'));
  } finally {
    await p.close();
  }
});

// The page takes its names from the shell; a name the shell did not give is
// refused in the page and never reaches the shell.
test('a command or operation the shell interface was not given is refused before it is sent', h.T, async () => {
  const names = {
    commands: h.PAGE_NAMES.commands.filter((c) => c !== 'get_presets'),
    events: Object.fromEntries(Object.entries(h.PAGE_NAMES.events).filter(([cmd]) => cmd !== 'start_full_scan')),
  };
  const p = await h.bootWith(h.INSTALLED_QUIET, { names });
  try {
    const refused = await p.page.evaluate(() =>
      window.halvorn.getPresets().then(
        () => 'answered',
        (e) => e,
      ),
    );
    assert.equal(refused, 'Command get_presets is not a launcher command');
    await p.click('btn-scan');
    await p.until(() => document.getElementById('btn-cancel').classList.contains('hidden'));
    assert.deepEqual(await p.status(), { text: 'Command start_full_scan is not a launcher operation', color: 'var(--danger)' });
    assert.deepEqual(
      (await p.calls()).map((c) => c.cmd),
      ['get_config', 'get_server_status'],
    );
  } finally {
    await p.close();
  }
});

const FIRST_LOAD = [
  {
    name: 'not installed, no program name: the document text stays',
    cfg: h.DEFAULT_CONFIG,
    status: ['Please Install from SWG found under the Settings tab.', ''],
  },
  {
    name: 'not installed, program name recorded',
    cfg: { ...h.DEFAULT_CONFIG, clientExeName: 'SWGEmu.exe' },
    status: ['Please Install from SWG located under the Settings tab.', 'var(--accent)'],
  },
  { name: 'installed without a program name: no checks', cfg: h.INSTALLED_QUIET, status: ['Please Install from SWG found under the Settings tab.', ''] },
  {
    name: 'installed without a folder: no checks',
    cfg: { ...h.INSTALLED_FULL, clientPath: '' },
    status: ['Please Install from SWG found under the Settings tab.', ''],
  },
];

for (const row of FIRST_LOAD) {
  test(`first load, ${row.name}`, h.T, async () => {
    const p = await h.bootWith(row.cfg);
    try {
      assert.deepEqual(await p.commandNames(), ['get_config', 'get_server_status', 'get_presets']);
      const s = await p.status();
      assert.deepEqual([s.text, s.color], row.status);
    } finally {
      await p.close();
    }
  });
}

test('first load, installed: launcher check, then the scan, then the content check, each after the previous ends', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_FULL);
  try {
    await p.waitCall('check_launcher_update');
    assert.deepEqual(await p.commandNames(), ['get_config', 'get_server_status', 'get_presets', 'check_launcher_update']);
    await p.answer('check_launcher_update', { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', downloadUrl: null });

    await p.waitCall('start_full_scan');
    const calls = await p.calls();
    const listenAt = calls.findIndex((c) => c.cmd === 'event|listen' && c.args.event === 'scan-progress');
    const scanAt = calls.findIndex((c) => c.cmd === 'start_full_scan');
    assert.ok(listenAt >= 0 && listenAt < scanAt, 'subscribed before the scan was invoked');
    assert.equal(await p.text('status-line'), 'Scanning files...');
    await p.emit('scan-progress', { done: false, current: 1, total: 2, file: 'a.toc', flagged: false, issue: '', flaggedCount: 0 });
    assert.equal((await p.calls('check_for_updates')).length, 0, 'content check waits for the scan');
    await p.emit('scan-progress', { done: true, current: 2, total: 2, file: '', flaggedCount: 0, flaggedFiles: [] });

    await p.waitCall('check_for_updates');
    assert.equal(await p.text('status-line'), 'Checking for updates...');
    assert.equal(await p.shown('btn-cancel'), true, 'the content check holds the busy state');
    await p.answer('check_for_updates', { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', manifestUpdated: false });
    assert.deepEqual(await p.status(), { text: 'Up to date! Ready to play.', color: 'var(--success)' });
    assert.equal(await p.shown('btn-cancel'), false);
    assert.equal(await p.classes('btn-play'), 'play-circle ready');
    // the scan answered null after its final payload: nothing further happens
    await p.answer('start_full_scan', null);
    assert.equal(await p.text('status-line'), 'Up to date! Ready to play.');
  } finally {
    await p.close();
  }
});

const GATED_BUTTONS = [
  'btn-open-current-directory',
  'btn-change-directory',
  'btn-move-directory',
  'btn-open-swgsetup',
  'btn-save-mods',
  'btn-refresh-profiles',
  'btn-save-preset',
  'btn-load-preset',
  'btn-delete-preset',
  'btn-copy-profile',
  'btn-paste-profile',
  'btn-scan',
  'btn-update',
];
const GATED_INPUTS = [
  'input-fps',
  'input-fps-number',
  'input-ram',
  'input-ram-number',
  'input-zoom',
  'input-zoom-number',
  'input-save-username',
  'input-multi-instance',
];
const NEVER_GATED = [
  'btn-install-from-swg',
  'btn-check-launcher-update',
  'btn-refresh-status',
  'btn-repair',
  'btn-cancel',
  'btn-discord',
  'btn-website',
  'input-preset-name',
];

const GATING = [
  { name: 'not installed', cfg: h.DEFAULT_CONFIG, locked: true, username: true, move: false },
  { name: 'installed, username toggle off', cfg: h.INSTALLED_QUIET, locked: false, username: true, move: true },
  {
    name: 'installed, username toggle on',
    cfg: { ...h.INSTALLED_QUIET, saveUsername: true, savedUsername: 'kira' },
    locked: false,
    username: false,
    move: true,
  },
  { name: 'not installed, username toggle on', cfg: { ...h.DEFAULT_CONFIG, saveUsername: true }, locked: true, username: true, move: false },
];

for (const row of GATING) {
  test(`gating, ${row.name}`, h.T, async () => {
    const p = await h.bootWith(row.cfg);
    try {
      const gated = [...GATED_BUTTONS, ...GATED_INPUTS, 'btn-save-settings'];
      assert.deepEqual(await p.props(gated, 'disabled'), Object.fromEntries(gated.map((id) => [id, row.locked])));
      assert.deepEqual(await p.props(NEVER_GATED, 'disabled'), Object.fromEntries(NEVER_GATED.map((id) => [id, false])));
      assert.equal(await p.disabled('input-username'), row.username, '#input-username');
      await p.tab('settings');
      assert.equal(await p.shown('move-directory-group'), row.move);
    } finally {
      await p.close();
    }
  });
}

test('turning the username toggle re-applies the gating at once', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.tab('settings');
    assert.equal(await p.disabled('input-username'), true);
    await p.page.click('label:has(#input-save-username)');
    await p.flush();
    assert.equal(await p.disabled('input-username'), false);
    await p.page.click('label:has(#input-save-username)');
    await p.flush();
    assert.equal(await p.disabled('input-username'), true);
  } finally {
    await p.close();
  }
});

// The content check after a scan that flagged files: only news from the server replaces the scan's summary.
const UP_TO_DATE = { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', manifestUpdated: false };
const AFTER_FLAGGED = [
  { name: 'nothing new keeps the summary', answer: UP_TO_DATE, status: { text: 'Scan complete. 2 issue(s) found.', color: 'var(--danger)' } },
  {
    name: 'new content',
    answer: { ...UP_TO_DATE, manifestUpdated: true },
    status: { text: 'New game content available. Run a Full Scan to update.', color: 'var(--accent)' },
  },
  {
    name: 'a launcher update',
    answer: { ...UP_TO_DATE, upToDate: false, latestVersion: '0.2.0' },
    status: { text: 'Launcher update available: v0.2.0', color: 'var(--accent)' },
  },
  {
    name: 'an error',
    answer: { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', error: 'Could not reach update server: refused' },
    status: { text: 'Could not reach update server: refused', color: 'var(--danger)' },
  },
];

// Installed with a program name: the start-up checks run, and the content check waits for its answer.
function bootToContentCheck() {
  return h.bootWith(h.INSTALLED_FULL, {
    rules: {
      ...h.defaultRules(h.INSTALLED_FULL),
      check_launcher_update: { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', downloadUrl: null },
      cancel_operation: null,
    },
    hold: ['check_for_updates'],
  });
}

// The start-up scan cancelled by the player: its files were not all checked,
// so a content check that finds nothing new leaves the scan's line; Play
// keeps the state it had before the scan (green: installed, no error).
const AFTER_CANCEL = [
  { name: 'nothing new keeps "Scan cancelled."', answer: UP_TO_DATE, status: { text: 'Scan cancelled.', color: 'var(--text-dim)' } },
  {
    name: 'new content',
    answer: { ...UP_TO_DATE, manifestUpdated: true },
    status: { text: 'New game content available. Run a Full Scan to update.', color: 'var(--accent)' },
  },
];

// How the start-up scan ends before the content check, and what Play and Repair show after it.
const START_SCAN_ENDS = {
  flagged: {
    label: 'with flagged files',
    async run(p) {
      await p.emit('scan-progress', { done: true, current: 3, total: 3, file: '', flaggedCount: 2, flaggedFiles: ['a.tre', 'b.tre'] });
    },
    after: 'Play stays red, Repair offered',
    play: 'disabled error play-circle',
    repair: true,
  },
  cancelled: {
    label: 'the start-up scan cancelled',
    async run(p) {
      await p.emit('scan-progress', { done: false, current: 1, total: 8000, file: 'a.tre', flagged: true, issue: 'File is missing', flaggedCount: 1 });
      await p.click('btn-cancel');
      await p.waitCall('cancel_operation');
      await p.emit('scan-progress', { done: true, cancelled: true, current: 1, total: 8000, file: '', flaggedCount: 1 });
    },
    after: 'Play as before the scan',
    play: 'play-circle ready',
    repair: false,
  },
};
const CONTENT_CHECKS = [...AFTER_FLAGGED.map((row) => ({ ...row, scan: 'flagged' })), ...AFTER_CANCEL.map((row) => ({ ...row, scan: 'cancelled' }))];

for (const row of CONTENT_CHECKS) {
  const scanEnd = START_SCAN_ENDS[row.scan];
  test(`first load ${scanEnd.label}, content check: ${row.name}; ${scanEnd.after}`, h.T, async () => {
    const p = await bootToContentCheck();
    try {
      await p.waitCall('start_full_scan');
      await scanEnd.run(p);
      await p.waitCall('check_for_updates');
      assert.equal(await p.text('status-line'), 'Checking for updates...');
      await p.answer('check_for_updates', row.answer);
      assert.deepEqual(await p.status(), row.status);
      assert.equal(await p.classSet('btn-play'), scanEnd.play);
      assert.equal(await p.shown('btn-repair'), scanEnd.repair);
    } finally {
      await p.close();
    }
  });
}

test("nothing new keeps the scan summary until a full repair, and a cancelled scan's line while Play is red", h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), check_for_updates: UP_TO_DATE } });
  try {
    const flagged = { done: true, current: 1, total: 1, file: '', flaggedCount: 1, flaggedFiles: ['a.tre'] };
    const steps = [
      [
        'scan flags two files',
        async () => {
          await p.click('btn-scan');
          await p.emit('scan-progress', { ...flagged, current: 2, total: 2, flaggedCount: 2, flaggedFiles: ['a.tre', 'b.tre'] });
        },
        'Scan complete. 2 issue(s) found.',
      ],
      [
        "a repair that fixes one of them: the repair's line, never the scan's older count",
        async () => {
          await p.click('btn-repair');
          await p.emit('repair-progress', { done: false, current: 0, total: 2, file: 'a.tre', error: 'Failed to download a.tre: refused' });
          await p.emit('repair-progress', { done: true, current: 2, total: 2, file: '' });
        },
        '1 file(s) not repaired. Run Full Scan.',
      ],
      [
        'a full repair',
        async () => {
          await p.click('btn-repair');
          await p.emit('repair-progress', { done: true, current: 2, total: 2, file: '' });
        },
        'Up to date! Ready to play.',
      ],
      [
        'scan flags again',
        async () => {
          await p.click('btn-scan');
          await p.emit('scan-progress', flagged);
        },
        'Scan complete. 1 issue(s) found.',
      ],
      [
        'a cancelled scan leaves Play red: its line stays',
        async () => {
          await p.click('btn-scan');
          await p.emit('scan-progress', { done: true, cancelled: true, current: 0, total: 1, file: '' });
        },
        'Scan cancelled.',
      ],
    ];
    for (const [name, act, want] of steps) {
      await act();
      await p.click('btn-update');
      assert.equal(await p.text('status-line'), want, name);
    }
  } finally {
    await p.close();
  }
});
