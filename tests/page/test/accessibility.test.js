'use strict';
// What assistive technology gets of the page, read from Chromium's
// accessibility tree: every control's name, the roles and states of the status
// line, the progress bars, the tabs and Play; the status line's whole text
// where the line cuts it; where the focus goes when the page hides or disables
// the control that holds it; and an axe-core audit of every screen and the
// open dialog.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { flaggedScan, pickMoveTarget, startInstall, h } = require('./ops');
const { axNode } = require('./ax');

after(h.closeBrowser);

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// [screen, selector, role, name (as written in the document; the style sheet may show it in capitals), value]
const NAMED = [
  ['mods', '#input-fps', 'slider', 'Max FPS', 60],
  ['mods', '#input-fps-number', 'spinbutton', 'Max FPS', 60],
  ['mods', '#input-ram', 'slider', 'RAM Allocation (MB)', 2048],
  ['mods', '#input-ram-number', 'spinbutton', 'RAM Allocation (MB)', 2048],
  ['mods', '#input-zoom', 'slider', 'Camera Zoom (Max Distance)', 64],
  ['mods', '#input-zoom-number', 'spinbutton', 'Camera Zoom (Max Distance)', 64],
  ['settings', '#input-client-path', 'textbox', 'Client Directory', '/games/halvorn'],
  ['settings', '#input-move-path', 'textbox', 'Move Directory', ''],
  ['settings', '#input-username', 'textbox', 'Login username', ''],
  ['settings', '#input-save-username', 'switch', 'Save login username', ''],
  ['profiles', '#input-preset-name', 'textbox', 'New preset name', ''],
  ['main', '#btn-play', 'button', 'Play', ''],
  ['main', '#btn-close', 'button', 'Close', ''],
];

test('every input and button on every screen has a name of its own, the captioned ones their caption', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    for (const screen of ['main', 'profiles', 'mods', 'settings']) {
      await p.tab(screen);
      const selectors = await p.page.evaluate(() =>
        Array.from(document.querySelectorAll('input, button'))
          .filter((el) => el.getClientRects().length > 0)
          .map((el, i) => {
            el.dataset.axProbe = `${document.querySelector('.page.active').id}-${i}`;
            return `[data-ax-probe="${el.dataset.axProbe}"]`;
          }),
      );
      assert.ok(selectors.length > 8, `${screen}: the controls were found`);
      for (const selector of selectors) {
        const node = await axNode(p, selector);
        const label = `${screen} ${await p.page.evaluate((s) => document.querySelector(s).outerHTML.slice(0, 80), selector)}`;
        assert.notEqual(node.name.trim(), '', `${label} has a name`);
        assert.notEqual(node.nameFrom, 'placeholder', `${label} is not named by its placeholder`);
      }
      for (const [where, selector, role, name, value] of NAMED.filter((row) => row[0] === screen)) {
        const node = await axNode(p, selector);
        assert.deepEqual([node.role, node.name.toLowerCase(), node.value], [role, name.toLowerCase(), value], selector + ' on ' + where);
      }
    }
  } finally {
    await p.close();
  }
});

// The two bars as the tree has them, with their fills' widths and labels.
async function bars(p) {
  const out = [];
  for (const which of ['update', 'scan']) {
    const node = await axNode(p, `.progress-track:has(#${which}-progress)`);
    const shown = await p.page.evaluate(
      (w) => [document.getElementById(w + '-progress').style.width, document.getElementById(w + '-percent').textContent],
      which,
    );
    out.push({ role: node.role, name: node.name, now: node.value, min: node.props.valuemin, max: node.props.valuemax, shown });
  }
  return out;
}
const barAt = (name, now, shown = now === 0 ? ['', ''] : [now + '%', now + '%']) => ({ role: 'progressbar', name, now, min: 0, max: 100, shown });

const untilBars = (p, want, label) => p.eventually(() => bars(p), want, label);

