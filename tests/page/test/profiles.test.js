'use strict';
// The Profiles screen: list and selection, copy and paste, presets.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

const prof = (account, server, characterId = null) => ({
  name: `${account}/${server}`,
  username: account,
  server,
  characterId,
  displayName: `${account}: ${characterId || server}`,
  meta: server,
  description: `Account: ${account}  |  Server: ${server}` + (characterId ? `  |  Character ID: ${characterId}` : ''),
});
const ANN = prof('ann', 'Vessar');
const BOB = prof('bob', 'TC-Orrin', '1234');

async function profilesPage(extraRules = {}, opts = {}) {
  const p = await h.bootWith(h.INSTALLED_QUIET, { rules: { ...h.defaultRules(h.INSTALLED_QUIET), get_profiles_cmd: [ANN, BOB], ...extraRules }, ...opts });
  await p.tab('profiles');
  return p;
}

const pick = async (p, selector, n) => {
  await p.page.locator(selector).nth(n).click();
  await p.flush();
};
const message = async (p) => [await p.text('profile-message'), await p.classes('profile-message')];

test('no client folder: the Profiles tab shows the placeholder and no selection', h.T, async () => {
  const p = await h.bootWith(h.DEFAULT_CONFIG, { rules: { ...h.defaultRules(), get_profiles_cmd: [] } });
  try {
    await p.tab('profiles');
    assert.equal(await p.text('profile-list'), 'No profiles found. Set your client folder in Settings, then click Refresh.');
    assert.deepEqual([await p.text('selected-profile-name'), await p.text('profile-description')], ['None', 'No profile selected']);
  } finally {
    await p.close();
  }
});

test('list, selection, refresh that keeps the selection, refresh that finds none', h.T, async () => {
  const p = await profilesPage({}, { hold: ['get_profiles_cmd'] });
  try {
    await p.answer('get_profiles_cmd', [ANN, BOB, { name: 'cid/srv', displayName: '', meta: null, description: '' }]);
    const items = () =>
      p.page.evaluate(() =>
        Array.from(document.querySelectorAll('#profile-list .profile-item')).map((i) => [i.className, i.children[0].textContent, i.children[1].textContent]),
      );
    assert.deepEqual(await items(), [
      ['profile-item', 'ann: Vessar', 'Vessar'],
      ['profile-item', 'bob: 1234', 'TC-Orrin'],
      ['profile-item', 'cid/srv', ''],
    ]);
    await pick(p, '.profile-item', 1);
    assert.deepEqual([await p.text('selected-profile-name'), await p.text('profile-description')], ['bob: 1234', BOB.description]);
    await pick(p, '.profile-item', 2);
    assert.deepEqual([await p.text('selected-profile-name'), await p.text('profile-description')], ['cid/srv', 'No description available.']);
    await pick(p, '.profile-item', 1);
    // bob's folder is still there, ann's is gone: the selection stays
    await p.click('btn-refresh-profiles');
    await p.answer('get_profiles_cmd', [BOB]);
    assert.deepEqual(await items(), [['profile-item selected', 'bob: 1234', 'TC-Orrin']]);
    assert.equal(await p.text('selected-profile-name'), 'bob: 1234');
    // ann is selected, then vanishes while others remain: the name is kept and sent
    await p.click('btn-refresh-profiles');
    await p.answer('get_profiles_cmd', [ANN, BOB]);
    await pick(p, '.profile-item', 0);
    await p.click('btn-refresh-profiles');
    await p.answer('get_profiles_cmd', [BOB]);
    assert.equal(await p.text('selected-profile-name'), 'ann: Vessar');
    await p.page.locator('#input-preset-name').fill('kb');
    await p.rule('save_preset', { success: false, error: 'Source profile not found.' });
    await p.click('btn-save-preset');
    assert.deepEqual((await p.calls('save_preset'))[0].args, { name: 'kb', source: 'ann/Vessar' });
    assert.deepEqual(await message(p), ['Source profile not found.', 'inline-message error']);
    await p.click('btn-refresh-profiles');
    await p.answer('get_profiles_cmd', []);
    assert.deepEqual([await p.text('selected-profile-name'), await p.text('profile-description')], ['None', 'No profile selected']);
    await p.click('btn-copy-profile');
    assert.deepEqual(await message(p), ['Select a profile first.', 'inline-message error']);
  } finally {
    await p.close();
  }
});

test('copy and paste checks, in order', h.T, async () => {
  const p = await profilesPage({ migrate_profile: { success: true, filesCopied: 3 } });
  try {
    const steps = [
      [null, 'btn-paste-profile', ["Copy a profile's input settings first.", 'inline-message error']],
      [null, 'btn-copy-profile', ['Select a profile first.', 'inline-message error']],
      [0, 'btn-copy-profile', ['Copied input settings from "ann/Vessar".', 'inline-message success']],
      [null, 'btn-paste-profile', ['Source and target profiles must be different.', 'inline-message error']],
    ];
    for (const [select, btn, want] of steps) {
      if (select !== null) await pick(p, '.profile-item', select);
      await p.click(btn);
      assert.deepEqual(await message(p), want, btn);
    }
    assert.equal(await p.text('copied-profile-name'), 'ann/Vessar', 'the copied profile shows by its name');
    assert.equal((await p.calls('migrate_profile')).length, 0);
    await pick(p, '.profile-item', 1);
    await p.click('btn-paste-profile');
    assert.deepEqual((await p.calls('migrate_profile'))[0].args, { source: 'ann/Vessar', target: 'bob/TC-Orrin', migrateKeybinds: true, migrateOptions: true });
    assert.deepEqual(await message(p), ['Pasted input settings from "ann/Vessar" to "bob/TC-Orrin".', 'inline-message success']);
  } finally {
    await p.close();
  }
});

