'use strict';
// Moving the client folder and installing from an existing installation.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { expectState, bar, pickMoveTarget, startInstall, h } = require('./ops');

after(h.closeBrowser);

test('Move row: Open asks, picks and turns into Move; a closed dialog or picker changes nothing', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['select_move_directory'] });
  try {
    await p.tab('settings');
    await p.click('btn-move-directory');
    assert.equal(await p.text('modal-title'), 'Move Client Directory');
    await p.click('modal-cancel');
    assert.equal((await p.calls('select_move_directory')).length, 0);
    for (const closed of [null, '']) {
      await p.click('btn-move-directory');
      await p.click('modal-confirm');
      await p.answer('select_move_directory', closed);
      await expectState(p, { moveRow: ['', 'Open', ''] });
    }
    await p.click('btn-move-directory');
    await p.click('modal-confirm');
    await p.answer('select_move_directory', '/mnt/big/halvorn');
    await expectState(p, { moveRow: ['/mnt/big/halvorn', 'Move', 'Click Move to relocate your client to this folder.'] });
    assert.equal(await p.classes('move-path-message'), 'play-message');
  } finally {
    await p.close();
  }
});

const moving = (current, total, name, fileProgress) => ({ done: false, current, total, file: name, fileProgress });

const MOVE_ENDS = [
  {
    name: 'complete',
    payloads: [
      moving(0, 2, 'a.cfg', 0),
      moving(0, 2, 'a.cfg', 100),
      moving(1, 2, 'b.exe', 100),
      { done: true, current: 2, total: 2, file: '', clientPath: '/x', clientExeName: 'y' },
    ],
    want: {
      status: ['Move complete. Please run a Full Scan to verify.', 'var(--accent)'],
      busy: false,
      play: 'disabled error',
      top: bar(100),
      bottom: bar(100),
      detail: '',
      moveRow: ['', 'Open', ''],
    },
    reloads: true,
  },
  {
    name: 'a file failed: shown, still busy, then the final error',
    payloads: [
      moving(0, 2, 'a.cfg', 0),
      { done: false, current: 0, total: 2, file: 'a.cfg', error: 'Failed to move a.cfg: No space left on device (os error 28)' },
    ],
    want: { status: ['Failed to move a.cfg: No space left on device (os error 28)', 'var(--danger)'], busy: true },
    then: [{ done: true, current: 2, total: 2, file: '', error: '1 file(s) could not be moved; the client folder was left where it was.' }],
    final: {
      status: ['1 file(s) could not be moved; the client folder was left where it was.', 'var(--danger)'],
      busy: false,
      play: 'ready',
      moveRow: ['/mnt/new', 'Move', 'Click Move to relocate your client to this folder.'],
    },
  },
  {
    name: 'cancelled',
    payloads: [moving(0, 4, 'a.cfg', 50), { done: true, cancelled: true, current: 1, total: 4, file: '' }],
    want: {
      status: ['Move cancelled.', 'var(--text-dim)'],
      busy: false,
      play: 'ready',
      detail: 'Moving: a.cfg (50%)',
      moveRow: ['/mnt/new', 'Move', 'Click Move to relocate your client to this folder.'],
    },
  },
];

for (const row of MOVE_ENDS) {
  test(`move ends: ${row.name}`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      await pickMoveTarget(p, '/mnt/new');
      await p.click('btn-move-directory');
      await expectState(p, { status: ['Moving files to /mnt/new...', 'var(--accent)'], busy: true, top: bar(0), bottom: bar(0) });
      assert.deepEqual((await p.waitCall('start_move_directory')).args, { newDir: '/mnt/new' });
      const configReads = (await p.calls('get_config')).length;
      await p.emitAll('move-progress', row.payloads);
      await expectState(p, row.want);
      if (row.then) {
        await p.emitAll('move-progress', row.then);
        await expectState(p, row.final);
      }
      assert.equal((await p.calls('get_config')).length, configReads + (row.reloads ? 1 : 0), 'settings reloaded only on completion');
    } finally {
      await p.close();
    }
  });
}

test('move progress: overall and file bars; an empty folder counts as done; Move again after a cancel skips dialog and picker', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await pickMoveTarget(p, '/mnt/new');
    await p.click('btn-move-directory');
    await p.emit('move-progress', moving(1, 4, 'c.dat', 50));
    await expectState(p, { top: bar(38), bottom: bar(50), status: ['Moving files... [2/4]', 'var(--accent)'], detail: 'Moving: c.dat (50%)' });
    await p.emit('move-progress', moving(0, 0, 'x', 0));
    await expectState(p, { top: bar(100) });
    await p.emit('move-progress', { done: true, cancelled: true, current: 0, total: 0, file: '' });
    const dialogs = (await p.calls('select_move_directory')).length;
    await p.click('btn-move-directory');
    assert.equal(await p.shown('modal-overlay'), false);
    assert.equal((await p.calls('select_move_directory')).length, dialogs);
    assert.equal((await p.calls('start_move_directory')).length, 2);
  } finally {
    await p.close();
  }
});

const phase = (name, fields) => ({ done: false, phase: name, ...fields });