test('the status line is a polite live region; the bars, the tabs and Play tell their state as it changes', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), get_profiles_cmd: [] } });
  try {
    const status = await axNode(p, '#status-line');
    assert.deepEqual([status.role, status.props.live, status.props.atomic], ['status', 'polite', true]);
    const play = async () => (await axNode(p, '#btn-play')).props.disabled === true;
    assert.equal(await play(), false, 'Play is ready');
    await untilBars(p, [barAt('Update check', 0), barAt('Full scan', 0)], 'at load');

    // A scan: the bottom bar follows its files; Play is disabled while busy and in its error state after.
    await p.click('btn-scan');
    await p.waitCall('start_full_scan');
    assert.equal(await play(), true, 'busy');
    await p.emit('scan-progress', { done: false, current: 3, total: 10, file: 'a.tre', flagged: false, flaggedCount: 0 });
    await untilBars(p, [barAt('Update check', 0), barAt('Full scan', 30)], 'scan at 3 of 10');
    await p.emit('scan-progress', { done: true, current: 10, total: 10, file: '', flaggedCount: 1, flaggedFiles: ['a.tre'] });
    await untilBars(p, [barAt('Update check', 0), barAt('Full scan', 100)], 'scan done');
    assert.equal(await play(), true, 'in the error state');

    // A move names both bars; a file past 100% fills its bar, which then reads full.
    await pickMoveTarget(p, '/games/new');
    await p.click('btn-move-directory');
    await p.waitCall('start_move_directory');
    await p.emit('move-progress', { done: false, current: 1, total: 4, file: 'b.tre', fileProgress: 50 });
    await untilBars(p, [barAt('Move', 38), barAt('Current file', 50)], 'move, second of four files half done');
    await p.emit('move-progress', { done: false, current: 1, total: 4, file: 'b.tre', fileProgress: 150 });
    await untilBars(p, [barAt('Move', 63), barAt('Current file', 100, ['150%', '150%'])], 'a file past its size');

    // The tabs: the one clicked is selected and shows its panel, named after it.
    for (const screen of ['profiles', 'mods', 'settings', 'main']) {
      await p.tab(screen);
      const tabs = [];
      for (const t of ['main', 'profiles', 'mods', 'settings']) {
        const node = await axNode(p, `#btn-tab-${t}`);
        tabs.push([node.role, node.name, node.props.selected === true, await p.page.getAttribute(`#btn-tab-${t}`, 'aria-controls')]);
      }
      assert.deepEqual(
        tabs,
        [
          ['tab', 'Home', screen === 'main', 'page-main'],
          ['tab', 'Profiles', screen === 'profiles', 'page-profiles'],
          ['tab', 'Mods', screen === 'mods', 'page-mods'],
          ['tab', 'Settings', screen === 'settings', 'page-settings'],
        ],
        screen,
      );
      const panel = await axNode(p, `#page-${screen}`);
      assert.deepEqual([panel.ignored, panel.role, panel.name], [false, 'tabpanel', (await axNode(p, `#btn-tab-${screen}`)).name]);
      // The tab list sits inside the navigation landmark.
      assert.equal((await axNode(p, 'nav.tabnav')).role, 'navigation');
      const list = await axNode(p, 'nav.tabnav > [role="tablist"]');
      assert.deepEqual([list.role, list.name], ['tablist', 'Screens']);
      assert.equal(await p.page.evaluate(() => document.querySelectorAll('nav.tabnav > [role="tablist"] > [role="tab"]').length), 4);
    }
  } finally {
    await p.close();
  }
});

