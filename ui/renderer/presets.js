// The Profiles screen's presets: the list, and saving the chosen profile's
// input settings as one, loading one into it, deleting one.

import { $, textOf } from './base.js';
import { setMessage } from './telling.js';
import { listBox, listPlaceholder } from './listbox.js';
import { chosenProfile } from './profiles.js';

let selectedPreset = null;
let presetBox = null;

export function setupPresets(page) {
  presetBox = listBox($('preset-list'), 'Presets', (name) => {
    selectedPreset = name;
  });
  $('btn-save-preset').addEventListener('click', () => savePreset(page));
  $('btn-load-preset').addEventListener('click', () => loadPreset(page));
  $('btn-delete-preset').addEventListener('click', () => deletePreset(page));
}

export async function refreshPresets(page) {
  const presets = await page.halvorn.getPresets();
  if (!Array.isArray(presets) || presets.length === 0) {
    presetBox.empty(listPlaceholder('No presets saved.'));
    return;
  }
  presetBox.fill(
    presets.map((preset) => {
      const name = textOf(preset);
      const item = document.createElement('div');
      item.className = 'preset-item';
      item.textContent = name;
      return { node: item, value: name, selected: name === selectedPreset };
    }),
  );
}

// Says what the player did, or why it was refused.
function answer(res, text) {
  if (res.success === true) setMessage('profile-message', text, 'success');
  else setMessage('profile-message', textOf(res.error), 'error');
  return res.success === true;
}

async function savePreset(page) {
  const name = $('input-preset-name').value.trim();
  if (name === '') {
    setMessage('profile-message', 'Enter a preset name.', 'error');
    return;
  }
  const profile = chosenProfile();
  if (profile === null) {
    setMessage('profile-message', 'Select a profile to save as a preset.', 'error');
    return;
  }
  const res = (await page.halvorn.savePreset({ name, source: profile })) || {};
  if (!answer(res, 'Preset "' + name + '" saved.')) return;
  $('input-preset-name').value = '';
  refreshPresets(page);
}

async function loadPreset(page) {
  if (selectedPreset === null) {
    setMessage('profile-message', 'Select a preset to load.', 'error');
    return;
  }
  const profile = chosenProfile();
  if (profile === null) {
    setMessage('profile-message', 'Select a target profile.', 'error');
    return;
  }
  const res = (await page.halvorn.loadPreset({ name: selectedPreset, target: profile })) || {};
  answer(res, 'Preset "' + selectedPreset + '" applied to "' + chosenProfile() + '".');
}

async function deletePreset(page) {
  if (selectedPreset === null) {
    setMessage('profile-message', 'Select a preset to delete.', 'error');
    return;
  }
  const res = (await page.halvorn.deletePreset({ name: selectedPreset })) || {};
  if (!answer(res, 'Preset "' + selectedPreset + '" deleted.')) return;
  selectedPreset = null;
  refreshPresets(page);
}