test('paste: pending message, failure, and a selection changed meanwhile', h.T, async () => {
  const p = await profilesPage({ get_profiles_cmd: [ANN, BOB, prof('cy', 'Vessar')] }, { hold: ['migrate_profile'] });
  try {
    await pick(p, '.profile-item', 0);
    await p.click('btn-copy-profile');
    await pick(p, '.profile-item', 1);
    await p.click('btn-paste-profile');
    assert.deepEqual(await message(p), ['Pasting input settings...', 'play-message']);
    await pick(p, '.profile-item', 2);
    await p.answer('migrate_profile', { success: true, filesCopied: 1 });
    assert.deepEqual(await message(p), ['Pasted input settings from "ann/Vessar" to "cy/Vessar".', 'inline-message success']);
    await p.click('btn-paste-profile');
    await p.answer('migrate_profile', { success: false, error: 'Source or target profile not found.' });
    assert.deepEqual(await message(p), ['Source or target profile not found.', 'inline-message error']);
  } finally {
    await p.close();
  }
});

test('presets: save, select, apply and delete', h.T, async () => {
  const p = await profilesPage({ get_presets: ['pvp', 'crafting'] });
  try {
    const presets = () => p.page.evaluate(() => Array.from(document.querySelectorAll('#preset-list > *')).map((i) => `${i.className}: ${i.textContent}`));
    assert.deepEqual(await presets(), ['preset-item: pvp', 'preset-item: crafting']);

    const checks = [
      ['   ', 'btn-save-preset', ['Enter a preset name.', 'inline-message error']],
      ['new', 'btn-save-preset', ['Select a profile to save as a preset.', 'inline-message error']],
      [null, 'btn-load-preset', ['Select a preset to load.', 'inline-message error']],
      [null, 'btn-delete-preset', ['Select a preset to delete.', 'inline-message error']],
    ];
    for (const [typed, btn, want] of checks) {
      if (typed !== null) await p.page.locator('#input-preset-name').fill(typed);
      await p.click(btn);
      assert.deepEqual(await message(p), want, btn);
    }
    await pick(p, '.preset-item', 1);
    await p.click('btn-load-preset');
    assert.deepEqual(await message(p), ['Select a target profile.', 'inline-message error']);
    assert.equal((await p.calls()).filter((c) => /_preset$/.test(c.cmd)).length, 0, 'nothing invoked so far');

    await pick(p, '.profile-item', 0);
    await p.rule('save_preset', { success: true, filesCopied: 4 });
    await p.rule('get_presets', ['pvp', 'crafting', 'raid night']);
    await p.page.locator('#input-preset-name').fill('  raid night ');
    await p.click('btn-save-preset');
    assert.deepEqual((await p.calls('save_preset'))[0].args, { name: 'raid night', source: 'ann/Vessar' });
    assert.deepEqual(await message(p), ['Preset "raid night" saved.', 'inline-message success']);
    assert.equal(await p.value('input-preset-name'), '');
    assert.deepEqual(await presets(), ['preset-item: pvp', 'preset-item selected: crafting', 'preset-item: raid night']);

    await p.rule('load_preset', { success: true, filesCopied: 4 });
    await p.click('btn-load-preset');
    assert.deepEqual((await p.calls('load_preset'))[0].args, { name: 'crafting', target: 'ann/Vessar' });
    assert.deepEqual(await message(p), ['Preset "crafting" applied to "ann/Vessar".', 'inline-message success']);
    await p.rule('load_preset', { success: false, error: 'Preset not found.' });
    await p.click('btn-load-preset');
    assert.deepEqual(await message(p), ['Preset not found.', 'inline-message error']);

    await p.rule('delete_preset', { success: false, error: 'Preset not found.' });
    await p.click('btn-delete-preset');
    assert.deepEqual(await message(p), ['Preset not found.', 'inline-message error']);
    await p.rule('delete_preset', { success: true });
    await p.rule('get_presets', []);
    await p.click('btn-delete-preset');
    assert.deepEqual(
      (await p.calls('delete_preset')).map((c) => c.args),
      [{ name: 'crafting' }, { name: 'crafting' }],
    );
    assert.deepEqual(await message(p), ['Preset "crafting" deleted.', 'inline-message success']);
    assert.deepEqual(await presets(), ['profile-empty: No presets saved.']);
    await p.click('btn-delete-preset');
    assert.deepEqual(await message(p), ['Select a preset to delete.', 'inline-message error']);
  } finally {
    await p.close();
  }
});
