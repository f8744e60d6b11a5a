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

// The interface's FRAME_GAP_MS: how long the page may go without a frame.
const FRAME_GAP_MS = 8;

// Until the page has shown a frame of its own: the interface's watch of the
// last frame has fired, so the next batch starts the page's gap afresh.
function nextFrame(page) {
  return page.evaluate(() => new Promise((resolve) => window.__nativeFrame(() => setTimeout(resolve, 0))));
}

// Hands one batch of 'work' events over and reports what receive returned (a
// number at once, or a promise and what it settled with), how long receive
// itself ran, and for a promise whether an animation frame came before it
// settled and how long after the hand-over it did.
function handOver(page, payloads) {
  return page.evaluate(async (list) => {
    const batch = list.map((payload) => ({ kind: 'event', event: 'work', handler: window.__handler, id: 3, payload }));
    let framed = false;
    window.__nativeFrame(() => {
      framed = true;
    });
    const start = performance.now();
    const returned = window.__halvornShell.__receive(JSON.stringify(batch));
    const inReceive = performance.now() - start;
    if (typeof returned === 'number') return { waits: false, took: returned, inReceive };
    const took = await returned;
    return { waits: true, took, inReceive, afterFrame: framed, settledAfter: performance.now() - start };
  }, payloads);
}

// The rule is one of time: only a batch the page handled in less than the
// gap is sure not to have gone the gap without a frame. Such a case is tried
// until receive ran that quickly, however slow the machine is now and then.
test('a batch is held for the next frame only when the page has gone a while without one and has something to show', h.T, async () => {
  const { page, close } = await shellPage();
  try {
    const cases = [
      { name: 'quick, shows something', payload: { show: true }, waits: false, quick: true },
      { name: 'slow, shows nothing', payload: { busyMs: 40 }, waits: false },
      { name: 'slow, changes the document', payload: { busyMs: 40, show: true }, waits: true },
      { name: 'slow, waits for a frame to paint', payload: { busyMs: 40, paintLater: true }, waits: true },
    ];
    const handed = [];
    for (const c of cases) {
      let got;
      for (let attempt = 1; ; attempt++) {
        await nextFrame(page);
        handed.push(handed.length + 1);
        got = await handOver(page, [{ n: handed.length, ...c.payload }]);
        if (!c.quick || got.inReceive < FRAME_GAP_MS) break;
        assert.ok(attempt < 20, `${c.name}: receive never ran in under ${FRAME_GAP_MS} ms (${got.inReceive} ms)`);
      }
      assert.equal(got.waits, c.waits, `${c.name} (receive ran ${got.inReceive} ms)`);
      const busy = c.payload.busyMs || 0;
      // Measured inside receive, so never more than receive ran: the batch's own time, not the wait.
      assert.ok(got.took >= busy && got.took <= got.inReceive, `${c.name}: took ${got.took} ms, receive ran ${got.inReceive} ms`);
      if (c.waits) {
        // Taken at the next frame, or by the fallback of 100 ms when no frame comes.
        assert.ok(got.afterFrame || got.settledAfter >= 100, `${c.name}: taken after ${got.settledAfter} ms without a frame`);
      }
    }
    assert.deepEqual(await page.evaluate(() => window.__seen), handed);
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
      let atAFrame = 0;
      let unexplained = 0;
      for (let k = 0; k < 60; k++) {
        const batch = [];
        for (let i = 0; i < 20; i++)
          batch.push({ kind: 'event', event: 'work', handler: window.__handler, id: 3, payload: { n: ++n, busyMs: 0.5, show: true } });
        let framed = false;
        window.__nativeFrame(() => {
          framed = true;
        });
        const start = performance.now();
        const taken = window.__halvornShell.__receive(JSON.stringify(batch));
        if (typeof taken !== 'number') ++held;
        await taken;
        if (framed) ++atAFrame;
        else if (typeof taken !== 'number' && performance.now() - start < 100) ++unexplained;
      }
      over = true;
      return { frames: frames.length, held, atAFrame, unexplained, seen: window.__seen.length, inOrder: window.__seen.every((v, i) => v === i + 1) };
    });
    // Each batch keeps the page busy for 10 ms, more than the gap, and
    // changes the document: every one waits for a frame (or the fallback),
    // so frames come in between however fast the machine is. Without the
    // hand-back there would be no frame in between.
    assert.equal(result.held, 60, `${result.held} of 60 batches waited for a frame`);
    assert.equal(result.unexplained, 0, `${result.unexplained} batches were taken early without a frame`);
    assert.ok(result.atAFrame >= 1, `no batch was taken at a frame (${result.frames} frames)`);
    assert.deepEqual([result.seen, result.inOrder], [1200, true]);
  } finally {
    await close();
  }
});

test('an announcement goes to the shell as a text with the token, and is answered nothing', h.T, async () => {
  const { page, close } = await shellPage();
  try {
    const got = await page.evaluate(() => {
      window.__posted.length = 0;
      const returned = ['Settings saved.', 42].map((text) => window.__halvornShell.announce(text));
      return { returned, posted: window.__posted.splice(0) };
    });
    const token = got.posted[0] && got.posted[0].token;
    assert.ok(typeof token === 'string' && token.length > 0);
    assert.deepEqual(got.posted, [
      { token, announce: 'Settings saved.' },
      { token, announce: '42' },
    ]);
    assert.deepEqual(got.returned, [undefined, undefined]);
  } finally {
    await close();
  }
});
