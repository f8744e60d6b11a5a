'use strict';
// Measures of the fixed 1000 by 650 layout, one-line text boxes, scrolling, and
// screenshots of every screen (written to tests/page/screenshots/ for a look).
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

after(h.closeBrowser);

const SHOTS = path.join(__dirname, '..', 'screenshots');

const box = (page, selector) =>
  page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  }, selector);

// [selector, measure, expected px]; the window's 1 px border puts the inner box at 1..999 x 1..649.
const MEASURES = [
  ['#app', 'width', 1000],
  ['#app', 'height', 650],
  ['.titlebar', 'top', 1],
  ['.titlebar', 'height', 36],
  ['.titlebar', 'width', 998],
  ['#btn-close', 'width', 42],
  ['#btn-close', 'height', 36],
  ['#btn-close', 'right', 999],
  ['.brand', 'top', 29],
  ['.brand', 'left', 25],
  ['.brand-logo', 'width', 42],
  ['.brand-logo', 'height', 42],
  ['.tabnav', 'top', 47],
  ['#page-main .panel', 'height', 358],
  ['#page-main .panel', 'width', 760],
  ['#page-main .panel', 'left', 120],
  ['#page-main .panel', 'top', 109],
  ['.server-status-panel', 'width', 200],
  ['.bottom-bar', 'height', 168],
  ['.bottom-bar', 'bottom', 649],
  ['#btn-play', 'width', 92],
  ['#btn-play', 'height', 92],
  ['#btn-play', 'top', 517],
  ['#btn-play', 'left', 25],
  ['.bottom-bar-tools', 'left', 141],
  ['.bottom-bar-tools', 'right', 909],
  ['.bottom-bar-tools', 'top', 500],
  ['.bottom-bar-tools', 'height', 135],
  ['#detail-line', 'top', 528],
  ['#detail-line', 'height', 14],
  ['.progress-group', 'bottom', 593],
  ['.progress-track', 'height', 8],
  ['#update-percent', 'width', 42],
  ['#scan-details', 'bottom', 609],
  ['#scan-details', 'height', 16],
  ['.corner-links', 'right', 983],
  ['.corner-links', 'bottom', 633],
  ['#btn-discord', 'width', 32],
  ['#btn-website', 'height', 32],
  ['#unsaved-toast', 'bottom', 474], // hidden: 8 px below its place
];

test('regions sit at their measures', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    for (const [selector, measure, want] of MEASURES) {
      const b = await box(p.page, selector);
      assert.ok(Math.abs(b[measure] - want) < 0.6, `${selector} ${measure}: ${b[measure]} (want ${want})`);
    }
    const tabs = await box(p.page, '.tabnav');
    assert.ok(Math.abs((tabs.left + tabs.right) / 2 - 500) < 0.6, 'tab bar centred');
    const toast = await box(p.page, '#unsaved-toast');
    assert.ok(Math.abs((toast.left + toast.right) / 2 - 500) < 0.6, 'toast centred');
    const under = await p.page.evaluate(() => {
      const tab = document.querySelector('.tab-item.active').getBoundingClientRect();
      const line = getComputedStyle(document.querySelector('.tab-item.active'), '::after');
      return { bottom: line.bottom, height: line.height, tabHeight: tab.height };
    });
    assert.deepEqual([under.bottom, under.height], ['-4px', '2px'], 'underline 4 px below the tab');
    await p.page.evaluate(() => document.getElementById('unsaved-toast').classList.add('visible'));
    // shown: 184 px above the window bottom once its 0.2 s move has run
    await p.until(() => document.getElementById('unsaved-toast').getBoundingClientRect().bottom === 466);
    const settingsPanel = (await p.tab('settings'), await box(p.page, '#page-settings .panel'));
    assert.equal(settingsPanel.height, 358);
  } finally {
    await p.close();
  }
});

