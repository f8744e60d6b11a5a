'use strict';
// Shared controls: Play states, Cancel, the toast, the dialog, tabs, window
// buttons, corner links, the error handler, and text that must stay text.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

const SCAN_CLEAN = { done: true, current: 1, total: 1, file: '', flaggedCount: 0, flaggedFiles: [] };
const SCAN_FLAGGED = { done: true, current: 2, total: 2, file: '', flaggedCount: 1, flaggedFiles: ['a.tre'] };

test('Play button through its states', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG);
  try {
    assert.equal(await p.classSet('btn-play'), 'disabled play-circle', 'not installed: blue and disabled');
    await p.domClick('btn-play');
    assert.equal((await p.calls('launch_game')).length, 0, 'a disabled Play does nothing');
  } finally {
    await p.close();
  }
  const q = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const steps = [
      ['installed', null, 'play-circle ready'],
      ['busy scan', async () => q.click('btn-scan'), 'disabled play-circle'],
      ['scan with flagged files', async () => q.emit('scan-progress', SCAN_FLAGGED), 'disabled error play-circle'],
      ['busy again', async () => q.click('btn-scan'), 'disabled error play-circle'],
      ['clean scan', async () => q.emit('scan-progress', SCAN_CLEAN), 'play-circle ready'],
    ];
    for (const [name, act, want] of steps) {
      if (act) await act();
      assert.equal(await q.classSet('btn-play'), want, name);
    }
    // a settings save while busy may turn it green again, but it stays disabled
    await q.click('btn-scan');
    await q.tab('settings');
    await q.click('btn-save-settings');
    assert.equal(await q.classSet('btn-play'), 'disabled play-circle ready');
  } finally {
    await q.close();
  }
});

test('Play launches, and a failed launch sets the error state', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['launch_game'] });
  try {
    await p.click('btn-play');
    assert.deepEqual(await p.status(), { text: 'Launching SWG: Halvorn...', color: 'var(--accent)' });
    await p.answer('launch_game', { success: true });
    assert.deepEqual(await p.status(), { text: 'Game launched!', color: 'var(--success)' });
    assert.equal(await p.classSet('btn-play'), 'play-circle ready');

    await p.click('btn-play');
    await p.answer('launch_game', { success: false, error: 'SWGEmu.exe not found in your Client Directory.' });
    assert.deepEqual(await p.status(), { text: 'SWGEmu.exe not found in your Client Directory.', color: 'var(--danger)' });
    assert.equal(await p.classSet('btn-play'), 'disabled error play-circle');
    await p.domClick('btn-play');
    assert.equal((await p.calls('launch_game')).length, 2, 'the red Play is disabled');
  } finally {
    await p.close();
  }
});

test('Cancel: one cancel per busy period, "Cancelling..." until the end, fresh on the next', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    assert.equal(await p.shown('btn-cancel'), false);
    await p.click('btn-scan');
    assert.equal(await p.shown('btn-cancel'), true);
    assert.equal(await p.text('btn-cancel'), 'Cancel');
    await p.click('btn-cancel');
    await p.domClick('btn-cancel');
    assert.equal((await p.calls('cancel_operation')).length, 1);
    assert.equal(await p.text('btn-cancel'), 'Cancelling...');
    assert.equal(await p.disabled('btn-cancel'), true);
    await p.emit('scan-progress', { done: true, cancelled: true, current: 0, total: 5, file: '', flaggedCount: 0, flaggedFiles: [] });
    assert.equal(await p.shown('btn-cancel'), false);
    await p.click('btn-scan');
    assert.equal(await p.text('btn-cancel'), 'Cancel');
    assert.equal(await p.disabled('btn-cancel'), false);
    await p.click('btn-cancel');
    assert.equal((await p.calls('cancel_operation')).length, 2);
  } finally {
    await p.close();
  }
});

const USER_EDITS = [
  ['input-fps', (pg) => pg.locator('#input-fps').press('ArrowRight')],
  ['input-ram-number', (pg) => pg.locator('#input-ram-number').fill('4096')],
  ['input-zoom', (pg) => pg.locator('#input-zoom').press('ArrowLeft')],
  ['input-username', (pg) => pg.locator('#input-username').fill('kira')],
  ['input-save-username', (pg) => pg.click('label:has(#input-save-username)')],
  ['input-multi-instance', (pg) => pg.click('label:has(#input-multi-instance)')],
];

