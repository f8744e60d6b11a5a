'use strict';
// Full scan and repair from the page: progress, ends and their effects.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { expectState, bar, runScan, flaggedScan, h } = require('./ops');

after(h.closeBrowser);

const entry = (current, total, file, issue = '') => ({
  done: false,
  current,
  total,
  file,
  flagged: issue !== '',
  issue,
  flaggedCount: 0,
});

const SCAN_ENDS = [
  {
    name: 'error before the scan could start',
    payloads: [{ done: true, current: 0, total: 0, file: '', error: 'Manifest parse error: bad', flaggedCount: 0 }],
    want: { status: ['Manifest parse error: bad', 'var(--danger)'], busy: false, play: 'disabled error', repair: 'hidden', detail: '', update: 'enabled' },
  },
  {
    name: 'cancelled after 3 of 10',
    payloads: [
      entry(1, 10, 'a'),
      entry(2, 10, 'b'),
      entry(3, 10, 'c'),
      { done: true, cancelled: true, current: 3, total: 10, file: '', flaggedCount: 0, flaggedFiles: [] },
    ],
    want: { status: ['Scan cancelled.', 'var(--text-dim)'], busy: false, play: 'ready', repair: 'hidden', bottom: bar(30), detail: '' },
  },
  {
    name: 'complete with one flagged file',
    payloads: [
      entry(1, 2, 'a.tre'),
      entry(2, 2, 'b.tre', 'File is missing'),
      { done: true, current: 2, total: 2, file: '', flaggedCount: 1, flaggedFiles: ['b.tre'] },
    ],
    want: {
      status: ['Scan complete. 1 issue(s) found.', 'var(--danger)'],
      busy: false,
      play: 'disabled error',
      repair: 'shown',
      repairCount: '1',
      update: 'enabled',
      bottom: bar(100),
      detail: '',
      lines: ['flagged: Issue: b.tre \u2014 File is missing'],
    },
  },
  {
    name: 'complete and clean, empty manifest',
    payloads: [{ done: true, current: 0, total: 0, file: '', flaggedCount: 0, flaggedFiles: [] }],
    want: {
      status: ['Up to date! Ready to play.', 'var(--success)'],
      busy: false,
      play: 'ready',
      repair: 'hidden',
      update: 'disabled',
      bottom: bar(0),
      lines: [],
    },
  },
];

for (const row of SCAN_ENDS) {
  test(`scan ends: ${row.name}`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      await runScan(p, row.payloads);
      await expectState(p, row.want);
      assert.equal(await p.listenerCount('scan-progress'), 0, 'the subscription ended with the final payload');
    } finally {
      await p.close();
    }
  });
}

test('scan progress: detail line, flagged lines accumulate, the next scan clears them; a cancel keeps the last flagged list', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.click('btn-scan');
    await expectState(p, { status: ['Scanning files...', 'var(--accent)'], busy: true, play: 'disabled', bottom: bar(0) });
    await p.emit('scan-progress', entry(1, 4, 'x/one.tre', 'File is missing'));
    await p.emit('scan-progress', entry(2, 4, 'x/two.tre'));
    await p.emit('scan-progress', entry(3, 4, 'x/three.tre', 'Size mismatch'));
    await expectState(p, {
      detail: 'Scanning: x/three.tre',
      bottom: bar(75),
      lines: ['flagged: Issue: x/one.tre \u2014 File is missing', 'flagged: Issue: x/three.tre \u2014 Size mismatch'],
    });
    await p.emit('scan-progress', { done: true, current: 4, total: 4, file: '', flaggedCount: 2, flaggedFiles: ['x/one.tre', 'x/three.tre'] });
    await expectState(p, { repairCount: '2', repair: 'shown' });

    await runScan(p, [entry(1, 2, 'a'), { done: true, cancelled: true, current: 1, total: 2, file: '', flaggedCount: 0, flaggedFiles: [] }]);
    await expectState(p, { lines: [], repair: 'hidden', status: ['Scan cancelled.', 'var(--text-dim)'] });
    await p.domClick('btn-repair');
    assert.deepEqual(
      (await p.calls('start_repair')).map((c) => c.args),
      [{ filesToRepair: ['x/one.tre', 'x/three.tre'] }],
    );
  } finally {
    await p.close();
  }
});

