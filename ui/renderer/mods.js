// The Mods screen: the frame rate, memory and camera zoom sliders and their Save.

import { $ } from './base.js';
import { generateTicks, syncSliderAndNumber } from './sliders.js';
import { saveEdited } from './config.js';
import { hideUnsavedToast } from './toast.js';

export function setupMods(page) {
  generateTicks('fps-ticks', $('input-fps'));
  generateTicks('ram-ticks', $('input-ram'), 2);
  generateTicks('zoom-ticks', $('input-zoom'));
  syncSliderAndNumber($('input-fps'), $('input-fps-number'));
  syncSliderAndNumber($('input-ram'), $('input-ram-number'));
  syncSliderAndNumber($('input-zoom'), $('input-zoom-number'));
  $('btn-save-mods').addEventListener('click', () => saveMods(page));
}

async function saveMods(page) {
  const saved = await saveEdited(page.halvorn, 'mods-message', (cfg) => {
    cfg.fps = parseInt($('input-fps').value, 10);
    cfg.ramMb = parseInt($('input-ram').value, 10);
    cfg.cameraZoom = parseInt($('input-zoom').value, 10);
  });
  if (saved) hideUnsavedToast();
}
