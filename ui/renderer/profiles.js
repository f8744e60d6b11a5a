// The Profiles screen: the profile and preset lists, copying one profile's
// input settings to another, and the presets.

import { $, textOf, setMessage } from './base.js';

// The profile and preset lists, as list boxes: one tab stop per list (the
// selected item, else the first); the arrow keys, Home and End move the focus
// between items, and Enter or Space selects the focused one as a click does.
// A list showing its placeholder is plain text, not a list box.
function listBox(list, label, onChoose) {
  let values = new Map();

  function choose(item) {
    for (const other of values.keys()) {
      const on = other === item;
      other.classList.toggle('selected', on);
      other.setAttribute('aria-selected', String(on));
      other.tabIndex = on ? 0 : -1;
    }
    onChoose(values.get(item));
  }

  function moveFocus(item) {
    for (const other of values.keys()) other.tabIndex = other === item ? 0 : -1;
    item.focus();
  }

  // The list's own child that holds `node`, when that child is an item.
  function itemOf(node) {
    while (node && node.parentNode !== list) node = node.parentNode;
    return node && values.has(node) ? node : null;
  }

  list.addEventListener('click', (ev) => {
    const item = itemOf(ev.target);
    if (item) choose(item);
  });
  list.addEventListener('keydown', (ev) => {
    const item = itemOf(ev.target);
    if (!item) return;
    const items = Array.from(values.keys());
    const at = items.indexOf(item);
    const to = {
      ArrowDown: Math.min(at + 1, items.length - 1),
      ArrowUp: Math.max(at - 1, 0),
      Home: 0,
      End: items.length - 1,
    }[ev.key];
    if (to !== undefined) moveFocus(items[to]);
    else if (ev.key === 'Enter' || ev.key === ' ') choose(item);
    else return;
    ev.preventDefault();
  });

  return {
    // entries: [{ node, value, selected }], in the order shown.
    fill(entries) {
      values = new Map(entries.map((e) => [e.node, e.value]));
      list.setAttribute('role', 'listbox');
      list.setAttribute('aria-label', label);
      for (const { node, selected } of entries) {
        node.setAttribute('role', 'option');
        node.setAttribute('aria-selected', String(selected));
        if (selected) node.classList.add('selected');
        node.tabIndex = -1;
      }
      const stop = entries.find((e) => e.selected) || entries[0];
      if (stop) stop.node.tabIndex = 0;
      list.replaceChildren(...entries.map((e) => e.node));
    },
    empty(placeholder) {
      values = new Map();
      list.removeAttribute('role');
      list.removeAttribute('aria-label');
      list.replaceChildren(placeholder);
    },
  };
}

export function setupProfiles(page) {
  const { halvorn } = page;
  let selectedProfile = null;
  let copiedProfile = null;
  let selectedPreset = null;

  function updateSelectedProfileUI(profile) {
    if (!profile) {
      $('selected-profile-name').textContent = 'None';
      $('profile-description').textContent = 'No profile selected';
      return;
    }
    $('selected-profile-name').textContent = textOf(profile.displayName) || textOf(profile.name);
    $('profile-description').textContent = textOf(profile.description) || 'No description available.';
  }

  function emptyListItem(text) {
    const el = document.createElement('div');
    el.className = 'profile-empty';
    el.textContent = text;
    return el;
  }

  const profileBox = listBox($('profile-list'), 'Profiles', (entry) => {
    selectedProfile = textOf(entry.name);
    updateSelectedProfileUI(entry);
  });
  const presetBox = listBox($('preset-list'), 'Presets', (name) => {
    selectedPreset = name;
  });

  async function refreshProfiles() {
    const profiles = await halvorn.getProfiles();
    if (!Array.isArray(profiles) || profiles.length === 0) {
      profileBox.empty(emptyListItem('No profiles found. Set your client folder in Settings, then click Refresh.'));
      selectedProfile = null;
      updateSelectedProfileUI();
      return;
    }
    profileBox.fill(
      profiles.map((profile) => {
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
      }),
    );
  }

  async function refreshPresets() {
    const presets = await halvorn.getPresets();
    if (!Array.isArray(presets) || presets.length === 0) {
      presetBox.empty(emptyListItem('No presets saved.'));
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

  $('btn-refresh-profiles').addEventListener('click', () => {
    refreshProfiles();
  });

  $('btn-copy-profile').addEventListener('click', () => {
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a profile first.', 'error');
      return;
    }
    copiedProfile = selectedProfile;
    $('copied-profile-name').textContent = copiedProfile;
    setMessage('profile-message', 'Copied input settings from "' + copiedProfile + '".', 'success');
  });

  $('btn-paste-profile').addEventListener('click', async () => {
    if (copiedProfile === null) {
      setMessage('profile-message', "Copy a profile's input settings first.", 'error');
      return;
    }
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a target profile first.', 'error');
      return;
    }
    if (copiedProfile === selectedProfile) {
      setMessage('profile-message', 'Source and target profiles must be different.', 'error');
      return;
    }
    setMessage('profile-message', 'Pasting input settings...', 'quiet');
    const res =
      (await halvorn.migrateProfile({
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
  });

  $('btn-save-preset').addEventListener('click', async () => {
    const name = $('input-preset-name').value.trim();
    if (name === '') {
      setMessage('profile-message', 'Enter a preset name.', 'error');
      return;
    }
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a profile to save as a preset.', 'error');
      return;
    }
    const res = (await halvorn.savePreset({ name, source: selectedProfile })) || {};
    if (res.success === true) {
      setMessage('profile-message', 'Preset "' + name + '" saved.', 'success');
      $('input-preset-name').value = '';
      refreshPresets();
    } else {
      setMessage('profile-message', textOf(res.error), 'error');
    }
  });

  $('btn-load-preset').addEventListener('click', async () => {
    if (selectedPreset === null) {
      setMessage('profile-message', 'Select a preset to load.', 'error');
      return;
    }
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a target profile.', 'error');
      return;
    }
    const res = (await halvorn.loadPreset({ name: selectedPreset, target: selectedProfile })) || {};
    if (res.success === true) {
      setMessage('profile-message', 'Preset "' + selectedPreset + '" applied to "' + selectedProfile + '".', 'success');
    } else {
      setMessage('profile-message', textOf(res.error), 'error');
    }
  });

  $('btn-delete-preset').addEventListener('click', async () => {
    if (selectedPreset === null) {
      setMessage('profile-message', 'Select a preset to delete.', 'error');
      return;
    }
    const res = (await halvorn.deletePreset({ name: selectedPreset })) || {};
    if (res.success === true) {
      setMessage('profile-message', 'Preset "' + selectedPreset + '" deleted.', 'success');
      selectedPreset = null;
      refreshPresets();
    } else {
      setMessage('profile-message', textOf(res.error), 'error');
    }
  });

  return { refreshProfiles, refreshPresets };
}