test('two scans at once list each file they flag once, and Repair counts the files', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    // Full Scan pressed twice: two runs, each of whose payloads reaches both followers.
    await p.click('btn-scan');
    await p.click('btn-scan');
    await p.waitCall('start_full_scan', 2);
    const files = ['a.tre', 'b/c.tre', 'd.tre'];
    const run = () => files.map((name, i) => entry(i + 1, 3, name, 'File is missing'));
    const [one, two] = [run(), run()];
    await p.emitAll('scan-progress', [one[0], two[0], two[1], one[1], one[2], two[2]]);
    const lines = files.map((name) => `flagged: Issue: ${name} \u2014 File is missing`);
    await expectState(p, { lines, busy: true });
    await p.emit('scan-progress', { done: true, current: 3, total: 3, file: '', flaggedCount: 3, flaggedFiles: files });
    await expectState(p, { lines, repair: 'shown', repairCount: '3', busy: false, status: ['Scan complete. 3 issue(s) found.', 'var(--danger)'] });
    assert.equal(await p.page.getAttribute('#scan-details', 'aria-label'), 'Flagged files: 3');
  } finally {
    await p.close();
  }
});

const THREE = ['a.tre', 'b/c.tre', 'd.tre'];
const file = (current, name, fileProgress = 0) => ({ done: false, current, total: 3, file: name, fileProgress });

const REPAIR_ENDS = [
  {
    name: 'complete',
    payloads: [file(0, 'a.tre'), file(0, 'a.tre', 100), file(1, 'b/c.tre'), file(2, 'd.tre'), { done: true, current: 3, total: 3, file: '' }],
    want: {
      status: ['Repair complete. Run Full Scan to verify.', 'var(--success)'],
      busy: false,
      play: 'ready',
      repair: 'hidden',
      update: 'enabled',
      bottom: bar(100),
      detail: '',
    },
  },
  {
    name: 'two files failed: not green, Repair still offered',
    payloads: [
      file(0, 'a.tre'),
      { done: false, current: 0, total: 3, file: 'a.tre', error: 'Failed to download a.tre: refused' },
      file(1, 'b/c.tre'),
      { done: false, current: 1, total: 3, file: 'b/c.tre', error: 'Failed to download b/c.tre: refused' },
      file(2, 'd.tre'),
      { done: true, current: 3, total: 3, file: '' },
    ],
    want: {
      status: ['2 file(s) not repaired. Run Full Scan.', 'var(--danger)'],
      busy: false,
      play: 'disabled error',
      repair: 'shown',
      repairCount: '3',
      bottom: bar(100),
    },
  },
  {
    name: 'files failed for want of room: the full disk is named',
    payloads: [
      file(0, 'a.tre'),
      { done: false, current: 0, total: 3, file: 'a.tre', error: 'Failed to download a.tre: No space left on device (os error 28)' },
      file(1, 'b/c.tre'),
      { done: false, current: 1, total: 3, file: 'b/c.tre', error: 'Failed to download b/c.tre: refused' },
      file(2, 'd.tre'),
      { done: true, current: 3, total: 3, file: '', diskFull: true },
    ],
    want: {
      status: ['2 file(s) not repaired. Run Full Scan. The disk is full.', 'var(--danger)'],
      busy: false,
      play: 'disabled error',
      repair: 'shown',
      repairCount: '3',
      bottom: bar(100),
    },
  },
  {
    name: 'stopped by an error',
    payloads: [{ done: true, current: 0, total: 0, file: '', error: 'Client folder not set.' }],
    want: { status: ['Client folder not set.', 'var(--danger)'], busy: false, play: 'disabled error', repair: 'shown' },
  },
  {
    name: 'cancelled',
    payloads: [file(0, 'a.tre', 40), { done: true, cancelled: true, current: 1, total: 3, file: '' }],
    want: { status: ['Repair cancelled.', 'var(--text-dim)'], busy: false, play: 'disabled error', repair: 'shown', detail: '', bottom: bar(13) },
  },
  {
    name: 'invocation refused by the shell',
    reject: 'missing argument filesToRepair',
    want: { status: ['missing argument filesToRepair', 'var(--danger)'], busy: false, repair: 'shown', play: 'disabled error' },
  },
  {
    name: 'answered without a final payload',
    answerNull: true,
    want: { status: ['The operation ended without reporting its result.', 'var(--danger)'], busy: false, repair: 'shown' },
  },
  {
    name: 'a second end in the same batch, then the answer: the first end alone counts',
    burst: [file(2, 'd.tre'), { done: true, current: 3, total: 3, file: '' }, { done: true, current: 3, total: 3, file: '', error: 'a second end' }],
    answerNull: true,
    want: { status: ['Repair complete. Run Full Scan to verify.', 'var(--success)'], busy: false, play: 'ready', repair: 'hidden', detail: '' },
  },
];

