'use strict';
// The shell's own script interface in a page, with the native side played by
// the test: batches handed to its receive function, messages it posts recorded.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

const SHELL = h.shellInterfaceScript();

// A page with the interface and one listener on 'work' whose body is chosen per
// case; the listener is registered through the interface's own invoke.
async function shellPage() {
  const b = await require('playwright-core').chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu'],
  });
  const page = await (await b.newContext({ viewport: { width: 400, height: 300 } })).newPage();
  await page.setContent('<!doctype html><html><body><div id="out">0</div></body></html>');
  await page.evaluate(() => {
    window.__posted = [];
    // The browser's own, for the test's frame marks: the interface counts the page's requests.
    window.__nativeFrame = window.requestAnimationFrame.bind(window);
    window.webkit = { messageHandlers: { halvorn: { postMessage: (m) => window.__posted.push(JSON.parse(m)) } } };
  });
  await page.addScriptTag({ content: SHELL });
  await page.evaluate(async () => {
    const shell = window.__halvornShell;
    window.__seen = [];
    const listening = shell.listen('work', (ev) => {
      window.__seen.push(ev.payload.n);
      const spin = performance.now() + (ev.payload.busyMs || 0);
      while (performance.now() < spin);
      if (ev.payload.show) document.getElementById('out').textContent = String(ev.payload.n);
      if (ev.payload.paintLater)
        requestAnimationFrame(() => {
          document.getElementById('out').textContent = 'later';
        });
    });
    const asked = window.__posted.find((m) => m.cmd === 'event|listen');
    shell.__receive(JSON.stringify([{ kind: 'answer', id: asked.id, value: 3 }]));
    await listening;
    window.__handler = asked.args.handler;
  });
  return { page, close: () => b.close() };
}

// Hands one batch of 'work' events over and reports what receive returned:
// a number at once, or a promise, with what it settled with and whether an
// animation frame came first.
function handOver(page, payloads) {
  return page.evaluate(async (list) => {
    const batch = list.map((payload) => ({ kind: 'event', event: 'work', handler: window.__handler, id: 3, payload }));
    let framed = false;
    window.__nativeFrame(() => {
      framed = true;
    });
    const returned = window.__halvornShell.__receive(JSON.stringify(batch));
    if (typeof returned === 'number') return { waits: false, took: returned };
    const took = await returned;
    return { waits: true, took, afterFrame: framed };
  }, payloads);
}

test('a batch is held for the next frame only when the page has gone a while without one and has something to show', h.T, async () => {
  const { page, close } = await shellPage();
  try {
    const cases = [
      { name: 'quick, shows something', payloads: [{ n: 1, show: true }], waits: false },
      { name: 'slow, shows nothing', payloads: [{ n: 2, busyMs: 40 }], waits: false },
      { name: 'slow, changes the document', payloads: [{ n: 3, busyMs: 40, show: true }], waits: true },
      { name: 'slow, waits for a frame to paint', payloads: [{ n: 4, busyMs: 40, paintLater: true }], waits: true },
    ];
    for (const c of cases) {
      // Idle first, so each case starts from a frame of its own.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
      const got = await handOver(page, c.payloads);
      assert.equal(got.waits, c.waits, c.name);
      const busy = c.payloads[0].busyMs || 0;
      assert.ok(got.took >= busy && got.took < busy + 30, `${c.name}: the batch's own time, not the wait (${got.took} ms)`);
      if (c.waits) assert.equal(got.afterFrame, true, `${c.name}: taken at the next frame`);
    }
    assert.deepEqual(await page.evaluate(() => window.__seen), [1, 2, 3, 4]);
  } finally {
    await close();
  }
});

test('back-to-back batches that keep the page busy still let frames through, every event in order', h.T, async () => {
  const { page, close } = await shellPage();
  try {
    const result = await page.evaluate(async () => {
      const frames = [];
      let over = false;
      const tick = (t) => {
        frames.push(t);
        if (!over) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      // As the shell does: the next batch only once the last is taken.
      let n = 0;
      let held = 0;
      for (let k = 0; k < 60; k++) {
        const batch = [];
        for (let i = 0; i < 20; i++)
          batch.push({ kind: 'event', event: 'work', handler: window.__handler, id: 3, payload: { n: ++n, busyMs: 0.5, show: true } });
        const taken = window.__halvornShell.__receive(JSON.stringify(batch));
        if (typeof taken !== 'number') ++held;
        await taken;
      }
      over = true;
      return { frames: frames.length, held, seen: window.__seen.length, inOrder: window.__seen.every((v, i) => v === i + 1) };
    });
    // 600 ms of work: without the hand-back there would be no frame in between
    // (how far apart frames come is the benchmark's to measure, not a test's).
    assert.ok(result.held >= 10, `${result.held} of 60 batches waited for a frame`);
    assert.ok(result.frames >= 10, `${result.frames} frames`);
    assert.deepEqual([result.seen, result.inOrder], [1200, true]);
  } finally {
    await close();
  }
});
