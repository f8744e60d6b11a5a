'use strict';
// What the page tells assistive technology as it changes, and what it keeps
// from it. Each text it means to tell goes to the shell's announcer, once; the
// lines stay live regions but take their texts in as text, which WebKitGTK
// reports as nothing, where it reports an element that comes into a region:
// here every such element is recorded as what a reader that follows live
// regions would hear besides, and must stay none. Also: the toast, which holds
// its text only while it shows and is out of reach behind the dialog, the
// galaxies as named groups that tell a change through their region, and the
// whole text of a cut line as its tooltip.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { flaggedScan, pickMoveTarget, startInstall, h } = require('./ops');
const { axNode } = require('./ax');

after(h.closeBrowser);

// From now on, for each region (a selector): the text of every element that
// comes into it as a child of its own, or for an atomic region the region's
// whole text as it then reads, its lines joined by spaces.
function recordTold(p, selectors) {
  return p.page.evaluate((list) => {
    window.__told = {};
    for (const selector of list) {
      const region = document.querySelector(selector);
      const atomic = region.getAttribute('aria-atomic') === 'true';
      const heard = (window.__told[selector] = []);
      new MutationObserver((records) => {
        for (const r of records) {
          for (const n of r.addedNodes)
            if (n.nodeType === Node.ELEMENT_NODE) heard.push(atomic ? region.innerText.split('\n').filter(Boolean).join(' ') : n.textContent);
        }
      }).observe(region, { childList: true });
    }
  }, selectors);
}

const told = (p, selector) => p.page.evaluate((s) => window.__told[s], selector);

// What the page announces from now on: a function that reads it.
async function announcing(p) {
  const from = (await p.announced()).length;
  return async () => (await p.announced()).slice(from);
}

const untilAnnounced = (read, want, label) => read.p.eventually(read, want, label, 15000);

// Reads what the page announced from now on, and records what `selectors` report.
async function recordAnnounced(p, selectors) {
  await recordTold(p, selectors);
  const read = await announcing(p);
  read.p = p;
  return read;
}

// Each payload painted before the next comes, as payloads a file apart are.
async function emitPainted(p, event, payloads) {
  for (const payload of payloads) {
    await p.emit(event, payload);
    await p.frame();
  }
}

// A click on `id`, once it has invoked `command`.
function starts(id, command) {
  return async (p) => {
    await p.click(id);
    await p.waitCall(command);
  };
}