for (const row of REPAIR_ENDS) {
  test(`repair ends: ${row.name}`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      await flaggedScan(p, THREE);
      await p.click('btn-repair');
      await expectState(p, { busy: true, repair: 'shown, disabled', status: ['Scan complete. 3 issue(s) found.', 'var(--danger)'] });
      const call = await p.waitCall('start_repair');
      assert.deepEqual(call.args, { filesToRepair: THREE });
      if (row.burst) await p.emitBurst('repair-progress', row.burst);
      if (row.reject) await p.reject('start_repair', row.reject);
      else if (row.answerNull) await p.answer('start_repair', null);
      else if (row.payloads) await p.emitAll('repair-progress', row.payloads);
      await expectState(p, row.want);
      assert.equal(await p.listenerCount('repair-progress'), 0);
    } finally {
      await p.close();
    }
  });
}

test('repair progress: overall bar, counter and detail; a failed file shows but the repair stays busy', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await flaggedScan(p, THREE);
    await p.click('btn-repair');
    await p.emit('repair-progress', file(1, 'b/c.tre', 50));
    await expectState(p, {
      bottom: bar(50),
      status: ['Downloading files... [2/3]', 'var(--accent)'],
      detail: 'Downloading: b/c.tre (50%)',
      busy: true,
    });
    await p.emit('repair-progress', file(1, 'b/c.tre', 250));
    await expectState(p, { bottom: bar(117), detail: 'Downloading: b/c.tre (250%)' });
    await p.emit('repair-progress', { done: false, current: 1, total: 3, file: 'b/c.tre', error: 'Failed to download b/c.tre: timed out' });
    await expectState(p, { status: ['Failed to download b/c.tre: timed out', 'var(--danger)'], busy: true, play: 'disabled error' });
    await p.emit('repair-progress', file(2, 'd.tre', 10));
    await expectState(p, { status: ['Downloading files... [3/3]', 'var(--accent)'], busy: true });
  } finally {
    await p.close();
  }
});

test('Repair with no flagged files does nothing', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.domClick('btn-repair');
    assert.equal((await p.calls('start_repair')).length, 0);
    assert.equal((await p.calls('event|listen')).length, 0);
  } finally {
    await p.close();
  }
});

test('the wrapper invokes its command only once the subscription is in place', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['event|listen'] });
  try {
    await p.click('btn-scan');
    await p.waitCall('event|listen');
    assert.equal((await p.calls('start_full_scan')).length, 0);
    await p.answer('event|listen', 7);
    await p.waitCall('start_full_scan');
    await p.emit('scan-progress', { done: true, current: 0, total: 0, file: '', flaggedCount: 0, flaggedFiles: [] });
    const unlisten = await p.waitCall('event|unlisten');
    assert.deepEqual(unlisten.args, { event: 'scan-progress', eventId: 7 });
  } finally {
    await p.close();
  }
});

// The shell hands a batch's payloads over one after another, and the wrapper's
// unsubscription takes effect only after the batch: what a batch holds after
// the final payload (here the payloads of a second run of the same operation)
// still reaches the wrapper, which must drop it.
test('payloads in the same batch after the final one change nothing the end has shown', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.click('btn-scan');
    await p.waitCall('start_full_scan');
    await p.emitBurst('scan-progress', [
      entry(1, 2, 'a.tre', 'File is missing'),
      { done: true, current: 2, total: 2, file: '', flaggedCount: 1, flaggedFiles: ['a.tre'] },
      entry(1, 3, 'b.tre', 'File is missing'),
      entry(2, 3, 'c.tre'),
    ]);
    await p.frame();
    await p.frame();
    await expectState(p, {
      status: ['Scan complete. 1 issue(s) found.', 'var(--danger)'],
      busy: false,
      detail: '',
      bottom: bar(100),
      lines: ['flagged: Issue: a.tre \u2014 File is missing'],
      repairCount: '1',
    });
  } finally {
    await p.close();
  }
});

