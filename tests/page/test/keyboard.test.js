'use strict';
// The page without a mouse: the Settings toggles, the profile and preset list
// boxes, the instruction dialog and the launcher update's Download link, each
// reached with Tab and worked with the keys their kind of control takes.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

test('the Settings toggles are tab stops that show a ring and switch with Space, so a user name can be typed', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET);
  try {
    await p.tab('settings');
    const track = (id) => `label:has(#${id}) .toggle-track`;
    // A mouse click shows no ring.
    await p.page.click('label:has(#input-multi-instance)');
    await p.page.click('label:has(#input-multi-instance)');
    assert.equal(await p.ring(track('input-multi-instance')), 'none', 'no ring after a click');

    await p.focusOn('#btn-open-current-directory');
    await p.press('Tab');
    assert.equal(await p.focused(), 'input-save-username');
    assert.equal(await p.page.getAttribute('#input-save-username', 'role'), 'switch');
    assert.equal(await p.ring(track('input-save-username')), 'solid', 'the focused toggle shows its ring');
    assert.equal(await p.disabled('input-username'), true);
    await p.press(' ');
    assert.equal((await p.props(['input-save-username'], 'checked'))['input-save-username'], true);
    assert.equal(await p.disabled('input-username'), false, 'Space turned the toggle on and unlocked the user name');
    assert.equal(await p.hasClass('unsaved-toast', 'visible'), true);

    await p.press('Tab');
    assert.equal(await p.focused(), 'input-multi-instance');
    await p.press(' ');
    assert.equal((await p.props(['input-multi-instance'], 'checked'))['input-multi-instance'], true);
    await p.press('Tab');
    assert.equal(await p.focused(), 'input-username');
    await p.page.keyboard.type('kira');
    await p.click('btn-save-settings');
    const saved = (await p.calls('save_config')).at(-1).args.cfg;
    assert.deepEqual([saved.saveUsername, saved.savedUsername, saved.multiInstance], [true, 'kira', true]);

    // The look is the mouse user's: track and text 12 px apart, the check box out of sight.
    const look = await p.page.evaluate(() => {
      const label = document.querySelector('label:has(#input-save-username)');
      const box = label.querySelector('input').getBoundingClientRect();
      const trackBox = label.querySelector('.toggle-track').getBoundingClientRect();
      const text = label.querySelector('.toggle-text').getBoundingClientRect();
      return { gap: text.left - trackBox.right, trackLeft: trackBox.left - label.getBoundingClientRect().left, box: [box.width, box.height] };
    });
    assert.deepEqual(look, { gap: 12, trackLeft: 0, box: [1, 1] });
  } finally {
    await p.close();
  }
});

const prof = (account) => ({
  name: `${account}/Vessar`,
  username: account,
  server: 'Vessar',
  characterId: null,
  displayName: `${account}: Vessar`,
  meta: 'Vessar',
  description: account,
});
// Each list: where Tab enters it from, its name, its items' texts, and what no selection and a selection of item 1 or 2 show.
const LISTS = [
  {
    list: 'profile-list',
    label: 'Profiles',
    from: '.tab-item[data-page="settings"]',
    chosen: (p) => p.text('selected-profile-name'),
    names: ['ann: VessarVessar', 'bob: VessarVessar', 'cid: VessarVessar'],
    shows: ['None', 'bob: Vessar', 'cid: Vessar'],
  },
  {
    list: 'preset-list',
    label: 'Presets',
    from: '#btn-refresh-profiles',
    chosen: async (p) => {
      await p.click('btn-delete-preset');
      const last = (await p.calls('delete_preset')).at(-1);
      return last ? last.args.name : null;
    },
    names: ['pvp', 'crafting', 'raid'],
    shows: [null, 'crafting', 'raid'],
  },
];