test('the toast rises on user edits only, and either Save hides it', h.T, async () => {
  const cfg = { ...h.INSTALLED_QUIET, fps: 90, saveUsername: true, savedUsername: 'ann' };
  const p = await h.bootWith(cfg, { rules: { ...h.defaultRules(cfg) } });
  try {
    assert.equal(await p.hasClass('unsaved-toast', 'visible'), false, 'filling the fields from the settings raises nothing');
    await p.tab('mods');
    await p.page.locator('#input-fps-number').focus();
    await p.page.locator('#input-ram').focus(); // blur resets the number box: no toast
    assert.equal(await p.hasClass('unsaved-toast', 'visible'), false, 'a blur reset raises nothing');
    for (const [id, edit] of USER_EDITS) {
      await p.tab(id.startsWith('input-fps') || id.startsWith('input-ram') || id.startsWith('input-zoom') ? 'mods' : 'settings');
      await edit(p.page);
      await p.flush();
      assert.equal(await p.hasClass('unsaved-toast', 'visible'), true, `an edit of #${id} raises the toast`);
      // the other screen's Save hides it
      const save =
        id.startsWith('input-fps') || id.startsWith('input-ram') || id.startsWith('input-zoom') ? ['settings', 'btn-save-settings'] : ['mods', 'btn-save-mods'];
      await p.tab(save[0]);
      await p.click(save[1]);
      await p.flush();
      assert.equal(await p.hasClass('unsaved-toast', 'visible'), false, `${save[1]} hides the toast`);
    }
    // the toast lets clicks through to the controls under it
    assert.equal(await p.page.evaluate(() => getComputedStyle(document.getElementById('unsaved-toast')).pointerEvents), 'none');
  } finally {
    await p.close();
  }
});

test('the dialog answers through its two buttons; a click beside it does nothing', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['change_client_directory'] });
  try {
    await p.tab('settings');
    await p.click('btn-change-directory');
    assert.equal(await p.shown('modal-overlay'), true);
    assert.equal(await p.text('modal-title'), 'Change Client Directory');
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('#modal-body strong').length), 2);
    await p.page.mouse.click(10, 640);
    await p.flush();
    assert.equal(await p.shown('modal-overlay'), true, 'an outside click does not close it');
    await p.click('modal-cancel');
    assert.equal(await p.shown('modal-overlay'), false);
    assert.equal((await p.calls('change_client_directory')).length, 0, 'Cancel answers no');
    await p.click('btn-change-directory');
    await p.click('modal-confirm');
    assert.equal(await p.shown('modal-overlay'), false);
    assert.equal((await p.calls('change_client_directory')).length, 1, 'Continue answers yes');
    await p.domClick('modal-confirm');
    assert.equal((await p.calls('change_client_directory')).length, 1, 'one answer per showing');
  } finally {
    await p.close();
  }
});

test('tabs switch pages; only Profiles reloads its list', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { get_profiles_cmd: [] } });
  try {
    const order = ['profiles', 'mods', 'settings', 'main', 'profiles'];
    for (const name of order) {
      await p.tab(name);
      const active = await p.page.evaluate(() => Array.from(document.querySelectorAll('.active')).map((e) => e.dataset.page || e.id));
      assert.deepEqual(active, [name, 'page-' + name]);
    }
    assert.equal((await p.calls('get_profiles_cmd')).length, 2);
  } finally {
    await p.close();
  }
});

test('window buttons and corner links reach the shell', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG, { rules: { ...h.defaultRules(), open_external: { success: true } } });
  try {
    for (const id of ['btn-minimize', 'btn-close', 'btn-discord', 'btn-website']) await p.click(id);
    const calls = (await p.calls()).filter((c) => ['window|minimize', 'window|close', 'open_external'].includes(c.cmd));
    assert.deepEqual(
      calls.map((c) => [c.cmd, c.args]),
      [
        ['window|minimize', {}],
        ['window|close', {}],
        ['open_external', { url: 'https://discord.gg/halvorn' }],
        ['open_external', { url: 'https://swghalvorn.com' }],
      ],
    );
  } finally {
    await p.close();
  }
});

