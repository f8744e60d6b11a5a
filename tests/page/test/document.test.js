'use strict';
// The document as loaded: ids, tabs, initial state, policy and the web font.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

test('every id the script addresses exists exactly once, and no id repeats', h.T, async () => {
  const script = h.scriptSources();
  const addressed = new Set();
  for (const m of script.matchAll(/\$\('([a-z0-9-]+)'\)/g)) addressed.add(m[1]);
  for (const m of script.matchAll(/'((?:btn|input)-[a-z0-9-]+)'/g)) addressed.add(m[1]);
  // ids built from the galaxy prefixes
  for (const prefix of ['vessar', 'tcorrin']) {
    for (const part of ['dot', 'status', 'players', 'uptime']) addressed.add(`${prefix}-${part}`);
  }
  assert.ok(addressed.size > 60, 'the scan of the script found the ids it uses');
  const p = await h.openPage();
  try {
    const { counts, all } = await p.page.evaluate(
      (ids) => ({
        counts: Object.fromEntries(ids.map((id) => [id, document.querySelectorAll(`[id="${id}"]`).length])),
        all: Array.from(document.querySelectorAll('[id]')).map((e) => e.id),
      }),
      Array.from(addressed),
    );
    for (const [id, n] of Object.entries(counts)) assert.equal(n, 1, `#${id} occurs ${n} times`);
    assert.equal(new Set(all).size, all.length, 'duplicate id in the document');
    for (const id of all) assert.match(id, /^[a-z0-9]+(-[a-z0-9]+)*$/, `id ${id} is lower-case words joined by hyphens`);
  } finally {
    await p.close();
  }
});

test('each tab names an existing page; the four pages are the only .page elements', h.T, async () => {
  const p = await h.openPage();
  try {
    const r = await p.page.evaluate(() => ({
      tabs: Array.from(document.querySelectorAll('.tab-item[data-page]')).map((t) => [
        t.textContent.trim(),
        t.dataset.page,
        !!document.getElementById('page-' + t.dataset.page),
      ]),
      pages: Array.from(document.querySelectorAll('.page')).map((e) => e.id),
      active: Array.from(document.querySelectorAll('.active')).map((e) => e.dataset.page || e.id),
    }));
    assert.deepEqual(r.tabs, [
      ['Home', 'main', true],
      ['Profiles', 'profiles', true],
      ['Mods', 'mods', true],
      ['Settings', 'settings', true],
    ]);
    assert.deepEqual(r.pages, ['page-main', 'page-profiles', 'page-mods', 'page-settings']);
    assert.deepEqual(r.active, ['main', 'page-main']);
  } finally {
    await p.close();
  }
});

test('initial state before any answer arrives', h.T, async () => {
  const p = await h.openPage({ rules: {}, hold: ['get_config', 'get_server_status', 'get_presets'] });
  try {
    const hidden = ['btn-cancel', 'btn-repair', 'move-directory-group', 'modal-overlay', 'page-profiles', 'page-mods', 'page-settings'];
    for (const id of hidden) assert.equal(await p.shown(id), false, `#${id} hidden at load`);
    assert.equal(await p.hasClass('unsaved-toast', 'visible'), false);
    assert.equal(await p.text('status-line'), 'Please Install from SWG found under the Settings tab.');
    assert.equal(await p.text('btn-move-directory'), 'Open');
    assert.equal(await p.disabled('input-username'), true);
    assert.equal(await p.disabled('btn-scan'), false, 'gating waits for the settings');
    const values = await p.page.evaluate(() =>
      ['input-fps', 'input-fps-number', 'input-ram', 'input-ram-number', 'input-zoom', 'input-zoom-number'].map((id) => document.getElementById(id).value),
    );
    assert.deepEqual(values, ['60', '60', '2048', '2048', '64', '64']);
    for (const g of ['vessar', 'tcorrin']) {
      assert.equal(await p.classes(`${g}-dot`), 'status-dot');
      for (const f of ['status', 'players', 'uptime']) assert.equal(await p.text(`${g}-${f}`), '--');
    }
    for (const id of [
      'detail-line',
      'scan-details',
      'update-percent',
      'scan-percent',
      'client-path-message',
      'move-path-message',
      'settings-message',
      'mods-message',
      'profile-message',
      'launcher-update-message',
    ]) {
      assert.equal(await p.text(id), '', `#${id} empty at load`);
    }
    assert.equal(await p.text('selected-profile-name'), 'None');
    assert.equal(await p.text('copied-profile-name'), 'None');
    assert.equal(await p.text('profile-description'), 'No profile selected');
    assert.equal(await p.text('repair-count'), '0');
  } finally {
    await p.close();
  }
});