const INSTALL_PHASES = [
  [
    phase('prescanning', { current: 3, total: 8, file: 'a.toc', toCopy: 2 }),
    { top: bar(38), bottom: bar(0), status: ['Scanning destination... (2 file(s) to copy)', 'var(--accent)'], detail: 'Checking: a.toc [3/8]' },
  ],
  [
    phase('copying', { current: 1, total: 4, file: 'b.tre', fileProgress: 50 }),
    { top: bar(38), bottom: bar(50), status: ['Copying files... [2/4]', 'var(--accent)'], detail: 'Copying: b.tre (50%)' },
  ],
  [phase('copying', { current: 0, total: 0, file: '', fileProgress: 0 }), { top: bar(100), bottom: bar(0) }],
  [
    phase('scanning', { current: 5, total: 10, file: 'c/d.tre', toPatch: 1 }),
    { top: bar(50), bottom: bar(0), status: ['Checking files... (1 need patching)', 'var(--accent)'], detail: 'Scanning: c/d.tre [5/10]' },
  ],
  [
    phase('patching', { current: 0, total: 2, file: 'c/d.tre', fileProgress: 20 }),
    { top: bar(10), bottom: bar(20), status: ['Patching files... [1/2]', 'var(--accent)'], detail: 'Patching: c/d.tre (20%)' },
  ],
  [
    phase('exe', { current: 0, total: 1, file: 'SWGEmu.exe', fileProgress: 75 }),
    { top: bar(100), bottom: bar(75), status: ['Downloading SWGEmu.exe...', 'var(--accent)'], detail: 'SWGEmu.exe (75%)' },
  ],
  [
    phase('unheard-of', { current: 9, total: 9, file: 'zzz' }),
    { top: bar(100), bottom: bar(75), status: ['Downloading SWGEmu.exe...', 'var(--accent)'], detail: 'SWGEmu.exe (75%)' },
  ],
];

test('install phases drive the bars, status and detail line', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG);
  try {
    await startInstall(p);
    assert.deepEqual((await p.calls('start_install_from_swg'))[0].args, { sourceDir: '/old/swg', destDir: '/games/new' });
    await expectState(p, { status: ['Scanning destination folder...', 'var(--accent)'], busy: true, top: bar(0), bottom: bar(0) });
    for (const [payload, want] of INSTALL_PHASES) {
      await p.emit('install-progress', payload);
      await expectState(p, { ...want, busy: true }, payload.phase);
    }
  } finally {
    await p.close();
  }
});