// [case, set-up before the recording, start, event, payloads, told texts]
const STATUS_CASES = [
  [
    'a scan: its start and its end',
    null,
    starts('btn-scan', 'start_full_scan'),
    'scan-progress',
    [
      { done: false, current: 1, total: 3, file: 'a.tre' },
      { done: false, current: 2, total: 3, file: 'b.tre', flagged: true, issue: 'File is missing' },
      { done: false, current: 3, total: 3, file: 'c.tre' },
      { done: true, current: 3, total: 3, file: '', flaggedCount: 1, flaggedFiles: ['b.tre'] },
    ],
    ['Scanning files...', 'Scan complete. 1 issue(s) found.'],
  ],
  [
    'a scan cancelled',
    null,
    starts('btn-scan', 'start_full_scan'),
    'scan-progress',
    [
      { done: false, current: 1, total: 4, file: 'a.tre' },
      { done: true, cancelled: true, current: 1, total: 4, file: '', flaggedCount: 0 },
    ],
    ['Scanning files...', 'Scan cancelled.'],
  ],
  [
    'a repair: its first count, an error and the count after it, the end; the other counts only shown',
    (p) => flaggedScan(p, ['a.tre', 'b.tre', 'c.tre']),
    starts('btn-repair', 'start_repair'),
    'repair-progress',
    [
      { done: false, current: 0, total: 3, file: 'a.tre', fileProgress: 40 },
      { done: false, current: 0, total: 3, file: 'a.tre', fileProgress: 100 },
      { done: false, current: 1, total: 3, file: 'b.tre', fileProgress: 50 },
      { done: false, current: 1, total: 3, file: 'b.tre', error: 'Failed to download b.tre: gone' },
      { done: false, current: 2, total: 3, file: 'c.tre', fileProgress: 50 },
      { done: false, current: 2, total: 3, file: 'c.tre', fileProgress: 100 },
      { done: true, current: 3, total: 3, file: '' },
    ],
    ['Downloading files... [1/3]', 'Failed to download b.tre: gone', 'Downloading files... [3/3]', '1 file(s) not repaired. Run Full Scan.'],
  ],
  [
    'a repair cancelled',
    (p) => flaggedScan(p, ['a.tre', 'b.tre']),
    starts('btn-repair', 'start_repair'),
    'repair-progress',
    [
      { done: false, current: 0, total: 2, file: 'a.tre', fileProgress: 40 },
      { done: true, cancelled: true, current: 0, total: 2, file: '' },
    ],
    ['Downloading files... [1/2]', 'Repair cancelled.'],
  ],
  [
    'an install: its start, each phase once, the end',
    null,
    (p) => startInstall(p),
    'install-progress',
    [
      { done: false, phase: 'prescanning', current: 1, total: 2, file: 'a.tre', toCopy: 1 },
      { done: false, phase: 'prescanning', current: 2, total: 2, file: 'b.tre', toCopy: 2 },
      { done: false, phase: 'copying', current: 0, total: 2, file: 'a.tre', fileProgress: 50 },
      { done: false, phase: 'copying', current: 1, total: 2, file: 'b.tre', fileProgress: 50 },
      { done: false, phase: 'scanning', current: 1, total: 3, file: 'c/d.tre', toPatch: 0 },
      { done: false, phase: 'scanning', current: 2, total: 3, file: 'c/e.tre', toPatch: 1 },
      { done: false, phase: 'patching', current: 0, total: 1, file: 'c/e.tre', fileProgress: 50 },
      { done: false, phase: 'exe', current: 0, total: 1, file: 'SWGEmu.exe', fileProgress: 30 },
      { done: false, phase: 'exe', current: 0, total: 1, file: 'SWGEmu.exe', fileProgress: 100 },
      { done: true, phase: 'done', current: 1, total: 1, file: '', patchedCount: 1 },
    ],
    [
      'Scanning destination folder...',
      'Scanning destination... (1 file(s) to copy)',
      'Copying files... [1/2]',
      'Checking files... (0 need patching)',
      'Patching files... [1/1]',
      'Downloading SWGEmu.exe...',
      'Install complete. Patched 1 file(s).',
    ],
  ],
  [
    'a move: its start, its first count, the end',
    (p) => pickMoveTarget(p, '/games/new'),
    starts('btn-move-directory', 'start_move_directory'),
    'move-progress',
    [
      { done: false, current: 0, total: 2, file: 'a.tre', fileProgress: 50 },
      { done: false, current: 1, total: 2, file: 'b.tre', fileProgress: 50 },
      { done: true, current: 2, total: 2, file: '' },
    ],
    ['Moving files to /games/new...', 'Moving files... [1/2]', 'Move complete. Please run a Full Scan to verify.'],
  ],
  [
    'Play: the launch and its answer',
    (p) => p.rule('launch_game', { success: true }),
    (p) => p.click('btn-play'),
    null,
    [],
    ['Launching SWG: Halvorn...', 'Game launched!'],
  ],
];

for (const [name, setUp, start, event, payloads, want] of STATUS_CASES) {
  test(`status line: ${name}`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      if (setUp) await setUp(p);
      const announced = await recordAnnounced(p, ['#status-line']);
      await start(p);
      if (event) await emitPainted(p, event, payloads);
      await untilAnnounced(announced, want, name);
      assert.equal(await p.text('status-line'), want[want.length - 1], 'the line shows the last one');
      assert.deepEqual(await told(p, '#status-line'), [], 'the region reports none of it besides');
    } finally {
      await p.close();
    }
  });
}

test(
  'the status line holds its text in a paragraph where the player moves the focus to it, as plain text while the focus has fallen there by itself',
  h.T,
  async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      const line = () =>
        p.page.evaluate(() => {
          const el = document.getElementById('status-line');
          const held = Array.from(el.childNodes, (n) => (n.nodeType === Node.ELEMENT_NODE ? n.getAttribute('role') : 'text'));
          return { held, text: el.textContent, focused: document.activeElement === el };
        });
      await flaggedScan(p, ['a.tre', 'b.tre']);
      const summary = 'Scan complete. 2 issue(s) found.';
      await p.focusOn('#btn-scan');
      // Where the focus starts, it came by itself.
      assert.deepEqual(await line(), { held: ['text'], text: summary, focused: false }, 'left where the focus started');
      await p.press('Shift+Tab');
      assert.deepEqual(await line(), { held: ['paragraph'], text: summary, focused: true }, 'moved there by the player');

      // Enter on Repair disables it: the focus falls to the line, and what the repair tells comes in as text.
      const announced = await recordAnnounced(p, ['#status-line']);
      await p.focusOn('#btn-repair');
      await p.press('Enter');
      await p.waitCall('start_repair');
      await emitPainted(p, 'repair-progress', [{ done: false, current: 0, total: 2, file: 'a.tre', fileProgress: 40 }]);
      assert.deepEqual(await line(), { held: ['text'], text: 'Downloading files... [1/2]', focused: true }, 'fallen there');
      await untilAnnounced(announced, ['Downloading files... [1/2]'], 'the repair told');

      await p.press('Tab');
      assert.deepEqual(await line(), { held: ['text'], text: 'Downloading files... [1/2]', focused: false }, 'left');
      await p.press('Shift+Tab');
      assert.deepEqual(await line(), { held: ['paragraph'], text: 'Downloading files... [1/2]', focused: true }, 'back by the player');
    } finally {
      await p.close();
    }
  },
);