test('one-line boxes end in an ellipsis; the flagged box scrolls with its bar at the left', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.click('btn-scan');
    const long = 'deep/folder/'.repeat(20) + 'file.tre';
    for (let i = 1; i <= 3; i++) {
      await p.emit('scan-progress', { done: false, current: i, total: 3, file: long + i, flagged: true, issue: 'File is missing', flaggedCount: i });
    }
    await p.frame();
    const detailText = await p.text('detail-line');
    await p.emit('scan-progress', { done: true, current: 0, total: 0, file: '', error: 'Could not reach update server: ' + 'a very long reason '.repeat(20) });
    await p.page.evaluate((t) => {
      document.getElementById('detail-line').textContent = t;
    }, detailText);
    const r = await p.page.evaluate(() => {
      const one = (id) => {
        const el = document.getElementById(id);
        const cs = getComputedStyle(el);
        return { overflowing: el.scrollWidth > el.clientWidth, ellipsis: cs.textOverflow, wrap: cs.whiteSpace, height: el.getBoundingClientRect().height };
      };
      const details = document.getElementById('scan-details');
      const first = details.querySelector('.list-rows > *');
      const d = details.getBoundingClientRect();
      const f = first.getBoundingClientRect();
      return {
        status: one('status-line'),
        detail: one('detail-line'),
        line: {
          ...one.call(null, 'scan-details'),
          lineHeight: f.height,
          lineEllipsis: getComputedStyle(first).textOverflow,
          lineDir: getComputedStyle(first).direction,
          barLeft: f.left - d.left,
          lines: details.querySelectorAll('.list-rows > *').length,
          scrollable: details.scrollHeight > details.clientHeight,
        },
      };
    });
    for (const k of ['status', 'detail']) {
      assert.deepEqual([r[k].ellipsis, r[k].wrap], ['ellipsis', 'nowrap'], k);
      assert.ok(r[k].overflowing, `${k} text is longer than its box`);
    }
    assert.ok(r.status.height < 20, 'status line stays one line');
    assert.equal(r.detail.height, 14);
    assert.deepEqual(
      [r.line.height, r.line.lineHeight, r.line.lines, r.line.scrollable, r.line.lineEllipsis, r.line.lineDir, r.line.barLeft],
      [16, 16, 3, true, 'ellipsis', 'ltr', 8],
    );
    await p.tab('settings');
    await p.page.evaluate(() => {
      document.getElementById('client-path-message').textContent = 'y'.repeat(400);
    });
    const msg = await box(p.page, '#client-path-message');
    assert.equal(msg.height, 16, 'a long message line stays one line');
  } finally {
    await p.close();
  }
});

test('the Home panel and the window never scroll; a taller page scrolls inside its panel', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const scroll = () =>
      p.page.evaluate(() => {
        const panel = document.querySelector('.page.active .panel');
        return {
          overflow: getComputedStyle(panel).overflowY,
          tall: panel.scrollHeight > panel.clientHeight,
          doc: document.scrollingElement.scrollHeight <= 650,
        };
      });
    assert.deepEqual(await scroll(), { overflow: 'hidden', tall: false, doc: true });
    await p.tab('settings');
    assert.deepEqual(await scroll(), { overflow: 'auto', tall: true, doc: true });
  } finally {
    await p.close();
  }
});

test('a disabled red Play keeps red at half opacity and does not grow on hover', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), launch_game: { success: false, error: 'no' } } });
  try {
    await p.click('btn-play');
    await p.page.hover('#btn-play');
    await p.page.waitForTimeout(300);
    const s = await p.page.evaluate(() => {
      const cs = getComputedStyle(document.getElementById('btn-play'));
      return { opacity: cs.opacity, border: cs.borderTopColor, transform: cs.transform, shadow: cs.boxShadow };
    });
    assert.deepEqual([s.opacity, s.border, s.transform], ['0.5', 'rgb(255, 92, 92)', 'none']);
    assert.match(s.shadow, /rgba\(255, 92, 92, 0\.35\) 0px 0px 36px/);
  } finally {
    await p.close();
  }
});

