'use strict';
// A key held down presses a control once; two separate presses are two.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

// Counts, in the page, what the keys start besides commands: dialog showings
// and answers, list choices, switches turned.
function recordStarts() {
  const seen = { shown: 0, answered: 0, chosen: 0, switched: 0 };
  window.__starts = seen;
  const overlay = document.getElementById('modal-overlay');
  const hidden = (cls) => (cls || '').split(/\s+/).includes('hidden');
  // A record holds the value before its change; the value after is the next
  // record's of the same node and attribute, or the node's own for the last.
  new MutationObserver((records) => {
    records.forEach((r, i) => {
      const next = records.slice(i + 1).find((o) => o.target === r.target && o.attributeName === r.attributeName);
      const after = next ? next.oldValue : r.target.getAttribute(r.attributeName);
      if (r.target === overlay && r.attributeName === 'class') {
        if (hidden(r.oldValue) && !hidden(after)) seen.shown += 1;
        if (!hidden(r.oldValue) && hidden(after)) seen.answered += 1;
      } else if (r.attributeName === 'aria-selected' && r.target.getAttribute('role') === 'option' && after === 'true') {
        seen.chosen += 1;
      }
    });
  }).observe(document.body, { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['class', 'aria-selected'] });
  document.addEventListener('change', (ev) => {
    if (ev.target.type === 'checkbox') seen.switched += 1;
  });
}

// Launcher commands by name and the page's own starts, with no zero counts.
async function starts(p) {
  const tally = {};
  for (const name of await p.commandNames()) tally[name] = (tally[name] || 0) + 1;
  Object.assign(tally, await p.page.evaluate(() => ({ ...window.__starts })));
  return tally;
}

function since(before, now) {
  const diff = {};
  for (const [name, n] of Object.entries(now)) if (n - (before[name] || 0) > 0) diff[name] = n - (before[name] || 0);
  return diff;
}

// A key held down as the X server repeats it: a key-down, `repeats` more with
// `repeat` set (each in a task of its own), one key-up.
async function hold(p, key, repeats = 12) {
  for (let i = 0; i <= repeats; i++) {
    await p.page.keyboard.down(key);
    await p.flush();
  }
  await p.page.keyboard.up(key);
  await p.flush();
}

const PRESETS = ['pvp', 'crafting', 'raid'];
const LAUNCHER_UPDATE = { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.2.0', downloadUrl: 'https://swghalvorn.com/download' };
const rules = {
  ...h.defaultRules(h.INSTALLED_QUIET),
  launch_game: { success: true },
  get_profiles_cmd: [],
  get_presets: PRESETS,
  open_external: { success: true },
  check_launcher_update: LAUNCHER_UPDATE,
};

// Each control: how it is reached, the key, and what a held key and two
// separate presses start. The dialog's buttons take the focus as it opens and
// give it back to the control that opened it as it closes.
const CONTROLS = [
  { name: 'Play', focus: '#btn-play', held: { launch_game: 1 }, twice: { launch_game: 2 } },
  { name: 'Full Scan', focus: '#btn-scan', held: { start_full_scan: 1 }, twice: { start_full_scan: 2 } },
  { name: 'the Profiles tab', focus: '#btn-tab-profiles', held: { get_profiles_cmd: 1 }, twice: { get_profiles_cmd: 2 } },
  {
    name: 'a preset of the list',
    reach: (p) => p.tab('profiles'),
    focus: '#preset-list > :nth-child(2)',
    held: { chosen: 1 },
    twice: { chosen: 2 },
  },
  {
    name: 'Change (opens the dialog)',
    reach: (p) => p.tab('settings'),
    focus: '#btn-change-directory',
    held: { shown: 1 },
    twice: { shown: 1, answered: 1, change_client_directory: 1 },
  },
  {
    name: 'the dialog’s Cancel',
    reach: async (p) => {
      await p.tab('settings');
      await p.click('btn-change-directory');
    },
    focus: '#modal-cancel',
    held: { answered: 1 },
    twice: { answered: 1, shown: 1 },
  },
  {
    name: 'the dialog’s Continue',
    reach: async (p) => {
      await p.tab('settings');
      await p.click('btn-change-directory');
    },
    focus: '#modal-confirm',
    held: { answered: 1, change_client_directory: 1 },
    twice: { answered: 1, change_client_directory: 1, shown: 1 },
  },
  {
    name: 'the launcher update’s Download link',
    reach: async (p) => {
      await p.tab('settings');
      await p.click('btn-check-launcher-update');
      await p.until(() => document.querySelector('#launcher-update-message a') !== null);
    },
    focus: '#launcher-update-message a',
    keys: ['Enter'],
    held: { open_external: 1 },
    twice: { open_external: 2 },
  },
  {
    name: 'the multi-instance switch',
    reach: (p) => p.tab('settings'),
    focus: '#input-multi-instance',
    keys: [' '],
    held: { switched: 1 },
    twice: { switched: 2 },
  },
];

for (const row of CONTROLS) {
  for (const key of row.keys || ['Enter', ' ']) {
    for (const way of ['held', 'twice']) {
      const keyName = key === ' ' ? 'Space' : key;
      const how = way === 'held' ? 'held down' : 'pressed twice';
      test(`${keyName} ${how} on ${row.name} starts ${JSON.stringify(row[way])}`, h.T, async () => {
        const p = await h.bootWith(h.INSTALLED_QUIET, { rules, hold: ['change_client_directory', 'start_full_scan'] });
        try {
          await p.page.evaluate(recordStarts);
          if (row.reach) await row.reach(p);
          await p.focusOn(row.focus);
          const before = await starts(p);
          if (way === 'held') await hold(p, key);
          else await p.press(key, key);
          // Nothing to wait for but what the page does at once and in its next frame.
          await p.frame();
          assert.deepEqual(since(before, await starts(p)), row[way]);
          assert.deepEqual(p.errors, []);
        } finally {
          await p.close();
        }
      });
    }
  }
}

// A held arrow key still moves: along the tabs, in a list, on a slider.
const ARROWS = [
  { name: 'the tabs', focus: '#btn-tab-main', key: 'ArrowRight', repeats: 2, moved: (p) => p.focused(), want: 'btn-tab-settings' },
  {
    name: 'the preset list',
    reach: (p) => p.tab('profiles'),
    focus: '#preset-list > :first-child',
    key: 'ArrowDown',
    repeats: 2,
    moved: (p) => p.focused(),
    want: 'raid',
  },
  // From the settings' 60, five steps of 5.
  { name: 'the FPS slider', reach: (p) => p.tab('mods'), focus: '#input-fps', key: 'ArrowRight', repeats: 4, moved: (p) => p.value('input-fps'), want: '85' },
];

for (const row of ARROWS) {
  test(`a held ${row.key} still moves on ${row.name}, once per repeat`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET, { rules });
    try {
      if (row.reach) await row.reach(p);
      await p.focusOn(row.focus);
      await hold(p, row.key, row.repeats);
      assert.equal(await row.moved(p), row.want);
    } finally {
      await p.close();
    }
  });
}