for (const row of LISTS) {
  test(`the ${row.label} list is a list box: one tab stop, arrows, Home and End move, Enter and Space select`, h.T, async () => {
    const p = await h.bootWith(h.INSTALLED_QUIET, {
      rules: {
        ...h.defaultRules(h.INSTALLED_QUIET),
        get_profiles_cmd: ['ann', 'bob', 'cid'].map(prof),
        get_presets: ['pvp', 'crafting', 'raid'],
        delete_preset: { success: false, error: 'Preset not found.' },
      },
    });
    try {
      await p.tab('profiles');
      const state = () =>
        p.page.evaluate((id) => {
          const list = document.getElementById(id);
          return {
            role: list.getAttribute('role'),
            label: list.getAttribute('aria-label'),
            items: Array.from(list.children).map((i) => [
              i.getAttribute('role'),
              i.getAttribute('aria-selected'),
              i.tabIndex,
              i.classList.contains('selected'),
            ]),
          };
        }, row.list);
      const item = (selected, tabIndex) => ['option', String(selected), tabIndex, selected];
      assert.deepEqual(await state(), { role: 'listbox', label: row.label, items: [item(false, 0), item(false, -1), item(false, -1)] });
      assert.equal(await row.chosen(p), row.shows[0]);

      await p.focusOn(row.from);
      await p.press('Tab');
      assert.equal(await p.focused(), row.names[0], 'Tab enters at the first item');
      assert.equal(await p.ring(`#${row.list} > :first-child`), 'solid');
      const moves = [
        ['ArrowDown', 1],
        ['ArrowDown', 2],
        ['ArrowDown', 2],
        ['Home', 0],
        ['ArrowUp', 0],
        ['End', 2],
        ['ArrowUp', 1],
      ];
      await p.focusWalk(moves.map(([key, at]) => [key, row.names[at]]));
      assert.deepEqual(
        (await state()).items.map((i) => i[1]),
        ['false', 'false', 'false'],
        'moving the focus selects nothing',
      );
      assert.equal(await row.chosen(p), row.shows[0]);

      await p.focusOn(`#${row.list} > :nth-child(2)`);
      await p.press('Enter');
      assert.deepEqual((await state()).items, [item(false, -1), item(true, 0), item(false, -1)]);
      assert.equal(await row.chosen(p), row.shows[1]);
      await p.focusOn(`#${row.list} > :nth-child(2)`);
      await p.press('ArrowDown', ' ');
      assert.deepEqual((await state()).items, [item(false, -1), item(false, -1), item(true, 0)]);
      assert.equal(await row.chosen(p), row.shows[2]);
      // Leaving and coming back lands on the selected item.
      await p.focusOn(row.from);
      await p.press('Tab');
      assert.equal(await p.focused(), row.names[2]);
    } finally {
      await p.close();
    }
  });
}

test('the dialog takes the focus, keeps Tab inside, closes by its buttons only and gives the focus back', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_QUIET, { hold: ['change_client_directory'] });
  try {
    await p.tab('settings');
    await p.focusOn('#btn-change-directory');
    await p.press('Enter');
    assert.equal(await p.shown('modal-overlay'), true);
    const dialog = await p.page.evaluate(() => {
      const box = document.querySelector('[role="dialog"]');
      return [box.getAttribute('aria-modal'), document.getElementById(box.getAttribute('aria-labelledby')).textContent];
    });
    assert.deepEqual(dialog, ['true', 'Change Client Directory']);
    assert.equal(await p.focused(), 'modal-confirm');
    assert.equal(await p.ring('#modal-confirm'), 'auto', 'the keyboard user sees where the focus is');
    await p.focusWalk([
      ['Tab', 'modal-cancel'],
      ['Tab', 'modal-confirm'],
      ['Shift+Tab', 'modal-cancel'],
      ['Shift+Tab', 'modal-confirm'],
    ]);
    // A click beside the box drops the focus, but Tab brings it back into the box, never to the page behind.
    await p.page.mouse.click(10, 640);
    await p.press('Tab');
    assert.match(await p.focused(), /^modal-(cancel|confirm)$/);
    assert.equal(await p.shown('modal-overlay'), true, 'an outside click does not close it');

    // No key closes it: Escape leaves it up and answers nothing.
    await p.focusOn('#modal-cancel');
    await p.press('Escape');
    assert.equal(await p.shown('modal-overlay'), true, 'Escape does not close it');
    assert.equal(await p.focused(), 'modal-cancel');
    assert.equal((await p.calls('change_client_directory')).length, 0);

    // Cancel, reached with Tab, answers no.
    await p.press('Enter');
    assert.equal(await p.shown('modal-overlay'), false);
    assert.equal((await p.calls('change_client_directory')).length, 0, 'Cancel answers no');
    assert.equal(await p.focused(), 'btn-change-directory', 'the focus is back on the opener');

    await p.press('Enter');
    assert.equal(await p.focused(), 'modal-confirm');
    await p.press('Enter');
    assert.equal(await p.shown('modal-overlay'), false);
    assert.equal((await p.calls('change_client_directory')).length, 1, 'Enter on Continue answers yes');
    assert.equal(await p.focused(), 'btn-change-directory');
  } finally {
    await p.close();
  }
});

test('the Download link of a launcher update is a tab stop that Enter opens', h.T, async () => {
  const url = 'https://swghalvorn.com/download';
  const p = await h.bootWith(h.DEFAULT_CONFIG, {
    rules: {
      ...h.defaultRules(),
      open_external: { success: true },
      check_launcher_update: { upToDate: false, currentVersion: '0.1.0', latestVersion: '0.2.0', downloadUrl: url },
    },
  });
  try {
    await p.tab('settings');
    await p.focusOn('#btn-check-launcher-update');
    await p.press('Enter');
    assert.equal(await p.text('launcher-update-message'), 'Update available: v0.2.0 - Download');
    await p.press('Tab');
    assert.equal(await p.focused(), 'Download');
    assert.equal(await p.page.getAttribute('#launcher-update-message a', 'role'), 'link');
    assert.equal(await p.ring('#launcher-update-message a'), 'solid');
    await p.press('Enter');
    assert.deepEqual(
      (await p.calls('open_external')).map((c) => c.args.url),
      [url],
    );
  } finally {
    await p.close();
  }
});