test('Left, Right, Home and End move the focus along the tabs; Enter shows the focused one; Tab leaves the bar as before', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), get_profiles_cmd: [] } });
  try {
    await p.focusOn('#btn-tab-main');
    await p.focusWalk([
      ['ArrowRight', 'btn-tab-profiles'],
      ['ArrowRight', 'btn-tab-mods'],
      ['ArrowRight', 'btn-tab-settings'],
      ['ArrowRight', 'btn-tab-main'],
      ['ArrowLeft', 'btn-tab-settings'],
      ['Home', 'btn-tab-main'],
      ['End', 'btn-tab-settings'],
      ['ArrowLeft', 'btn-tab-mods'],
    ]);
    assert.equal(await p.hasClass('page-main', 'active'), true, 'moving the focus shows nothing else');
    assert.equal((await p.calls('get_profiles_cmd')).length, 0, 'passing Profiles reloads nothing');
    await p.press('Enter');
    assert.deepEqual([await p.hasClass('page-mods', 'active'), await p.page.getAttribute('#btn-tab-mods', 'aria-selected')], [true, 'true']);
    await p.focusOn('#btn-tab-main');
    await p.press('Tab');
    assert.equal(await p.focused(), 'btn-tab-profiles', 'every tab is still a Tab stop');
  } finally {
    await p.close();
  }
});

// What a galaxy's name reads for each answer: its whole status, less what
// its rows show only as a placeholder.
const GALAXY_NAMES = [
  { status: { online: true, players: 12, uptime: '3h' }, name: 'Vessar: Online, 12 players, uptime 3h' },
  { status: { online: true, players: 12, uptime: null }, name: 'Vessar: Online, 12 players' },
  { status: { online: true, players: null, uptime: '3h' }, name: 'Vessar: Online, uptime 3h' },
  { status: { online: false, players: 40, uptime: '9h' }, name: 'Vessar: Offline, 0 players' },
  { status: undefined, name: 'Vessar' },
];

test('at start the focus is on the status line, a tab stop after Play, and Tab reaches each galaxy, named by its whole status', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    assert.equal(await p.focused(), 'status-line', 'not on nothing');
    await p.focusOn('#btn-play');
    await p.press('Tab');
    assert.equal(await p.focused(), 'status-line', 'the status line is in the tab order');
    await p.focusOn('#btn-refresh-status');
    await p.press('Tab');
    const vessar = '.server-block:nth-of-type(2)';
    // The galaxy's tab stop is an article laid over it (a focused group is read by no Orca 43).
    assert.equal(await p.page.evaluate((s) => document.activeElement === document.querySelector(s + ' .server-stop'), vessar), true, 'Tab from Refresh');
    assert.equal(await p.ring(vessar), 'solid');
    await p.press('Tab');
    assert.equal(await p.page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'TC-Orrin: Online, 3 players, uptime 1h');
    assert.equal((await axNode(p, '#tcorrin-stop')).role, 'article');
    for (const row of GALAXY_NAMES) {
      await p.rule('get_server_status', { Vessar: row.status });
      const n = (await p.calls('get_server_status')).length;
      await p.click('btn-refresh-status');
      await p.waitCall('get_server_status', n + 1);
      await p.flush();
      // The group it enters is named by the galaxy alone: its status is not heard twice.
      assert.equal((await axNode(p, vessar)).name, 'Vessar', JSON.stringify(row.status));
      assert.equal((await axNode(p, '#vessar-stop')).name, row.name, 'the tab stop: ' + JSON.stringify(row.status));
    }
  } finally {
    await p.close();
  }
});

// How the platform layer words a client that needs wine where there is none.
const WINE_MISSING = 'Wine is not installed: No such file or directory (os error 2)';

// An install's end whose client program never came.
const EXE_FAILED = { done: true, phase: 'done', current: 0, total: 0, file: '', patchedCount: 0, notInstalledCount: 1, clientExeFailed: true };

// Play looks alike disabled and in its error state; the error state says so
// in its name, after the caption, with the line's advice.
const PLAY_STATES = [
  { name: 'not installed', config: h.DEFAULT_CONFIG, play: 'disabled play-circle', said: 'Play' },
  { name: 'ready', config: h.INSTALLED_QUIET, play: 'play-circle ready', said: 'Play' },
  {
    name: 'in its error state',
    config: h.INSTALLED_QUIET,
    async run(p) {
      await flaggedScan(p, ['a.tre']);
    },
    play: 'disabled error play-circle',
    said: 'Play, blocked by an error: run Full Scan',
  },
  {
    name: 'in its error state after a failed program download',
    config: h.INSTALLED_QUIET,
    async run(p) {
      await startInstall(p);
      await p.emit('install-progress', EXE_FAILED);
    },
    play: 'disabled error play-circle',
    said: 'Play, blocked by an error: run Install from SWG again',
  },
];

