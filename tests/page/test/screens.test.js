'use strict';
// Home, Settings and Mods: settings into the fields, sliders, saves, update
// checks and galaxy status.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

const SLIDERS = ['input-fps', 'input-fps-number', 'input-ram', 'input-ram-number', 'input-zoom', 'input-zoom-number'];

const LOADED_VALUES = [
  ['defaults for zero', { fps: 0, ramMb: 0, cameraZoom: 0 }, ['60', '60', '2048', '2048', '64', '64']],
  ['defaults for missing', { fps: undefined, ramMb: undefined, cameraZoom: undefined }, ['60', '60', '2048', '2048', '64', '64']],
  ['above the maximum', { fps: 500, ramMb: 100000, cameraZoom: 999 }, ['240', '240', '8192', '8192', '256', '256']],
  ['below the minimum', { fps: 1, ramMb: 100, cameraZoom: 2 }, ['20', '20', '512', '512', '8', '8']],
  ['off the step, ties go up', { fps: 33, ramMb: 768, cameraZoom: 12 }, ['35', '35', '1024', '1024', '16', '16']],
];

test('settings fill the sliders and number boxes with allowed values', h.T, async () => {
  // Each row's record arrives through a settings reload (a change of client folder).
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), change_client_directory: { success: true } } });
  try {
    await p.tab('settings');
    for (const [name, values, want] of LOADED_VALUES) {
      const cfg = { ...h.INSTALLED_QUIET, ...values };
      for (const k of Object.keys(values)) if (values[k] === undefined) delete cfg[k];
      await p.rule('get_config', cfg);
      await p.click('btn-change-directory');
      await p.click('modal-confirm');
      assert.equal(await p.text('client-path-message'), 'Client directory updated.');
      assert.deepEqual(Object.values(await p.props(SLIDERS, 'value')), want, name);
      await p.page.evaluate(() => {
        document.getElementById('client-path-message').textContent = '';
      });
    }
  } finally {
    await p.close();
  }
});

const TYPED = [
  // [number box, typed, slider while typing, box after blur]
  ['input-fps-number', '33', '35', '35'],
  ['input-fps-number', '45.7', '45', '45'],
  ['input-ram-number', '768', '1024', '1024'],
  ['input-zoom-number', '3', '8', '8'],
  ['input-zoom-number', '9999', '256', '256'],
  ['input-fps-number', '', '60', '60'],
];

test('typing into a number box moves its slider; blur shows the slider value', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.tab('mods');
    for (const [box, typed, slider, after] of TYPED) {
      const sliderId = box.replace('-number', '');
      await p.page.evaluate(
        ([s]) => {
          const el = document.getElementById(s);
          el.value = el.defaultValue;
        },
        [sliderId],
      );
      await p.page.locator('#' + box).fill(typed);
      await p.flush();
      assert.equal(await p.value(sliderId), slider, `${box} <- "${typed}"`);
      assert.equal(await p.value(box), typed, 'the box keeps what was typed');
      await p.page.locator('#btn-save-mods').focus();
      await p.flush();
      assert.equal(await p.value(box), after);
    }
    await p.page.locator('#input-ram').focus();
    await p.page.keyboard.press('ArrowRight');
    await p.flush();
    assert.equal(await p.value('input-ram-number'), '1536', 'the slider drives its box');
  } finally {
    await p.close();
  }
});

test('tick rows: 45, 16 with every second one major, 32', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG);
  try {
    const rows = await p.page.evaluate(() =>
      ['fps-ticks', 'ram-ticks', 'zoom-ticks'].map((id) => {
        const ticks = Array.from(document.getElementById(id).children);
        return [ticks.length, ticks.map((t, i) => (t.classList.contains('tick-major') ? i + 1 : 0)).filter(Boolean)];
      }),
    );
    assert.deepEqual(rows, [
      [45, []],
      [16, [2, 4, 6, 8, 10, 12, 14, 16]],
      [32, []],
    ]);
  } finally {
    await p.close();
  }
});

