// The Profiles screen: the profile list and copying one profile's input
// settings to another; the presets are in presets.js.

import { $, textOf } from './base.js';
import { setMessage } from './telling.js';
import { listBox, listPlaceholder } from './listbox.js';

let selectedProfile = null;
let copiedProfile = null;
let profileBox = null;

// The name of the profile chosen in the list, or null.
export function chosenProfile() {
  return selectedProfile;
}

export function setupProfiles(page) {
  profileBox = listBox($('profile-list'), 'Profiles', (entry) => {
    selectedProfile = textOf(entry.name);
    updateSelectedProfileUI(entry);
  });
  $('btn-refresh-profiles').addEventListener('click', () => {
    refreshProfiles(page);
  });
  $('btn-copy-profile').addEventListener('click', copyProfile);
  $('btn-paste-profile').addEventListener('click', () => pasteProfile(page));
}

function updateSelectedProfileUI(profile) {
  if (!profile) {
    $('selected-profile-name').textContent = 'None';
    $('profile-description').textContent = 'No profile selected';
    return;
  }
  $('selected-profile-name').textContent = textOf(profile.displayName) || textOf(profile.name);
  $('profile-description').textContent = textOf(profile.description) || 'No description available.';
}

export async function refreshProfiles(page) {
  const profiles = await page.halvorn.getProfiles();
  if (!Array.isArray(profiles) || profiles.length === 0) {
    profileBox.empty(listPlaceholder('No profiles found. Set your client folder in Settings, then click Refresh.'));
    selectedProfile = null;
    updateSelectedProfileUI();
    return;
  }
  profileBox.fill(profiles.map(profileEntry));
}

function profileEntry(profile) {
  const entry = profile && typeof profile === 'object' ? profile : {};
  const item = document.createElement('div');
  item.className = 'profile-item';
  const name = document.createElement('div');
  name.className = 'profile-item-name';
  name.textContent = textOf(entry.displayName) || textOf(entry.name);
  const meta = document.createElement('div');
  meta.className = 'profile-item-meta';
  meta.textContent = textOf(entry.meta);
  item.append(name, meta);
  return { node: item, value: entry, selected: selectedProfile !== null && entry.name === selectedProfile };
}

function copyProfile() {
  if (selectedProfile === null) {
    setMessage('profile-message', 'Select a profile first.', 'error');
    return;
  }
  copiedProfile = selectedProfile;
  $('copied-profile-name').textContent = copiedProfile;
  setMessage('profile-message', 'Copied input settings from "' + copiedProfile + '".', 'success');
}

// Why the copied settings cannot be pasted now, or null when they can.
function pasteRefusal() {
  if (copiedProfile === null) return "Copy a profile's input settings first.";
  if (selectedProfile === null) return 'Select a target profile first.';
  if (copiedProfile === selectedProfile) return 'Source and target profiles must be different.';
  return null;
}

async function pasteProfile(page) {
  const refusal = pasteRefusal();
  if (refusal !== null) {
    setMessage('profile-message', refusal, 'error');
    return;
  }
  setMessage('profile-message', 'Pasting input settings...', 'quiet');
  const res =
    (await page.halvorn.migrateProfile({
      source: copiedProfile,
      target: selectedProfile,
      migrateKeybinds: true,
      migrateOptions: true,
    })) || {};
  if (res.success === true) {
    setMessage('profile-message', 'Pasted input settings from "' + copiedProfile + '" to "' + selectedProfile + '".', 'success');
  } else {
    setMessage('profile-message', textOf(res.error), 'error');
  }
}