for (const row of PLAY_STATES) {
  test(`Play ${row.name} is named "${row.said}", its caption kept`, h.T, async () => {
    const p = await h.bootWith(row.config);
    try {
      if (row.run) await row.run(p);
      assert.equal(await p.classSet('btn-play'), row.play);
      assert.equal((await axNode(p, '#btn-play')).name, row.said);
      assert.equal(await p.page.textContent('#btn-play .play-circle-label'), 'Play', 'the caption shown');
    } finally {
      await p.close();
    }
  });
}

// A reader keeps the name it first read of an element, and the web view
// reports no renaming: Play is a fresh element whenever its name changes, with
// the focus elsewhere or on it, where the fresh Play takes the focus; an
// unchanged name keeps the element. Each row: what comes first, where the
// focus is, the change, Play's name after it.
const scanStarted = async (p) => {
  const n = (await p.calls('start_full_scan')).length;
  await p.click('btn-scan');
  await p.waitCall('start_full_scan', n + 1);
};
const scanEnds = (files) => async (p) => {
  await p.emit('scan-progress', { done: true, current: files.length, total: files.length, file: '', flaggedCount: files.length, flaggedFiles: files });
};
// A scan under way with Play in the error state a scan left.
async function scanningInTheErrorState(p) {
  await scanStarted(p);
  await scanEnds(['a.tre'])(p);
  await scanStarted(p);
}
const PLAY_RENEWALS = [
  {
    name: 'a failed launch pressed on Play: renewed under the focus',
    focus: 'btn-play',
    async change(p) {
      await p.press('Enter');
      await p.answer('launch_game', { success: false, error: WINE_MISSING });
    },
    said: 'Play, blocked by an error: run Full Scan',
  },
  {
    name: 'a scan that flags, the focus on the status line',
    before: scanStarted,
    focus: 'status-line',
    change: scanEnds(['a.tre']),
    said: 'Play, blocked by an error: run Full Scan',
  },
  {
    name: 'a scan that flags, the focus on Play',
    before: scanStarted,
    focus: 'btn-play',
    change: scanEnds(['a.tre']),
    said: 'Play, blocked by an error: run Full Scan',
  },
  {
    name: 'a failed program download, the focus on Play',
    before: startInstall,
    focus: 'btn-play',
    change: (p) => p.emit('install-progress', EXE_FAILED),
    said: 'Play, blocked by an error: run Install from SWG again',
  },
  {
    name: 'a clean scan after an error, the focus on Play: its caption again',
    before: scanningInTheErrorState,
    focus: 'btn-play',
    change: scanEnds([]),
    said: 'Play',
  },
  {
    name: 'a scan that flags while in the error state: the same name, the same element',
    before: scanningInTheErrorState,
    focus: 'btn-play',
    change: scanEnds(['b.tre']),
    said: 'Play, blocked by an error: run Full Scan',
    kept: true,
  },
];

for (const row of PLAY_RENEWALS) {
  test(`Play renewed: ${row.name}`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['launch_game'] });
    try {
      if (row.before) await row.before(p);
      await p.focusOn('#' + row.focus);
      await p.page.evaluate(() => (window.__play = document.getElementById('btn-play')));
      await row.change(p);
      await p.flush();
      const play = await p.page.evaluate(() => {
        const now = document.getElementById('btn-play');
        return { same: now === window.__play, left: window.__play.isConnected, count: document.querySelectorAll('#btn-play').length };
      });
      assert.deepEqual(play, row.kept ? { same: true, left: true, count: 1 } : { same: false, left: false, count: 1 });
      assert.equal((await axNode(p, '#btn-play')).name, row.said);
      assert.equal(await p.focused(), row.focus, 'the focus where it was');
      assert.equal(await p.page.textContent('#btn-play .play-circle-label'), 'Play', 'the caption shown');
    } finally {
      await p.close();
    }
  });
}

