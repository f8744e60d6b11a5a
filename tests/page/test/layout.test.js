'use strict';
// Measures of the fixed 1000 by 650 layout, one-line text boxes, scrolling, and
// pictures of every screen checked region by region.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const png = require('./png');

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

// Pictures of the screens, each checked for what it shows in the screen's own
// regions: a tab shows its own panel under the same title bar and bottom bar,
// the dialog stands out over a dimmed window, a scan changes the bottom bar.
// They are written to tests/page/screenshots/ when a check of them fails (for
// a look at the fault), or always with PAGE_SCREENSHOTS=1.
const SCREEN_CONFIG = { ...h.INSTALLED_QUIET, saveUsername: true, savedUsername: 'kira', multiInstance: true };
const SCREEN_RULES = {
  ...h.defaultRules(SCREEN_CONFIG),
  get_server_status: { Vessar: { online: true, players: 128, uptime: '3d 4h' }, 'TC-Orrin': { online: false, players: null, uptime: null } },
  get_profiles_cmd: [
    { name: 'ann/Vessar', displayName: 'ann: Vessar', meta: 'Vessar', description: 'Account: ann  |  Server: Vessar' },
    { name: 'bob/TC-Orrin', displayName: 'bob: 1234', meta: 'TC-Orrin', description: 'Account: bob  |  Server: TC-Orrin  |  Character ID: 1234' },
  ],
  get_presets: ['pvp', 'crafting'],
};

// The regions' boxes in the page as shown now.
const REGIONS = { title: '#titlebar', panel: '.page.active .panel', bar: '.bottom-bar', modal: '.modal-box', list: '#scan-details' };
const regionBoxes = (page) =>
  page.evaluate((regions) => {
    const boxes = {};
    for (const [name, selector] of Object.entries(regions)) {
      const r = document.querySelector(selector).getBoundingClientRect();
      boxes[name] = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }
    return boxes;
  }, REGIONS);

// Boots the screens' page with its pictures loaded, hands `checks` a function
// that takes a named picture (and the regions' boxes then), and writes the
// pictures out when a check fails.
async function withPictures(checks) {
  // The font host refuses, so the page's load event comes.
  const p = await h.bootWith(SCREEN_CONFIG, { rules: SCREEN_RULES, fonts: 'abort' });
  const taken = {};
  const shoot = async (name) => {
    const bytes = await p.page.screenshot({ animations: 'disabled' });
    taken[name] = { bytes, picture: png.decode(bytes), boxes: await regionBoxes(p.page) };
    return taken[name];
  };
  let failed = false;
  try {
    await p.page.waitForLoadState('load');
    await p.page.evaluate(() => Promise.all(Array.from(document.images).map((i) => i.decode())));
    await checks(p, shoot);
  } catch (error) {
    failed = true;
    throw error;
  } finally {
    await p.close();
    if (failed || process.env.PAGE_SCREENSHOTS) {
      fs.mkdirSync(SHOTS, { recursive: true });
      for (const [name, { bytes }] of Object.entries(taken)) fs.writeFileSync(path.join(SHOTS, name + '.png'), bytes);
    }
  }
}

// Shares of a region's pixels that differ: below SAME the region shows the
// same thing, above CHANGED it shows something else.
const SAME = 0.01;
const CHANGED = 0.05;

test('pictures of the four screens: each tab its own panel, under the same title bar and bottom bar', h.T, async () => {
  await withPictures(async (p, shoot) => {
    const shots = { main: await shoot('home') };
    await p.tab('profiles');
    await p.page.locator('.profile-item').nth(1).click();
    await p.page.locator('.preset-item').nth(0).click();
    shots.profiles = await shoot('profiles');
    await p.tab('mods');
    await p.page.locator('#input-fps-number').fill('144');
    shots.mods = await shoot('mods');
    await p.tab('settings');
    shots.settings = await shoot('settings');
    for (const [name, shot] of Object.entries(shots)) {
      assert.deepEqual([shot.picture.width, shot.picture.height], [1000, 650], `${name}: the whole window`);
    }
    const names = Object.keys(shots);
    for (const a of names) {
      for (const b of names.filter((n) => n > a)) {
        const [one, other] = [shots[a], shots[b]];
        for (const region of ['title', 'bar']) {
          const share = png.differing(one.picture, other.picture, one.boxes[region]);
          assert.ok(share < SAME, `${a} and ${b}: the same ${region} (${share.toFixed(3)} of it differs)`);
        }
        const share = png.differing(one.picture, other.picture, one.boxes.panel);
        assert.ok(share > CHANGED, `${a} and ${b}: panels of their own (only ${share.toFixed(3)} of it differs)`);
      }
    }
  });
});

test('pictures of the dialog over Settings: the box stands out over the dimmed window', h.T, async () => {
  await withPictures(async (p, shoot) => {
    await p.tab('settings');
    const settings = await shoot('settings');
    await p.click('btn-install-from-swg');
    const dialog = await shoot('dialog');
    const box = dialog.boxes.modal;
    // Below the box: the bottom bar, dimmed by the overlay; bright pixels
    // (text, lit controls) are left in the box alone.
    const below = { left: 0, top: Math.ceil(box.bottom) + 1, right: 1000, bottom: 650 };
    const [lit, dimmed] = [png.brightness(settings.picture, below), png.brightness(dialog.picture, below)];
    assert.ok(dimmed < 0.9 * lit, `the window around the dialog is dimmed (brightness ${dimmed.toFixed(1)} of ${lit.toFixed(1)})`);
    const BRIGHT = 128;
    const [inBox, around] = [png.brightShare(dialog.picture, box, BRIGHT), png.brightShare(dialog.picture, below, BRIGHT)];
    assert.ok(around < 0.001, `nothing bright shows through the overlay (${around.toFixed(4)} of it)`);
    assert.ok(inBox > 0.01, `the dialog's text and buttons are drawn (${inBox.toFixed(4)} of its box is bright)`);
    assert.ok(png.brightShare(settings.picture, below, BRIGHT) > 10 * around, 'the bar below had bright pixels to dim');
  });
});

test('pictures of a running scan and its end: the bottom bar and the list change, Home stays', h.T, async () => {
  await withPictures(async (p, shoot) => {
    const home = await shoot('home');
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
    await p.frame();
    const scanning = await shoot('scanning');
    await p.emit('scan-progress', { done: true, current: 100, total: 100, file: '', flaggedCount: 2, flaggedFiles: ['a', 'b'] });
    await p.frame();
    const flagged = await shoot('flagged');
    const share = (a, b, region) => png.differing(a.picture, b.picture, a.boxes[region]);
    assert.ok(share(home, scanning, 'panel') < 2 * CHANGED, `still the Home panel (${share(home, scanning, 'panel').toFixed(3)} differs)`);
    assert.ok(share(home, scanning, 'bar') > CHANGED, `the scan's progress in the bottom bar (${share(home, scanning, 'bar').toFixed(3)} differs)`);
    assert.ok(share(home, scanning, 'list') > CHANGED, `the flagged files listed (${share(home, scanning, 'list').toFixed(3)} differs)`);
    assert.ok(share(scanning, flagged, 'bar') > CHANGED, `the scan's end in the bottom bar (${share(scanning, flagged, 'bar').toFixed(3)} differs)`);
  });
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