// A second Enter never starts anything: the control the first one pressed is
// disabled by it (or, for Repair, hidden at its end), and the focus that falls
// off goes to the status line, where a key starts nothing, and stays there once
// the run is over, not on Play or Full Scan. Each case: the control pressed
// twice during a repair the mouse started, whether the repair ends before the
// second press or after it, its end, what the page sent and the status line
// once it is over.
const flaggedEnd = { done: true, current: 2, total: 2, file: '', flaggedCount: 2, flaggedFiles: ['a.tre', 'b.tre'] };
const repaired = { done: true, current: 2, total: 2, file: '' };
const cancelled = { done: true, cancelled: true, current: 1, total: 2, file: '' };
const failed = { done: true, current: 0, total: 2, file: '', error: 'Failed to fetch manifest: connection refused' };
const TWICE = [
  { control: 'btn-repair', ends: 'after', end: repaired, cancels: 0, status: 'Repair complete. Run Full Scan to verify.' },
  { control: 'btn-cancel', ends: 'after', end: cancelled, cancels: 1, status: 'Repair cancelled.' },
  // Every file repaired: Play turns ready as the second press comes.
  { control: 'btn-repair', ends: 'between', end: repaired, cancels: 0, status: 'Repair complete. Run Full Scan to verify.' },
  // Repair is enabled again by these ends, and Full Scan is there as ever.
  { control: 'btn-repair', ends: 'between', end: failed, cancels: 0, status: failed.error },
  { control: 'btn-cancel', ends: 'between', end: cancelled, cancels: 1, status: 'Repair cancelled.' },
];

// Installed, two files flagged by a scan, so Repair is offered.
async function bootFlagged() {
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), cancel_operation: null } });
  await p.click('btn-scan');
  await p.waitCall('start_full_scan');
  await p.emit('scan-progress', flaggedEnd);
  return p;
}

const idle = () => document.getElementById('btn-cancel').classList.contains('hidden');

for (const row of TWICE) {
  const endName = row.end.error ? 'an error' : row.end.cancelled ? 'its cancel' : 'every file repaired';
  test(`Enter twice on ${row.control}, the repair ending ${row.ends} the presses with ${endName}: one command, nothing started after`, h.T, async () => {
    const p = await bootFlagged();
    try {
      if (row.control !== 'btn-repair') await p.click('btn-repair');
      await p.focusOn('#' + row.control);
      await p.press('Enter');
      await p.waitCall('start_repair');
      await p.emit('repair-progress', { done: false, current: 0, total: 2, file: 'a.tre', fileProgress: 30 });
      assert.equal(await p.focused(), 'status-line', 'the focus fell off the pressed control');
      if (row.ends === 'between') {
        await p.emit('repair-progress', row.end);
        await p.until(idle);
        await p.press('Enter');
      } else {
        await p.press('Enter');
        await p.frame();
        await p.press('Enter');
        assert.equal(await p.shown('btn-cancel'), true, 'still busy');
        await p.emit('repair-progress', row.end);
        await p.until(idle);
      }
      await p.frame();
      await p.press('Enter');
      await h.sleep(200);
      const count = async (cmd) => (await p.calls(cmd)).length;
      assert.deepEqual(
        { repairs: await count('start_repair'), cancels: await count('cancel_operation'), scans: await count('start_full_scan') },
        { repairs: 1, cancels: row.cancels, scans: 1 },
      );
      for (const cmd of ['launch_game', 'start_move_directory', 'start_install_from_swg', 'check_for_updates']) assert.equal(await count(cmd), 0, cmd);
      assert.equal(await p.focused(), 'status-line', 'the end left the focus where it fell');
      assert.equal(await p.text('status-line'), row.status, 'the end of the run is what the line still shows');
      assert.deepEqual(p.errors, []);
    } finally {
      await p.close();
    }
  });
}

test('while an operation runs, Tab goes on from the status line to the bar’s buttons, and the end leaves the focus there', h.T, async () => {
  const p = await bootFlagged();
  try {
    await p.focusOn('#btn-repair');
    await p.press('Enter');
    await p.waitCall('start_repair');
    await p.until(() => document.activeElement.id === 'status-line');
    await p.focusWalk([
      ['Tab', 'btn-cancel'],
      ['Tab', 'btn-scan'],
      ['Shift+Tab', 'btn-cancel'],
      ['Tab', 'btn-scan'],
    ]);
    // Full Scan is the player's own choice now: the end, which makes Play ready, leaves the focus there.
    await p.emit('repair-progress', { done: true, current: 2, total: 2, file: '' });
    await p.frame();
    assert.equal(await p.classSet('btn-play'), 'play-circle ready');
    assert.equal(await p.focused(), 'btn-scan');
  } finally {
    await p.close();
  }
});