test('Settings Save writes its five fields over the record the file holds now', h.T, async () => {
  const loaded = { ...h.INSTALLED_QUIET, clientExeName: '', saveUsername: true, savedUsername: 'ann', manifestVersion: '7' };
  const p = await h.bootWith(loaded, { rules: { ...h.defaultRules(loaded) }, clock: true });
  try {
    // the file changed meanwhile: newer folder, fps and version; Save keeps its own folder and name
    const newer = { ...loaded, clientPath: '/elsewhere', clientExeName: 'SWGClient.exe', fps: 120, manifestVersion: '8', extraKey: 1 };
    await p.rule('get_config', newer);
    await p.tab('settings');
    await p.page.locator('#input-username').fill('kira');
    await p.page.click('label:has(#input-multi-instance)');
    await p.click('btn-save-settings');
    let sent = (await p.calls('save_config')).at(-1).args.cfg;
    assert.deepEqual(sent, { ...newer, clientPath: '/games/halvorn', clientExeName: '', saveUsername: true, savedUsername: 'kira', multiInstance: true });
    assert.deepEqual([await p.text('settings-message'), await p.classes('settings-message')], ['Settings saved.', 'inline-message success']);

    await p.page.click('label:has(#input-save-username)');
    await p.click('btn-save-settings');
    sent = (await p.calls('save_config')).at(-1).args.cfg;
    assert.equal(sent.saveUsername, false);
    assert.equal(sent.savedUsername, '', 'the name is cleared when the toggle is off');

    await p.page.clock.runFor(2499);
    assert.equal(await p.text('settings-message'), 'Settings saved.');
    await p.page.clock.runFor(2);
    assert.deepEqual([await p.text('settings-message'), await p.classes('settings-message')], ['', 'play-message']);
  } finally {
    await p.close();
  }
});

test('a save the back end answers false shows an error, never "Settings saved."', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.rule('save_config', false);
    for (const [tab, button, line] of [
      ['settings', 'btn-save-settings', 'settings-message'],
      ['mods', 'btn-save-mods', 'mods-message'],
    ]) {
      await p.tab(tab);
      await p.domClick(button);
      assert.deepEqual([await p.text(line), await p.classes(line)], ['Settings could not be saved.', 'inline-message error'], button);
    }
  } finally {
    await p.close();
  }
});

test('Mods Save stores the sliders, not the number boxes', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.tab('mods');
    await p.page.locator('#input-fps-number').fill('33'); // slider 35, box 33, still focused
    await p.page.evaluate(() => {
      document.getElementById('input-zoom').value = '128';
    });
    await p.domClick('btn-save-mods');
    const sent = (await p.calls('save_config')).at(-1).args.cfg;
    assert.deepEqual([sent.fps, sent.ramMb, sent.cameraZoom], [35, 2048, 128]);
    assert.deepEqual({ ...sent, fps: 60, cameraZoom: 64 }, h.INSTALLED_QUIET, 'other fields go back as read');
    assert.equal(await p.text('mods-message'), 'Settings saved.');
  } finally {
    await p.close();
  }
});

const ACTIONS = [
  [
    'open folder fails',
    'btn-open-current-directory',
    'open_client_folder',
    { success: false, error: 'Client folder not set or does not exist.' },
    'client-path-message',
    ['Client folder not set or does not exist.', 'inline-message error'],
  ],
  ['open folder succeeds', 'btn-open-current-directory', 'open_client_folder', { success: true }, 'client-path-message', ['', 'play-message']],
  ['setup starts', 'btn-open-swgsetup', 'launch_setup', { success: true }, 'settings-message', ['SWG Settings launched.', 'inline-message success']],
  [
    'setup fails',
    'btn-open-swgsetup',
    'launch_setup',
    { success: false, error: 'SWGEmu_Setup.exe not found in your client folder.' },
    'settings-message',
    ['SWGEmu_Setup.exe not found in your client folder.', 'inline-message error'],
  ],
];