test('screenshots of the four screens, the dialog and a running scan', h.T, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const cfg = { ...h.INSTALLED_QUIET, saveUsername: true, savedUsername: 'kira', multiInstance: true };
  const p = await h.bootWith(cfg, {
    rules: {
      ...h.defaultRules(cfg),
      get_server_status: { Vessar: { online: true, players: 128, uptime: '3d 4h' }, 'TC-Orrin': { online: false, players: null, uptime: null } },
      get_profiles_cmd: [
        { name: 'ann/Vessar', displayName: 'ann: Vessar', meta: 'Vessar', description: 'Account: ann  |  Server: Vessar' },
        { name: 'bob/TC-Orrin', displayName: 'bob: 1234', meta: 'TC-Orrin', description: 'Account: bob  |  Server: TC-Orrin  |  Character ID: 1234' },
      ],
      get_presets: ['pvp', 'crafting'],
    },
  });
  try {
    await p.page.waitForLoadState('load').catch(() => {});
    await p.page.evaluate(() => Promise.all(Array.from(document.images).map((i) => i.decode().catch(() => {}))));
    await p.page.screenshot({ path: path.join(SHOTS, 'home.png') });
    await p.tab('profiles');
    await p.page.locator('.profile-item').nth(1).click();
    await p.page.locator('.preset-item').nth(0).click();
    await p.page.screenshot({ path: path.join(SHOTS, 'profiles.png') });
    await p.tab('mods');
    await p.page.locator('#input-fps-number').fill('144');
    await p.page.screenshot({ path: path.join(SHOTS, 'mods.png') });
    await p.tab('settings');
    await p.page.screenshot({ path: path.join(SHOTS, 'settings.png') });
    await p.click('btn-install-from-swg');
    await p.page.screenshot({ path: path.join(SHOTS, 'dialog.png') });
    await p.click('modal-cancel');
    await p.tab('main');
    await p.click('btn-scan');
    await p.emit('scan-progress', {
      done: false,
      current: 40,
      total: 100,
      file: 'texture/ship_hull.dds',
      flagged: true,
      issue: 'File is missing',
      flaggedCount: 1,
    });
    await p.emit('scan-progress', { done: false, current: 41, total: 100, file: 'sound/engine.wav', flagged: true, issue: 'Size mismatch', flaggedCount: 2 });
    await p.page.screenshot({ path: path.join(SHOTS, 'scanning.png') });
    await p.emit('scan-progress', { done: true, current: 100, total: 100, file: '', flaggedCount: 2, flaggedFiles: ['a', 'b'] });
    await p.page.screenshot({ path: path.join(SHOTS, 'flagged.png') });
    for (const name of ['home', 'profiles', 'mods', 'settings', 'dialog', 'scanning', 'flagged']) {
      assert.ok(fs.statSync(path.join(SHOTS, name + '.png')).size > 10000, name);
    }
  } finally {
    await p.close();
  }
});

test('the Settings action buttons share their row equally; preset buttons keep the secondary padding', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const measure = (selector) =>
      p.page.evaluate(
        (s) =>
          Array.from(document.querySelectorAll(s)).map((el) => {
            const r = el.getBoundingClientRect();
            const row = el.parentElement.getBoundingClientRect();
            const cs = getComputedStyle(el);
            return {
              width: r.width,
              height: r.height,
              left: r.left,
              right: r.right,
              rowLeft: row.left,
              rowRight: row.right,
              rowHeight: row.height,
              padding: [cs.paddingTop, cs.paddingRight, cs.paddingBottom, cs.paddingLeft].join(' '),
              clipped: el.scrollWidth > el.clientWidth,
            };
          }),
        selector,
      );
    await p.tab('settings');
    const actions = await measure('#btn-install-from-swg, #btn-open-swgsetup, #btn-open-current-directory');
    assert.equal(actions.length, 3);
    for (const b of actions) {
      assert.ok(Math.abs(b.width - actions[0].width) < 0.6, `equal widths: ${actions.map((a) => a.width)}`);
      assert.equal(b.height, b.rowHeight, "the row's full height");
      assert.equal(b.padding, '10px 20px 10px 20px');
      assert.ok(!b.clipped, 'label inside its button');
    }
    assert.ok(actions[0].left >= actions[0].rowLeft - 0.5 && actions[2].right <= actions[2].rowRight + 0.5, 'inside the row');
    await p.tab('profiles');
    const presets = await measure('#btn-save-preset, #btn-load-preset, #btn-delete-preset');
    assert.equal(presets.length, 3);
    for (const b of presets) {
      assert.equal(b.padding, '10px 20px 10px 20px');
      assert.ok(!b.clipped, 'label inside its button');
      assert.ok(b.left >= b.rowLeft - 0.5 && b.right <= b.rowRight + 0.5, `inside the row: ${JSON.stringify(b)}`);
    }
  } finally {
    await p.close();
  }
});