test('an uncaught script error shows in the status line', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG);
  try {
    await p.page.evaluate(() => {
      setTimeout(() => {
        throw new Error('boom');
      }, 0);
    });
    await p.until(() => document.getElementById('status-line').textContent.startsWith('Unexpected'));
    assert.deepEqual(await p.status(), { text: 'Unexpected error: Uncaught Error: boom', color: 'var(--danger)' });
  } finally {
    await p.close();
  }
});

// One table: markup through every text sink shows as literal text and runs nothing.
const MARK = '<img src=x onerror="window.__owned=1"><b>x</b>';
test('outside text goes in as text in every sink', h.T, async () => {
  const profile = { name: 'acct/' + MARK, displayName: MARK, meta: MARK, description: MARK, username: 'a', server: 's', characterId: null };
  const cfg = { ...h.INSTALLED_QUIET, clientPath: MARK, savedUsername: MARK, saveUsername: true };
  const p = await h.bootWith(cfg, {
    rules: {
      get_config: cfg,
      get_server_status: { Vessar: { online: true, players: MARK, uptime: MARK }, 'TC-Orrin': { online: false } },
      get_presets: [MARK],
      get_profiles_cmd: [profile],
      open_client_folder: { success: false, error: MARK },
      launch_setup: { success: false, error: MARK },
      check_launcher_update: { upToDate: true, currentVersion: MARK },
      select_move_directory: MARK,
      select_install_source_directory: '/src',
      select_install_destination_directory: '/dst',
      check_install_directories: { ok: false, error: MARK },
      migrate_profile: { success: false, error: MARK },
      launch_game: { success: false, error: MARK },
    },
  });
  try {
    const expectText = async (want) => {
      const got = await p.props(Object.keys(want), 'textContent');
      assert.deepEqual(got, want);
    };
    await p.click('btn-play');
    await expectText({ 'status-line': MARK });
    await p.click('btn-scan');
    await p.emit('scan-progress', { done: false, current: 1, total: 2, file: MARK, flagged: true, issue: MARK, flaggedCount: 1 });
    await p.frame();
    await expectText({ 'detail-line': 'Scanning: ' + MARK, 'scan-details': `Issue: ${MARK} \u2014 ${MARK}` });
    await p.tab('settings');
    await p.click('btn-open-current-directory');
    await p.click('btn-open-swgsetup');
    await p.click('btn-check-launcher-update');
    await expectText({ 'client-path-message': MARK, 'settings-message': MARK, 'launcher-update-message': `Launcher is up to date (v${MARK}).` });
    await p.click('btn-move-directory');
    await p.click('modal-confirm');
    await p.click('btn-move-directory');
    await expectText({ 'status-line': `Moving files to ${MARK}...` });
    await p.tab('profiles');
    await p.page.click('.profile-item');
    await p.flush();
    await p.click('btn-copy-profile');
    await p.page.click('.preset-item');
    await p.flush();
    await expectText({
      'selected-profile-name': MARK,
      'profile-description': MARK,
      'profile-list': MARK + MARK,
      'preset-list': MARK,
      'copied-profile-name': 'acct/' + MARK,
      'vessar-players': MARK,
      'vessar-uptime': MARK,
    });
    await p.tab('profiles');
    await p.page.click('.profile-item');
    await p.flush();
    assert.equal(await p.value('input-client-path'), MARK);
    assert.equal(await p.value('input-username'), MARK);
    assert.equal(await p.value('input-move-path'), MARK);

    // the install's message box gets the error as text too
    await p.emit('move-progress', { done: true, error: 'stop', current: 0, total: 0, file: '' });
    await p.tab('settings');
    await p.click('btn-install-from-swg');
    await p.click('modal-confirm');
    await p.waitCall('dialog|message');
    const box = (await p.calls('dialog|message'))[0];
    assert.equal(box.args.message, `Cannot install here:\n\n${MARK}\n\nPlease choose folders you have read/write access to and try again.`);
    assert.equal(await p.text('status-line'), MARK);

    const r = await p.page.evaluate(() => ({
      imgs: document.querySelectorAll('img').length,
      bold: document.querySelectorAll('#app b').length,
      owned: window.__owned,
    }));
    assert.deepEqual(r, { imgs: 1, bold: 0, owned: undefined });
  } finally {
    await p.close();
  }
});