test('folder and settings-program buttons show their answers', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.tab('settings');
    for (const [name, btn, cmd, answer, line, want] of ACTIONS) {
      await p.rule(cmd, answer);
      await p.click(btn);
      assert.deepEqual([await p.text(line), await p.classes(line)], want, name);
    }
  } finally {
    await p.close();
  }
});

test('Change: picker closed, refused folder, accepted folder', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['change_client_directory'] });
  try {
    await p.tab('settings');
    const change = async (answer) => {
      await p.click('btn-change-directory');
      await p.click('modal-confirm');
      await p.answer('change_client_directory', answer);
    };
    await change(null);
    assert.equal(await p.text('client-path-message'), '');
    await change({ success: false, error: 'Selected folder does not exist.' });
    assert.deepEqual(
      [await p.text('client-path-message'), await p.classes('client-path-message')],
      ['Selected folder does not exist.', 'inline-message error'],
    );
    assert.equal(await p.classSet('btn-play'), 'play-circle ready', 'a refused folder leaves Play alone');

    await p.rule('get_config', { ...h.INSTALLED_QUIET, clientPath: '/new/place' });
    await change({ success: true, clientPath: '/ignored', clientExeName: 'x.exe' });
    assert.equal(await p.value('input-client-path'), '/new/place', 'taken from the reloaded settings');
    assert.deepEqual([await p.text('client-path-message'), await p.classes('client-path-message')], ['Client directory updated.', 'inline-message success']);
    assert.deepEqual(await p.status(), { text: 'Client directory changed. Please run a Full Scan to verify.', color: 'var(--accent)' });
    assert.equal(await p.classSet('btn-play'), 'disabled error play-circle');
  } finally {
    await p.close();
  }
});