const INSTALLED_NOW = { ...h.INSTALLED_FULL, clientPath: '/games/new' };
const INSTALL_ENDS = [
  {
    name: 'complete with patched files',
    payloads: [{ done: true, phase: 'done', current: 3, total: 3, patchedCount: 3, file: '', clientPath: '/games/new', clientExeName: 'SWGEmu.exe' }],
    want: {
      status: ['Install complete. Patched 3 file(s).', 'var(--success)'],
      busy: false,
      play: 'ready',
      top: bar(100),
      bottom: bar(100),
      update: 'enabled',
      detail: '',
    },
    unlocked: true,
  },
  {
    name: 'complete, nothing to patch',
    payloads: [{ done: true, phase: 'done', current: 0, total: 0, patchedCount: 0, file: '' }],
    want: { status: ['Install complete. Everything already matched.', 'var(--success)'], busy: false, play: 'ready' },
    unlocked: true,
  },
  {
    name: 'complete but a file failed: not green',
    payloads: [
      phase('patching', { current: 0, total: 2, file: 'x.tre', fileProgress: 0 }),
      { done: false, phase: 'patching', current: 0, total: 2, file: 'x.tre', error: 'Failed to download x.tre: refused' },
      { done: true, phase: 'done', current: 2, total: 2, patchedCount: 1, notInstalledCount: 1, clientExeFailed: false, file: '' },
    ],
    want: { status: ['1 file(s) not installed. Run Full Scan.', 'var(--danger)'], busy: false, play: 'disabled error', bottom: bar(100) },
    unlocked: true,
  },
  {
    name: 'a file whose copy and then download failed counts once',
    payloads: [
      { done: false, phase: 'copying', current: 0, total: 1, file: 'x.tre', error: 'Failed to copy x.tre: No space left on device (os error 28)' },
      { done: false, phase: 'patching', current: 0, total: 1, file: 'x.tre', error: 'Failed to download x.tre: No space left on device (os error 28)' },
      { done: true, phase: 'done', current: 1, total: 1, patchedCount: 0, notInstalledCount: 1, clientExeFailed: false, file: '' },
    ],
    want: { status: ['1 file(s) not installed. Run Full Scan.', 'var(--danger)'], busy: false, play: 'disabled error' },
    unlocked: true,
  },
  {
    name: 'files not installed for want of room: the full disk is named after the advice',
    payloads: [
      { done: false, phase: 'copying', current: 0, total: 1, file: 'x.tre', error: 'Failed to copy x.tre: No space left on device (os error 28)' },
      { done: false, phase: 'patching', current: 0, total: 1, file: 'x.tre', error: 'Failed to download x.tre: No space left on device (os error 28)' },
      { done: true, phase: 'done', current: 1, total: 1, patchedCount: 0, notInstalledCount: 1, clientExeFailed: false, diskFull: true, file: '' },
    ],
    want: { status: ['1 file(s) not installed. Run Full Scan. The disk is full.', 'var(--danger)'], busy: false, play: 'disabled error' },
    unlocked: true,
  },
  {
    name: 'the client program too failed for want of room',
    payloads: [
      { done: false, phase: 'exe', current: 0, total: 1, file: 'SWGEmu.exe', error: 'Failed to download SWGEmu.exe: Not enough free space for SWGEmu.exe' },
      { done: true, phase: 'done', current: 0, total: 0, patchedCount: 0, notInstalledCount: 1, clientExeFailed: true, diskFull: true, file: '' },
    ],
    want: {
      status: ['1 file(s) not installed. Run Install from SWG again. The disk is full.', 'var(--danger)'],
      busy: false,
      play: 'disabled error',
    },
    unlocked: true,
  },
  {
    name: 'a failed copy that the download then brought is no failure',
    payloads: [
      { done: false, phase: 'copying', current: 0, total: 1, file: 'x.tre', error: 'Failed to copy x.tre: gone' },
      { done: true, phase: 'done', current: 1, total: 1, patchedCount: 1, notInstalledCount: 0, clientExeFailed: false, file: '' },
    ],
    want: { status: ['Install complete. Patched 1 file(s).', 'var(--success)'], busy: false, play: 'ready' },
    unlocked: true,
  },
  {
    name: 'the client program failed: the advice is the install, not a scan',
    payloads: [
      {
        done: false,
        phase: 'exe',
        current: 0,
        total: 1,
        file: 'SWGEmu.exe',
        error: 'Failed to download SWGEmu.exe: response body ended after 100 of 30000 bytes',
      },
      { done: true, phase: 'done', current: 0, total: 0, patchedCount: 0, notInstalledCount: 1, clientExeFailed: true, file: '' },
    ],
    want: { status: ['1 file(s) not installed. Run Install from SWG again.', 'var(--danger)'], busy: false, play: 'disabled error' },
    unlocked: true,
  },
  {
    name: 'source folder missing',
    payloads: [{ done: true, current: 0, total: 0, file: '', error: 'Source folder does not exist.' }],
    want: { status: ['Source folder does not exist.', 'var(--danger)'], busy: false, play: 'disabled' },
    unlocked: false,
  },
  {
    name: 'cancelled',
    payloads: [
      phase('copying', { current: 0, total: 3, file: 'a', fileProgress: 5 }),
      { done: true, cancelled: true, phase: 'copying', current: 0, total: 3, file: '' },
    ],
    want: { status: ['Install cancelled.', 'var(--text-dim)'], busy: false, detail: '', play: 'disabled' },
    unlocked: false,
  },
];

for (const row of INSTALL_ENDS) {
  test(`install ends: ${row.name}`, h.T, async () => {
    const p = await h.bootWith(h.DEFAULT_CONFIG);
    try {
      await startInstall(p);
      if (row.unlocked) await p.rule('get_config', INSTALLED_NOW);
      const reads = (await p.calls('get_config')).length;
      await p.emitAll('install-progress', row.payloads);
      await expectState(p, row.want);
      assert.equal((await p.calls('get_config')).length, reads + (row.unlocked ? 1 : 0));
      assert.equal(await p.disabled('btn-scan'), !row.unlocked, 'gating follows the reloaded settings');
      assert.equal(await p.value('input-client-path'), row.unlocked ? '/games/new' : '');
    } finally {
      await p.close();
    }
  });
}

test('install: a refused folder shows the box and the error and starts nothing; closed pickers stop quietly', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG, { hold: ['select_install_source_directory', 'select_install_destination_directory'] });
  try {
    await p.tab('settings');
    const begin = async () => {
      await p.click('btn-install-from-swg');
      await p.click('modal-confirm');
    };
    await begin();
    await p.answer('select_install_source_directory', null);
    await begin();
    await p.answer('select_install_source_directory', '/old');
    await p.answer('select_install_destination_directory', '');
    assert.equal((await p.calls('check_install_directories')).length, 0, 'a closed picker stops before the check');

    await p.rule('check_install_directories', { ok: false, error: 'Destination: "/root/x" is not valid.' });
    await begin();
    await p.answer('select_install_source_directory', '/old');
    await p.answer('select_install_destination_directory', '/root/x');
    await p.waitCall('dialog|message');
    assert.deepEqual((await p.calls('check_install_directories'))[0].args, { sourceDir: '/old', destDir: '/root/x' });
    assert.deepEqual((await p.calls('dialog|message'))[0].args, {
      message: 'Cannot install here:\n\nDestination: "/root/x" is not valid.\n\nPlease choose folders you have read/write access to and try again.',
    });
    await expectState(p, { status: ['Destination: "/root/x" is not valid.', 'var(--danger)'], busy: false });
    assert.equal((await p.calls('start_install_from_swg')).length, 0);
    assert.equal((await p.calls('event|listen')).length, 0);
  } finally {
    await p.close();
  }
});
