'use strict';
// What a screen reader is told of a scan's flood of payloads: a screen reader
// asks the page about every change it hears of, so the values that change
// every frame reach it at a pace of their own, while the window shows every
// frame as before.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { expectState, bar, h } = require('./ops');

after(h.closeBrowser);

const entry = (current, total, file, issue) => ({ done: false, current, total, file, flagged: issue !== '', issue, flaggedCount: 0 });

// Records, with the page's time, each value the scan's bar tells, each text
// it shows, and each fresh element of the flagged list with its name.
const RECORD = () => {
  const $ = (id) => document.getElementById(id);
  window.__told = { value: [], shown: [], list: [] };
  const track = $('scan-progress').parentElement;
  new MutationObserver(() => window.__told.value.push([performance.now(), track.getAttribute('aria-valuenow')])).observe(track, {
    attributes: true,
    attributeFilter: ['aria-valuenow'],
  });
  new MutationObserver(() => window.__told.shown.push([performance.now(), $('scan-percent').textContent])).observe($('scan-percent'), {
    childList: true,
    characterData: true,
    subtree: true,
  });
  const box = $('scan-details');
  new MutationObserver((records) => {
    for (const r of records)
      for (const n of r.addedNodes) if (n.id === 'scan-details') window.__told.list.push([performance.now(), n.getAttribute('aria-label')]);
  }).observe(box.parentElement, { childList: true });
};

// The shortest time between two of `times`.
const closest = (times) => Math.min(...times.slice(1).map((t, i) => t - times[i]));

const RUNS = [
  { name: 'every payload a flagged file', issue: 'File is missing' },
  { name: 'a sound client', issue: '' },
];

for (const run of RUNS) {
  test(
    `a flood of scan payloads, ${run.name}: the bar told twice a second at most, the flagged list renewed once a second at most, both ending on their last values, every frame shown`,
    h.T,
    async () => {
      const p = await h.bootWith(h.INSTALLED_QUIET, { clock: true });
      try {
        await p.click('btn-scan');
        await p.waitCall('start_full_scan');
        await p.page.evaluate(RECORD);
        // A payload every 20 ms for 4 s, as a scan of a large manifest sends them.
        const N = 200;
        for (let i = 1; i <= N; i++) {
          await p.emit('scan-progress', entry(i, N, `f${i}`, run.issue));
          await p.page.clock.runFor(20);
        }
        const flagged = run.issue ? N : 0;
        const files = run.issue ? Array.from({ length: N }, (_, i) => `f${i + 1}`) : [];
        await p.emit('scan-progress', { done: true, current: N, total: N, file: '', flaggedCount: flagged, flaggedFiles: files });
        await p.page.clock.runFor(100);
        await expectState(p, { busy: false, bottom: bar(100) });
        // The bar's last value within half a second of the end.
        await p.page.clock.runFor(500);
        const told = await p.page.evaluate(() => window.__told);
        const values = told.value.map(([t]) => t);
        assert.ok(values.length >= 4, `the bar told its value ${values.length} times`);
        assert.ok(closest(values) >= 500, `two values ${closest(values)} ms apart`);
        assert.equal(told.value.at(-1)[1], '100');
        assert.equal(await p.page.getAttribute('#scan-progress', 'style'), 'width: 100%;');
        // The percentage beside the bar follows the frames, far more often.
        assert.ok(told.shown.length > 4 * values.length, `${told.shown.length} texts shown, ${values.length} values told`);
        if (run.issue) {
          const renewals = told.list.map(([t]) => t);
          assert.ok(renewals.length >= 3 && renewals.length <= 6, `the list renewed ${renewals.length} times`);
          // The last one comes as the list settles at the end, whenever that is.
          const pouring = renewals.slice(0, -1);
          assert.ok(closest(pouring) >= 1000, `two renewals ${closest(pouring)} ms apart while rows came`);
          assert.equal(told.list.at(-1)[1], `Flagged files: ${N}`);
        } else {
          assert.deepEqual(told.list, [], 'a list that stays empty is never renewed');
        }
        assert.equal(await p.page.getAttribute('#scan-details', 'aria-label'), `Flagged files: ${flagged}`);
      } finally {
        await p.close();
      }
    },
  );
}