const CONTENT_CHECK = [
  [
    'error wins over up to date',
    { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', error: 'Could not reach update server: refused' },
    ['Could not reach update server: refused', 'var(--danger)'],
  ],
  [
    'new content',
    { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.1.0', manifestUpdated: true },
    ['New game content available. Run a Full Scan to update.', 'var(--accent)'],
  ],
  [
    'newer launcher',
    { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.2.0', manifestUpdated: false },
    ['Launcher update available: v0.2.0', 'var(--accent)'],
  ],
  ['up to date', { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', manifestUpdated: false }, ['Up to date! Ready to play.', 'var(--success)']],
];

test('content update check: busy while pending, bar, and the answer table', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['check_for_updates'] });
  try {
    for (const [name, answer, want] of CONTENT_CHECK) {
      await p.page.evaluate(() => {
        document.getElementById('status-line').style.color = 'var(--success)';
      });
      await p.click('btn-update');
      assert.deepEqual(await p.status(), { text: 'Checking for updates...', color: 'var(--success)' }, 'colour left as it was');
      assert.deepEqual([await p.text('update-percent'), await p.shown('btn-cancel')], ['0%', true]);
      await p.answer('check_for_updates', answer);
      const s = await p.status();
      assert.deepEqual([s.text, s.color], want, name);
      assert.deepEqual([await p.text('update-percent'), await p.shown('btn-cancel')], ['100%', false]);
    }
  } finally {
    await p.close();
  }
});

const LAUNCHER_CHECK = [
  [
    'unreachable',
    { upToDate: true, currentVersion: '0.1.0', latestVersion: '0.1.0', error: 'Could not reach update server: x' },
    'Could not reach update server: x',
    'inline-message error',
    null,
  ],
  ['unreadable record', { upToDate: true, currentVersion: '0.1.0' }, 'Launcher is up to date (v0.1.0).', 'inline-message success', null],
  [
    'update with a link',
    { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.3.0', downloadUrl: 'https://swghalvorn.com/get' },
    'Update available: v0.3.0 - Download',
    'inline-message',
    'https://swghalvorn.com/get',
  ],
  [
    'update without a link',
    { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.3.0', downloadUrl: null },
    'Update available: v0.3.0 - Download',
    'inline-message',
    null,
  ],
  [
    'update with an empty link',
    { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.3.0', downloadUrl: '' },
    'Update available: v0.3.0 - Download',
    'inline-message',
    null,
  ],
  [
    'update with a non-text link',
    { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.3.0', downloadUrl: { href: 'x' } },
    'Update available: v0.3.0 - Download',
    'inline-message',
    null,
  ],
];

test('launcher update check and its Download link', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG, {
    hold: ['check_launcher_update'],
    rules: { ...h.defaultRules(), open_external: { success: false, error: 'URL not allowed.' } },
  });
  try {
    await p.tab('settings');
    for (const [name, answer, text, cls, opened] of LAUNCHER_CHECK) {
      await p.click('btn-check-launcher-update');
      assert.deepEqual(
        [await p.text('launcher-update-message'), await p.classes('launcher-update-message')],
        ['Checking for launcher updates...', 'inline-message'],
      );
      await p.answer('check_launcher_update', answer);
      assert.deepEqual([await p.text('launcher-update-message'), await p.classes('launcher-update-message')], [text, cls], name);
      assert.equal(await p.shown('btn-cancel'), false, 'the launcher check is not a busy period');
      const before = (await p.calls('open_external')).length;
      const link = await p.page.$('#launcher-update-message a');
      if (link) {
        assert.equal(await link.getAttribute('href'), null, 'the link has no address of its own');
        await link.click();
        await p.flush();
        assert.equal(p.page.url(), 'http://halvorn.test/index.html', 'the view did not navigate');
      }
      const after = await p.calls('open_external');
      assert.deepEqual(
        after.slice(before).map((c) => c.args.url),
        opened ? [opened] : [],
        name,
      );
    }
  } finally {
    await p.close();
  }
});

const GALAXY = [
  ['missing entry', undefined, ['status-dot', '--', '--', '--']],
  ['online with numbers', { online: true, players: 42, uptime: '5h 3m' }, ['status-dot online', 'Online', '42', '5h 3m']],
  ['online with text players, no uptime', { online: true, players: '?', uptime: null }, ['status-dot online', 'Online', '?', '--']],
  ['online, null players, empty uptime', { online: true, players: null, uptime: '' }, ['status-dot online', 'Online', '', '--']],
  ['offline whatever else', { online: false, players: 9, uptime: '1h' }, ['status-dot offline', 'Offline', '0', '--']],
];

test('galaxy panel rows, refreshed at once, every 60 s and on Refresh', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG, { hold: ['get_server_status'], clock: true });
  try {
    for (const [name, entry, want] of GALAXY) {
      const answer =
        entry === undefined ? { Vessar: { online: true, players: 1, uptime: 'x' } } : { Vessar: { online: true, players: 1, uptime: 'x' }, 'TC-Orrin': entry };
      await p.answer('get_server_status', answer);
      const got = await p.props(['tcorrin-dot', 'tcorrin-status', 'tcorrin-players', 'tcorrin-uptime'], 'className');
      const texts = await p.props(['tcorrin-status', 'tcorrin-players', 'tcorrin-uptime'], 'textContent');
      assert.deepEqual([got['tcorrin-dot'], ...Object.values(texts)], want, name);
      assert.deepEqual([await p.classes('vessar-dot'), await p.text('vessar-players')], ['status-dot online', '1']);
      await p.click('btn-refresh-status');
    }
    const before = (await p.calls('get_server_status')).length;
    await p.page.clock.runFor(60000);
    await p.flush();
    assert.equal((await p.calls('get_server_status')).length, before + 1, 'one more request after 60 s');
    await p.page.clock.runFor(120000);
    await p.flush();
    assert.equal((await p.calls('get_server_status')).length, before + 3);
  } finally {
    await p.close();
  }
});