test("the page is served under the shell's policy and nothing is refused; the icon file is loaded by nothing", h.T, async () => {
  const p = await h.openPage();
  const requested = [];
  try {
    p.page.on('request', (r) => requested.push(new URL(r.url()).pathname));
    await p.page.reload({ waitUntil: 'domcontentloaded' });
    await p.flush();
    assert.deepEqual(await p.page.evaluate(() => window.__native.violations), []);
    assert.deepEqual(p.errors, []);
    // the style sheet and the script both ran under the policy
    assert.equal(await p.page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(6, 13, 24)');
    assert.equal(await p.page.evaluate(() => typeof window.halvorn.getConfig), 'function');
    assert.ok(requested.includes('/assets/logo-transparent.png'));
    assert.ok(!requested.includes('/assets/icon.ico'));
  } finally {
    await p.close();
  }
});

test("the shell's policy lets the page have its script, style and fonts, and no inline code", h.T, () => {
  for (const part of ["script-src 'self'", "style-src 'self' https://fonts.googleapis.com", "font-src 'self' https://fonts.gstatic.com"]) {
    assert.ok(h.CSP.includes(part), `policy allows ${part}`);
  }
  assert.ok(!/unsafe-inline|unsafe-eval/.test(h.CSP));
});

// The caption's width in its own face against the same text in the fall-back face.
function captionFallsBack(page) {
  return page.evaluate(() => {
    const caption = document.querySelector('.brand-title');
    const probe = caption.cloneNode(true);
    probe.style.fontFamily = 'sans-serif';
    caption.parentNode.appendChild(probe);
    const same = probe.getBoundingClientRect().width === caption.getBoundingClientRect().width;
    probe.remove();
    return { same, family: getComputedStyle(caption).fontFamily };
  });
}

for (const fonts of ['hang', 'abort']) {
  test(`a font host that does ${fonts === 'hang' ? 'not answer' : 'fail'} holds up nothing; the caption falls back`, h.T, async () => {
    const p = await h.openPage({ fonts });
    try {
      assert.deepEqual((await p.commandNames()).slice(0, 3), ['get_config', 'get_server_status', 'get_presets']);
      const r = await captionFallsBack(p.page);
      assert.equal(r.family, 'Orbitron, sans-serif');
      assert.equal(r.same, true, 'caption drawn in the fall-back face');
      if (fonts === 'hang') {
        assert.equal(
          await p.page.evaluate(() => document.getElementById('webfont-css').media),
          'print',
          'the font sheet stays switched off while it has not arrived',
        );
      }
    } finally {
      await p.close();
    }
  });
}

test('a font sheet that arrives is switched on', h.T, async () => {
  const p = await h.openPage();
  try {
    // Serve a tiny sheet for the font host and load the page again.
    await p.context.unrouteAll({ behavior: 'ignoreErrors' });
    await p.context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.hostname === 'fonts.googleapis.com') {
        return route.fulfill({ status: 200, headers: { 'Content-Type': 'text/css' }, body: '.brand-title{outline:0}' });
      }
      if (url.origin === 'http://halvorn.test') return h.serveFile(route, url.pathname);
      return route.abort();
    });
    await p.page.reload({ waitUntil: 'load' });
    await p.until(() => document.getElementById('webfont-css').media === 'all');
  } finally {
    await p.close();
  }
});