test(
  'each message is told once as it is given, a repeat too; a cleared line tells nothing; a cut one has its whole text as tooltip and name',
  h.T,
  async () => {
    const long = 'The system cannot open the folder: ' + 'a reason that goes on, '.repeat(12) + '(os error 5)';
    const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), open_client_folder: { success: false, error: long } } });
    try {
      await p.tab('settings');
      for (const id of ['settings-message', 'client-path-message', 'move-path-message', 'launcher-update-message']) {
        const node = await axNode(p, '#' + id);
        assert.deepEqual([node.role, node.props.live], ['status', 'polite'], id);
      }
      const announced = await recordAnnounced(p, ['#settings-message', '#client-path-message']);
      const saved = ['Settings saved.', 'Settings saved.'];
      await p.click('btn-save-settings');
      await untilAnnounced(announced, saved.slice(0, 1), 'a save');
      await p.click('btn-save-settings');
      await untilAnnounced(announced, saved, 'a second save');
      // The saves' timers clear the line: nothing more is told.
      await p.until(() => document.getElementById('settings-message').textContent === '', undefined, 10000);
      assert.deepEqual(await announced(), saved);

      const line = async () => {
        await p.frame();
        await p.frame();
        const title = await p.page.evaluate(() => document.getElementById('client-path-message').getAttribute('title'));
        return { title, name: (await axNode(p, '#client-path-message')).name };
      };
      await p.click('btn-open-current-directory');
      await untilAnnounced(announced, [...saved, long], 'a long error');
      assert.deepEqual(await line(), { title: long, name: long });
      await p.rule('open_client_folder', { success: false, error: 'Client folder not set.' });
      await p.click('btn-open-current-directory');
      await untilAnnounced(announced, [...saved, long, 'Client folder not set.'], 'a short error');
      assert.deepEqual(await line(), { title: null, name: '' });
      for (const region of ['#settings-message', '#client-path-message']) assert.deepEqual(await told(p, region), [], region + ' reports none of it besides');
    } finally {
      await p.close();
    }
  },
);

test("a flagged file's line that the box cuts has its whole text as tooltip and name; one that fits has neither", h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const long = 'texture/' + 'a-long-folder-name/'.repeat(12) + 'ui_icons.tre';
    await p.click('btn-scan');
    await p.emit('scan-progress', { done: false, current: 1, total: 2, file: long, flagged: true, issue: 'File is missing' });
    await p.emit('scan-progress', { done: false, current: 2, total: 2, file: 'a.tre', flagged: true, issue: 'File is empty (0 bytes)' });
    await p.emit('scan-progress', { done: true, current: 2, total: 2, file: '', flaggedCount: 2, flaggedFiles: [long, 'a.tre'] });
    const rows = () =>
      p.page.evaluate(() =>
        Array.from(document.querySelectorAll('#scan-details .list-rows > *')).map((r) => [
          r.textContent,
          r.getAttribute('title'),
          r.getAttribute('aria-label'),
        ]),
      );
    const longRow = 'Issue: ' + long + ' \u2014 File is missing';
    await p.eventually(
      rows,
      [
        [longRow, longRow, longRow],
        ['Issue: a.tre \u2014 File is empty (0 bytes)', null, null],
      ],
      'the rows',
    );
    assert.equal((await axNode(p, '#scan-details .list-rows > *')).name, longRow, 'the name is the whole text');
  } finally {
    await p.close();
  }
});