test('the fresh Play still launches, by the keyboard and by a click', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.rule('launch_game', { success: false, error: WINE_MISSING });
    await p.click('btn-play');
    await scanStarted(p);
    await scanEnds([])(p);
    assert.equal(await p.classSet('btn-play'), 'play-circle ready');
    await p.rule('launch_game', { success: true });
    await p.focusOn('#btn-play');
    await p.press('Enter');
    assert.equal((await p.calls('launch_game')).length, 2);
    await p.click('btn-play');
    assert.equal((await p.calls('launch_game')).length, 3);
    assert.equal(await p.text('status-line'), 'Game launched!');
  } finally {
    await p.close();
  }
});

// The status line's text, whether it is cut, its tooltip and its accessible
// name, once the view has drawn it.
async function statusLine(p) {
  await p.frame();
  await p.frame();
  const line = await p.page.evaluate(() => {
    const el = document.getElementById('status-line');
    return { text: el.textContent, cut: el.scrollWidth > el.clientWidth, title: el.getAttribute('title') };
  });
  return { ...line, name: (await axNode(p, '#status-line')).name };
}

test("the launcher's own status texts fit the line; a text that is cut is the line's tooltip and name", h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const whole = (text) => ({ text, cut: true, title: text, name: text });
    const fits = (text) => ({ text, cut: false, title: null, name: '' });
    // A failed launch leaves Play red; a clean scan makes it green again.
    const cleanScan = async () => {
      await p.click('btn-scan');
      await p.emit('scan-progress', { done: true, current: 0, total: 0, file: '', flaggedCount: 0, flaggedFiles: [] });
    };
    const launchFails = async (error) => {
      await p.rule('launch_game', { success: false, error });
      await p.click('btn-play');
      await p.until((t) => document.getElementById('status-line').textContent === t, error);
    };

    await launchFails(WINE_MISSING);
    assert.deepEqual(await statusLine(p), fits(WINE_MISSING));
    await cleanScan();
    const long = 'Could not start the client: ' + 'a reason that goes on and on, '.repeat(8) + 'and on (os error 5)';
    await launchFails(long);
    assert.deepEqual(await statusLine(p), whole(long));
    await cleanScan();
    assert.deepEqual(await statusLine(p), fits('Up to date! Ready to play.'), 'nothing of the cut text stays');

    // A repair whose files all failed, while Repair is still offered beside the line.
    const files = Array.from({ length: 1234 }, (_, i) => `data/file-${i}.tre`);
    await p.click('btn-scan');
    await p.emit('scan-progress', { done: true, current: 0, total: 0, file: '', flaggedCount: files.length, flaggedFiles: files });
    await p.click('btn-repair');
    await p.waitCall('start_repair');
    await p.emitBurst(
      'repair-progress',
      files.map((file, i) => ({ done: false, current: i, total: files.length, file, error: `Failed to download ${file}: gone` })),
    );
    await p.emit('repair-progress', { done: true, current: files.length, total: files.length, file: '' });
    assert.equal(await p.shown('btn-repair'), true);
    assert.deepEqual(await statusLine(p), fits('1234 file(s) not repaired. Run Full Scan.'));
    // Likewise an install whose files all failed.
    await startInstall(p);
    await p.emitBurst(
      'install-progress',
      files.map((file, i) => ({ done: false, phase: 'copying', current: i, total: files.length, file, error: `Failed to copy ${file}: gone` })),
    );
    await p.emit('install-progress', {
      done: true,
      phase: 'done',
      current: files.length,
      total: files.length,
      file: '',
      patchedCount: 0,
      notInstalledCount: files.length,
      clientExeFailed: false,
    });
    assert.equal(await p.shown('btn-repair'), true);
    assert.deepEqual(await statusLine(p), fits('1234 file(s) not installed. Run Full Scan.'));

    // A scan's error is shown while Cancel still narrows the line, which
    // widens once the busy state ends in the same task: what counts is the
    // line as the view then draws it. A text that fits only the wide line:
    await cleanScan();
    const idleWidth = await p.page.evaluate(() => document.getElementById('status-line').clientWidth);
    const error = await p.page.evaluate((idle) => {
      const probe = document.createElement('span');
      probe.style.font = getComputedStyle(document.getElementById('status-line')).font;
      probe.style.whiteSpace = 'nowrap';
      document.body.appendChild(probe);
      let text = 'Manifest parse error: unexpected';
      while (((probe.textContent = text + ' x'), probe.getBoundingClientRect().width < idle - 4)) text += ' x';
      probe.remove();
      return text;
    }, idleWidth);
    await p.click('btn-scan');
    const busyWidth = await p.page.evaluate(() => document.getElementById('status-line').clientWidth);
    assert.ok(busyWidth < idleWidth - 40, `Cancel narrows the line (${busyWidth} of ${idleWidth} px)`);
    const failed = { done: true, current: 0, total: 0, file: '', flaggedCount: 0, error };
    await p.emit('scan-progress', failed);
    assert.equal(await p.shown('btn-cancel'), false);
    assert.deepEqual(await statusLine(p), fits(error));
    // The same when the scan starts and fails before the view has drawn the narrow line at all.
    await p.page.evaluate(async (payload) => {
      document.getElementById('btn-scan').click();
      while (window.__native.listenerCount('scan-progress') === 0) await Promise.resolve();
      window.__native.emit('scan-progress', payload);
    }, failed);
    assert.deepEqual(await statusLine(p), fits(error));

    // The line's width changes with no new text: measured again.
    await p.page.setViewportSize({ width: 900, height: 650 });
    assert.deepEqual(await statusLine(p), whole(error));
    await p.page.setViewportSize({ width: 1000, height: 650 });
    assert.deepEqual(await statusLine(p), fits(error));
  } finally {
    await p.close();
  }
});