test('a refused subscription ends the scan as an error', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['event|listen'] });
  try {
    await p.click('btn-scan');
    await p.waitCall('event|listen');
    await p.reject('event|listen', 'event.listen not allowed');
    await expectState(p, { status: ['event.listen not allowed', 'var(--danger)'], busy: false, play: 'disabled error' });
    assert.equal((await p.calls('start_full_scan')).length, 0);
  } finally {
    await p.close();
  }
});

// What the flagged box holds: how tall its rows' box is, how many rows are in
// the document, and the texts of those in view after scrolling to `at` (0 the
// top, 1 the bottom), or to the top of row `row`.
async function flaggedView(p, at, row) {
  return p.page.evaluate(
    async ([where, k]) => {
      const box = document.getElementById('scan-details');
      box.scrollTop = k === undefined ? where * (box.scrollHeight - box.clientHeight) : k * 16;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const b = box.getBoundingClientRect();
      const rows = Array.from(box.querySelectorAll('.list-rows > *'));
      const inView = rows.filter((r) => {
        const q = r.getBoundingClientRect();
        return q.bottom > b.top && q.top < b.bottom;
      });
      return { height: box.scrollHeight, inDocument: rows.length, inView: inView.map((l) => `${l.className}: ${l.textContent}`) };
    },
    [at, row],
  );
}