test('the toast is a live region that holds its text only while it shows, out of reach behind the open dialog, told once as it appears', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['change_client_directory'] });
  try {
    const toast = async () => {
      const region = await axNode(p, '#unsaved-toast');
      return {
        visible: await p.hasClass('unsaved-toast', 'visible'),
        region: region.ignored ? null : region.role,
        text: await p.text('unsaved-toast'),
        inert: await p.page.evaluate(() => document.getElementById('unsaved-toast').inert),
      };
    };
    const hidden = { visible: false, region: 'status', text: '', inert: false };
    const shown = { visible: true, region: 'status', text: 'Unsaved changes', inert: false };
    assert.deepEqual(await toast(), hidden, 'at load');
    const announced = await recordAnnounced(p, ['#unsaved-toast']);

    await p.tab('mods');
    await p.page.fill('#input-fps-number', '90');
    await p.page.fill('#input-fps-number', '120');
    assert.deepEqual(await toast(), shown, 'after two edits');
    assert.deepEqual(await announced(), ['Unsaved changes'], 'told once');

    await p.tab('settings');
    await p.click('btn-change-directory');
    assert.equal(await p.shown('modal-overlay'), true);
    assert.deepEqual(await toast(), { ...shown, region: null, inert: true }, 'behind the open dialog');
    await p.click('modal-cancel');
    assert.deepEqual(await toast(), shown, 'the dialog closed');

    // Saved: the text stays while the toast fades out, then goes. What it
    // holds as the fade begins is read in the page at the change itself, as
    // the fade is short enough for a loaded machine to read only after it.
    await p.page.evaluate(() => {
      const region = document.getElementById('unsaved-toast');
      window.__fadingText = null;
      new MutationObserver((records, observer) => {
        if (region.classList.contains('visible')) return;
        window.__fadingText = region.textContent;
        observer.disconnect();
      }).observe(region, { attributes: true, attributeFilter: ['class'] });
    });
    await p.click('btn-save-settings');
    await p.until(() => window.__fadingText !== null);
    assert.equal(await p.page.evaluate(() => window.__fadingText), 'Unsaved changes', 'fading out');
    await p.eventually(toast, hidden, 'faded out');
    await p.tab('mods');
    await p.page.fill('#input-fps-number', '60');
    assert.deepEqual(await toast(), shown, 'a new edit');
    assert.deepEqual(await announced(), ['Unsaved changes', 'Settings saved.', 'Unsaved changes'], 'told again as it comes back');
    assert.deepEqual(await told(p, '#unsaved-toast'), [], 'the region reports none of it besides');
  } finally {
    await p.close();
  }
});

test(
  'the galaxies are groups named by the galaxy whose tab stops read their whole status; a change of state or players is told once, whole, a moving uptime or the same answer never',
  h.T,
  async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      const panel = await axNode(p, '.server-status-panel');
      assert.deepEqual([panel.role, panel.name.toLowerCase()], ['group', 'server status']);
      const blocks = ['.server-block:nth-of-type(2)', '.server-block:nth-of-type(3)'];
      const groups = async () => {
        const found = [];
        for (const selector of blocks) {
          const node = await axNode(p, selector);
          found.push([node.role, node.name, node.props.live, node.props.atomic]);
        }
        return found;
      };
      await p.until(() => document.getElementById('vessar-status').textContent === 'Online');
      assert.deepEqual(await groups(), [
        ['group', 'Vessar', 'polite', true],
        ['group', 'TC-Orrin', 'polite', true],
      ]);
      await recordTold(p, blocks);
      const refresh = async (answer) => {
        await p.rule('get_server_status', answer);
        const n = (await p.calls('get_server_status')).length;
        await p.click('btn-refresh-status');
        await p.waitCall('get_server_status', n + 1);
        await p.flush();
      };
      const heard = async () => Promise.all(blocks.map((s) => told(p, s)));
      const galaxiesTold = async () => (await p.announced()).filter((text) => /^(Vessar|TC-Orrin)\b/.test(text));

      // The boot's answer again, then only the uptimes moving: nothing to tell.
      await refresh(h.STATUS_BOTH_ONLINE);
      await refresh({ Vessar: { ...h.STATUS_BOTH_ONLINE.Vessar, uptime: '3h 3m' }, 'TC-Orrin': { ...h.STATUS_BOTH_ONLINE['TC-Orrin'], uptime: '1h 1m' } });
      assert.equal(await p.text('vessar-uptime'), '3h 3m');
      assert.deepEqual(await galaxiesTold(), [], 'no change worth telling');

      // Vessar goes offline (state, players and uptime change): told once, whole.
      await refresh({ Vessar: { online: false }, 'TC-Orrin': { ...h.STATUS_BOTH_ONLINE['TC-Orrin'], uptime: '1h 1m' } });
      await p.until(() => document.getElementById('vessar-status').textContent === 'Offline');
      assert.deepEqual(await galaxiesTold(), ['Vessar: Offline, 0 players'], 'Vessar offline');
      assert.equal((await axNode(p, '#vessar-stop')).name, 'Vessar: Offline, 0 players', 'the name of the tab stop follows');
      assert.deepEqual(
        [await p.text('vessar-players'), await p.text('vessar-uptime'), await p.classes('vessar-dot')],
        ['0', '--', 'status-dot offline'],
        'what the panel shows',
      );

      // TC-Orrin's players change.
      await refresh({ Vessar: { online: false }, 'TC-Orrin': { online: true, players: 4, uptime: '1h 2m' } });
      await p.until(() => document.getElementById('tcorrin-players').textContent === '4');
      assert.deepEqual(await galaxiesTold(), ['Vessar: Offline, 0 players', 'TC-Orrin: Online, 4 players, uptime 1h 2m'], 'TC-Orrin players');
      assert.deepEqual(await heard(), [[], []], 'the regions report none of it besides');
    } finally {
      await p.close();
    }
  },
);