const cleanScanEnd = { done: true, current: 1, total: 1, file: '', flaggedCount: 0, flaggedFiles: [] };

// A scan started, and the focus put on one of the bottom bar's buttons.
async function scanWithFocusOn(p, selector) {
  await p.click('btn-scan');
  await p.waitCall('start_full_scan');
  await p.focusOn(selector);
}

// Cancel pressed with the keyboard during a scan: the disabled button gives the focus to the status line.
async function cancelByKey(p) {
  await scanWithFocusOn(p, '#btn-cancel');
  await p.press('Enter');
  assert.equal(await p.text('btn-cancel'), 'Cancelling...');
  await p.until(() => document.activeElement.id === 'status-line');
}

// Each case leaves the focus on a control that the page then hides or
// disables: the focus falls to the status line and stays there once the page
// has settled, whatever Play shows by then; Tab goes on from there to Full
// Scan, the first of the bar's buttons still shown.
const FOCUS_CASES = [
  {
    name: 'Cancel holds the focus as a scan ends clean: it is hidden, and Play turning ready does not take the focus',
    async run(p) {
      await scanWithFocusOn(p, '#btn-cancel');
      await p.emit('scan-progress', cleanScanEnd);
    },
  },
  {
    name: 'Cancel holds the focus as a scan ends with flagged files: hidden, and Full Scan does not take the focus',
    async run(p) {
      await scanWithFocusOn(p, '#btn-cancel');
      await p.emit('scan-progress', { done: true, current: 1, total: 1, file: '', flaggedCount: 1, flaggedFiles: ['a.tre'] });
    },
  },
  {
    name: 'Enter on Cancel disables it: the status line holds the focus while the scan ends and after',
    async run(p) {
      await cancelByKey(p);
      await p.emit('scan-progress', { done: true, cancelled: true, current: 1, total: 4, file: '', flaggedCount: 0 });
    },
  },
  {
    name: 'Enter on Cancel during a scan that ends in an error: the status line holds the focus after the end',
    async run(p) {
      await cancelByKey(p);
      await p.emit('scan-progress', { done: true, current: 0, total: 0, file: '', error: 'Manifest parse error: unexpected' });
    },
  },
  {
    name: 'Enter on Repair disables it while it runs and hides it at the end: the status line throughout',
    async run(p) {
      await flaggedScan(p, ['a.tre']);
      await p.focusOn('#btn-repair');
      await p.press('Enter');
      await p.waitCall('start_repair');
      await p.until(() => document.activeElement.id === 'status-line');
      await p.emit('repair-progress', { done: false, current: 0, total: 1, file: 'a.tre', fileProgress: 50 });
      assert.equal(await p.focused(), 'status-line', 'progress leaves it there');
      await p.emit('repair-progress', { done: true, current: 1, total: 1, file: '' });
      assert.equal(await p.shown('btn-repair'), false);
    },
  },
  {
    name: 'a clean scan disables the focused Check for Updates: the status line takes the focus',
    async run(p) {
      await scanWithFocusOn(p, '#btn-update');
      await p.emit('scan-progress', cleanScanEnd);
      assert.equal(await p.disabled('btn-update'), true);
    },
  },
];