test('a scan flagging 20,000 files lists every row in order while the document holds only those near the view', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const N = 20000;
    await p.click('btn-scan');
    await p.waitCall('start_full_scan');
    // The rows' height, the rows in the document and the busy state per frame, until the scan is over.
    await p.page.evaluate(() => {
      const frames = [];
      window.__frames = frames;
      const tick = () => {
        // Looked up each frame: the box is renewed as its name changes.
        const box = document.getElementById('scan-details');
        const busy = !document.getElementById('btn-cancel').classList.contains('hidden');
        frames.push([box.scrollHeight, box.querySelectorAll('.list-rows > *').length, busy]);
        if (busy) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const names = Array.from({ length: N }, (_, i) => `data/f${i}.tre`);
    const payloads = names.map((name, i) => entry(i + 1, N, name, i % 2 ? 'File is missing' : 'Size mismatch (expected 1, got 2)'));
    payloads.push({ done: true, current: N, total: N, file: '', flaggedCount: N, flaggedFiles: names });
    const line = (i) => `flagged: Issue: ${payloads[i].file} \u2014 ${payloads[i].issue}`;
    await p.emitBurst('scan-progress', payloads);
    await expectState(p, { busy: false, status: [`Scan complete. ${N} issue(s) found.`, 'var(--danger)'], repairCount: String(N) }, 'scan over', 90000);
    const frames = await p.page.evaluate(() => window.__frames);
    assert.ok(
      frames.every(([, inDocument]) => inDocument <= 60),
      `at most 60 rows in the document: ${Math.max(...frames.map((f) => f[1]))}`,
    );
    assert.ok(
      frames.every(([height, , busy]) => height === N * 16 || busy),
      'busy until the box holds every row',
    );

    const top = await flaggedView(p, 0);
    assert.equal(top.height, N * 16);
    assert.deepEqual(top.inView, [line(0)]);
    const bottom = await flaggedView(p, 1);
    assert.deepEqual(bottom.inView, [line(N - 1)]);
    assert.ok(bottom.inDocument <= 60, `${bottom.inDocument} rows in the document`);
    // Any row can be scrolled to, and its neighbours follow in order.
    for (const i of [1, 7777, 12345, N - 2]) {
      assert.deepEqual((await flaggedView(p, 0, i)).inView, [line(i)], `row ${i}`);
    }

    // The next scan empties the list, from wherever it was scrolled to.
    await p.emitBurst('scan-progress', []);
    await runScan(p, [entry(1, 2, 'a', 'File is missing'), { done: true, current: 2, total: 2, file: '', flaggedCount: 1, flaggedFiles: ['a'] }]);
    await expectState(p, { lines: ['flagged: Issue: a \u2014 File is missing'], busy: false });
    assert.deepEqual(await flaggedView(p, 0), { height: 16, inDocument: 1, inView: ['flagged: Issue: a \u2014 File is missing'] });
  } finally {
    await p.close();
  }
});

// Presses keys on the focused flagged box and gives the row at the top of the view after each.
async function topRowsAfter(p, keys) {
  const tops = [];
  for (const key of keys) {
    await p.page.keyboard.press(key);
    tops.push(
      await p.page.evaluate(async () => {
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const box = document.getElementById('scan-details');
        const top = box.getBoundingClientRect().top;
        const row = Array.from(box.querySelectorAll('.list-rows > *')).find((r) => r.getBoundingClientRect().bottom > top + 0.5);
        if (!row) return null;
        // The focus moves with the view: the row in it holds it, the list's one tab stop.
        const stops = box.querySelectorAll('[tabindex="0"]');
        if (document.activeElement !== row || stops.length !== 1 || stops[0] !== row) return 'the focus is elsewhere';
        return Number(row.getAttribute('aria-posinset')) - 1;
      }),
    );
  }
  return tops;
}

test(
  'the flagged list: a named list box whose options know their place, its row in view the tab stop the keys move by rows, rows kept on a scroll',
  h.T,
  async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      const N = 100;
      const payloads = Array.from({ length: N }, (_, i) => entry(i + 1, N, `f${i}`, 'File is missing'));
      await p.click('btn-scan');
      await p.waitCall('start_full_scan');
      // In two parts a frame apart: rows shown before the second part must learn the new count.
      await p.emitBurst('scan-progress', payloads.slice(0, 40));
      await p.frame();
      await p.frame();
      await p.emitBurst(
        'scan-progress',
        payloads.slice(40).concat([{ done: true, current: N, total: N, file: '', flaggedCount: N, flaggedFiles: payloads.map((x) => x.file) }]),
      );
      await expectState(p, { busy: false });
      const aria = await p.page.evaluate(() => {
        const box = document.getElementById('scan-details');
        return {
          box: [box.getAttribute('role'), box.getAttribute('aria-label'), box.tabIndex],
          rows: Array.from(box.querySelectorAll('.list-rows > *')).map((r) => [
            r.getAttribute('role'),
            r.getAttribute('aria-posinset'),
            r.getAttribute('aria-setsize'),
            r.textContent,
          ]),
        };
      });
      assert.deepEqual(aria.box, ['listbox', 'Flagged files: 100', -1]);
      assert.ok(aria.rows.length > 1 && aria.rows.length < N, `${aria.rows.length} rows in the document`);
      aria.rows.forEach((row, i) => assert.deepEqual(row, ['option', String(i + 1), String(N), `Issue: f${i} \u2014 File is missing`]));

      await p.page.focus('#btn-repair');
      await p.page.keyboard.press('Tab');
      assert.equal(await p.page.evaluate(() => document.activeElement.getAttribute('aria-posinset')), '1', 'Tab reaches the first row after Repair');
      assert.equal(await p.ring('#scan-details'), 'solid', 'the box shows the ring');
      assert.equal(await p.ring('#scan-details [aria-posinset="1"]'), 'none', 'the row shows none of its own');
      assert.deepEqual(
        await topRowsAfter(p, [
          'ArrowDown',
          'ArrowDown',
          'PageDown',
          'ArrowUp',
          'PageUp',
          'PageUp',
          'ArrowUp',
          'End',
          'ArrowDown',
          'PageDown',
          'ArrowUp',
          'Home',
        ]),
        [1, 2, 12, 11, 1, 0, 0, N - 1, N - 1, N - 1, N - 2, 0],
      );

      // A selection inside a row survives scrolls that keep that row near the view.
      const kept = await p.page.evaluate(() => {
        const row = document.querySelector('#scan-details [aria-posinset="6"]');
        row.dataset.mark = 'six';
        const range = document.createRange();
        range.selectNodeContents(row);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        return getSelection().toString();
      });
      assert.equal(kept, 'Issue: f5 \u2014 File is missing');
      assert.deepEqual(
        await topRowsAfter(p, ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp']),
        [1, 2, 3, 4, 5, 6, 7, 6],
      );
      assert.deepEqual(await p.page.evaluate(() => [document.querySelector('#scan-details [aria-posinset="6"]').dataset.mark, getSelection().toString()]), [
        'six',
        'Issue: f5 \u2014 File is missing',
      ]);
    } finally {
      await p.close();
    }
  },
);

test('a list too tall for the web view to lay out still reaches its first and last rows', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const N = 700000; // 11.2 million pixels at full height
    await p.click('btn-scan');
    await p.waitCall('start_full_scan');
    await p.page.evaluate((n) => {
      // In batches, as the shell sends them.
      for (let from = 0; from < n; from += 10000) {
        const batch = [];
        for (let i = from; i < Math.min(n, from + 10000); i++) {
          batch.push({ done: false, current: i + 1, total: n, file: `f${i}`, flagged: true, issue: 'File is missing', flaggedCount: i + 1 });
        }
        window.__native.emitBatch('scan-progress', batch);
      }
      window.__native.emit('scan-progress', { done: true, current: n, total: n, file: '', flaggedCount: n, flaggedFiles: [] });
    }, N);
    await expectState(p, { busy: false }, 'scan over', 60000);
    const top = await flaggedView(p, 0);
    assert.ok(top.height < N * 16, `capped at ${top.height} px`);
    assert.deepEqual(top.inView, ['flagged: Issue: f0 \u2014 File is missing']);
    const bottom = await flaggedView(p, 1);
    assert.deepEqual(bottom.inView, [`flagged: Issue: f${N - 1} \u2014 File is missing`]);
    const middle = await flaggedView(p, 0.5);
    assert.ok([1, 2].includes(middle.inView.length), `one or two rows in view: ${middle.inView}`);
    const at = Number(/f(\d+) /.exec(middle.inView[0])[1]);
    assert.ok(Math.abs(at - N / 2) < 2, `half way down shows row ${at}`);
    // The keys step by whole rows here too, where a pixel of scrolling is more than a row's pixel.
    await p.page.focus('#scan-details [tabindex="0"]');
    assert.deepEqual(await topRowsAfter(p, ['Home', 'ArrowDown', 'PageDown', 'End', 'ArrowUp', 'PageUp']), [0, 1, 11, N - 1, N - 2, N - 12]);
  } finally {
    await p.close();
  }
});

test('a flood of progress payloads paints the latest one once per frame; errors are counted and the final payload stays', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await flaggedScan(p, THREE);
    await p.click('btn-repair');
    await p.waitCall('start_repair');
    await p.page.evaluate(() => {
      window.__writes = 0;
      new MutationObserver((list) => {
        window.__writes += list.length;
      }).observe(document.getElementById('detail-line'), { childList: true, characterData: true, subtree: true });
    });
    const flood = [];
    for (let i = 0; i < 3000; i++) flood.push(file(i % 3, THREE[i % 3], i % 101));
    await p.emitBurst('repair-progress', flood);
    await p.frame();
    await expectState(p, { detail: 'Downloading: d.tre (70%)', status: ['Downloading files... [3/3]', 'var(--accent)'], bottom: bar(90), busy: true });
    const writes = await p.page.evaluate(() => window.__writes);
    assert.ok(writes >= 1 && writes <= 3, `3,000 payloads painted ${writes} times`);

    // Errors inside a flood are each counted; the final payload of the same
    // batch is what stays, whatever was painted before it.
    const mixed = [];
    for (let i = 0; i < 2000; i++) {
      mixed.push(file(1, 'b/c.tre', i % 100));
      if (i % 400 === 0) mixed.push({ done: false, current: 1, total: 3, file: 'b/c.tre', error: 'Failed to download b/c.tre: refused' });
    }
    mixed.push({ done: true, current: 3, total: 3, file: '' });
    await p.emitBurst('repair-progress', mixed);
    const end = {
      status: ['5 file(s) not repaired. Run Full Scan.', 'var(--danger)'],
      busy: false,
      detail: '',
      bottom: bar(100),
      play: 'disabled error',
      repair: 'shown',
    };
    await expectState(p, end);
    await p.frame();
    await p.frame();
    await expectState(p, end, 'nothing painted after the final payload', 0);
  } finally {
    await p.close();
  }
});