for (const row of FOCUS_CASES) {
  test(`focus: ${row.name}`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      await row.run(p);
      await p.frame();
      await p.frame();
      assert.equal(await p.focused(), 'status-line');
      assert.equal(await p.shown('btn-cancel'), false, 'the operation is over');
      await p.press('Tab');
      assert.equal(await p.focused(), 'btn-scan', 'Tab goes on from there, not from the title bar');
    } finally {
      await p.close();
    }
  });
}

// Critical and serious findings, and content outside the landmarks (the
// moderate `region` rule). Colour contrast is left to the eye: over the page's
// gradients and blurred layers axe cannot tell the colours behind text.
async function audit(p, label, rulesThatApply = ['button-name', 'aria-progressbar-name', 'region']) {
  const result = await p.page.evaluate(async () => {
    const r = await window.axe.run(document, { rules: { 'color-contrast': { enabled: false } } });
    return {
      passed: r.passes.map((x) => x.id),
      violations: r.violations
        .filter((v) => v.impact === 'critical' || v.impact === 'serious' || v.id === 'region')
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
    };
  });
  for (const rule of rulesThatApply) assert.ok(result.passed.includes(rule), `${label}: the audit ran ${rule}`);
  assert.deepEqual(result.violations, [], label);
}

test('axe-core finds no critical or serious violation and no content outside landmarks on any screen or in the open dialog', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, {
    rules: {
      ...h.defaultRules(h.INSTALLED_QUIET),
      get_profiles_cmd: [{ name: 'ann/Vessar', displayName: 'ann: Vessar', meta: 'Vessar', description: 'ann' }],
      get_presets: ['pvp'],
      check_launcher_update: { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.2.0', downloadUrl: 'https://swghalvorn.com/download' },
    },
    hold: ['change_client_directory'],
  });
  try {
    // Outside the page's policy: the audit is the test's, not the page's.
    await p.page.evaluate(AXE);
    await flaggedScan(p, ['a.tre', 'b.tre']);
    await p.domClick('btn-check-launcher-update');
    for (const screen of ['main', 'profiles', 'mods', 'settings']) {
      await p.tab(screen);
      await audit(p, screen);
    }
    // With the toast up too.
    await p.tab('mods');
    await p.page.fill('#input-fps-number', '90');
    assert.equal(await p.hasClass('unsaved-toast', 'visible'), true);
    await audit(p, 'mods with unsaved changes');
    await p.tab('settings');
    await p.click('btn-change-directory');
    assert.equal(await p.shown('modal-overlay'), true);
    // The page behind the dialog is inert, out of the audit's reach.
    await audit(p, 'the open dialog', ['button-name', 'aria-dialog-name', 'region']);
  } finally {
    await p.close();
  }
});