// A reader's accessibility client keeps the name it first read of an element,
// and the web view reports no renaming: the box is a fresh element whenever
// its count changes, at once with the focus elsewhere, once the focus has
// left it otherwise, and a focused row keeps the focus meanwhile.
test('the flagged list is a fresh element as its count changes, the focus in it kept until it leaves', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    const box = () => p.page.evaluate(() => (window.__box = document.getElementById('scan-details')) && true);
    const same = () => p.page.evaluate(() => window.__box === document.getElementById('scan-details') && window.__box.isConnected);
    const name = () => p.page.getAttribute('#scan-details', 'aria-label');
    await p.click('btn-scan');
    await p.waitCall('start_full_scan');
    await box();
    await p.emitBurst('scan-progress', [entry(1, 3, 'a', 'File is missing'), entry(2, 3, 'b', 'File is missing')]);
    await p.frame();
    await p.frame();
    assert.equal(await name(), 'Flagged files: 2');
    assert.equal(await same(), false, 'renewed with the focus elsewhere');

    await p.page.focus('#scan-details [tabindex="0"]');
    await box();
    await p.emitBurst('scan-progress', [entry(3, 3, 'c', 'File is missing')]);
    await p.frame();
    await p.frame();
    assert.equal(await name(), 'Flagged files: 3');
    assert.deepEqual([await same(), await p.page.evaluate(() => document.activeElement.getAttribute('aria-posinset'))], [true, '1'], 'kept while focused');
    await p.page.focus('#status-line');
    await p.frame();
    assert.equal(await same(), false, 'renewed once the focus left');
    assert.deepEqual(
      await p.page.evaluate(() => Array.from(document.querySelectorAll('#scan-details .list-rows > *')).map((r) => r.textContent)),
      ['Issue: a \u2014 File is missing', 'Issue: b \u2014 File is missing', 'Issue: c \u2014 File is missing'],
      'its rows moved in',
    );
    // The fresh box still scrolls and takes the keys.
    await p.page.focus('#scan-details [tabindex="0"]');
    await p.page.keyboard.press('ArrowDown');
    await p.frame();
    assert.equal(await p.page.evaluate(() => document.activeElement.getAttribute('aria-posinset')), '2');
  } finally {
    await p.close();
  }
});

// One row per manifest entry flagged, told apart by its place and its name:
// a manifest's own two entries of one file keep two rows, two scans at once
// and a scan after a scan list each entry once. The list's name, the line and
// Repair agree, and Repair sends every flagged text, a duplicate twice.
const bottom = (current, size) => entry(current, 2, 'bottom.tre', `Size mismatch: expected ${size} bytes`);
const DUPLICATE = { payloads: [bottom(1, 7), bottom(2, 9)], files: ['bottom.tre', 'bottom.tre'] };
const SINGLE = { payloads: [entry(1, 2, 'a.tre', 'File is missing'), entry(2, 2, 'b.tre')], files: ['a.tre'] };
const BY_ENTRY = [
  { name: 'a manifest naming one file twice', manifest: DUPLICATE, scans: 'one' },
  { name: 'two scans at once of that manifest', manifest: DUPLICATE, scans: 'at once' },
  { name: 'a scan after a scan that flagged the same file', manifest: SINGLE, scans: 'in a row' },
  { name: 'a scan after a scan of a manifest naming one file twice', manifest: DUPLICATE, scans: 'in a row' },
];

for (const row of BY_ENTRY) {
  test(`flagged rows by entry: ${row.name}`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET);
    try {
      const { payloads, files } = row.manifest;
      const end = { done: true, current: 2, total: 2, file: '', flaggedCount: files.length, flaggedFiles: files };
      if (row.scans === 'one') await runScan(p, [...payloads, end]);
      else if (row.scans === 'in a row') {
        await runScan(p, [...payloads, end]);
        await expectState(p, { busy: false });
        await runScan(p, [...payloads, end]);
      } else {
        // Each payload of either run reaches the followers of both.
        await p.click('btn-scan');
        await p.click('btn-scan');
        await p.waitCall('start_full_scan', 2);
        await p.emitAll('scan-progress', [payloads[0], payloads[0], payloads[1], payloads[1], end]);
      }
      const lines = payloads.filter((x) => x.flagged).map((x) => `flagged: Issue: ${x.file} \u2014 ${x.issue}`);
      const count = String(files.length);
      await expectState(p, { lines, busy: false, repair: 'shown', repairCount: count, status: [`Scan complete. ${count} issue(s) found.`, 'var(--danger)'] });
      assert.equal(await p.page.getAttribute('#scan-details', 'aria-label'), `Flagged files: ${count}`);
      await p.click('btn-repair');
      assert.deepEqual((await p.waitCall('start_repair')).args, { filesToRepair: files });
    } finally {
      await p.close();
    }
  });
}
