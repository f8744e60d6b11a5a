// The Mods screen's sliders, each with its number field and its row of ticks.

import { $ } from './base.js';

// One tick per step of the slider's own range, every `emphasizeEvery`-th one major.
export function generateTicks(containerId, slider, emphasizeEvery) {
  const row = $(containerId);
  row.replaceChildren();
  const min = Number(slider.min);
  const max = Number(slider.max);
  const step = Number(slider.step) || 1;
  const count = Math.floor((max - min) / step) + 1;
  for (let i = 1; i <= count; i++) {
    const tick = document.createElement('span');
    if (emphasizeEvery && i % emphasizeEvery === 0) tick.className = 'tick-major';
    row.appendChild(tick);
  }
}

// The number field follows the slider; a number typed is brought into the
// slider's range and steps, and the field shows the slider's value once left.
export function syncSliderAndNumber(slider, number) {
  const stepAttr = parseInt(slider.getAttribute('step'), 10);
  const step = Number.isInteger(stepAttr) && stepAttr !== 0 ? stepAttr : 1;
  const min = parseInt(slider.min, 10);
  const max = parseInt(slider.max, 10);
  slider.addEventListener('input', () => {
    number.value = slider.value;
  });
  number.addEventListener('input', () => {
    let v = parseInt(number.value, 10);
    if (Number.isNaN(v)) return;
    v = Math.min(max, Math.max(min, v));
    v = Math.round((v - min) / step) * step + min;
    slider.value = String(v);
  });
  number.addEventListener('blur', () => {
    number.value = slider.value;
  });
}

// A value the settings hold, or `fallback` for none (or zero).
export function applySlider(sliderId, numberId, value, fallback) {
  const slider = $(sliderId);
  const n = typeof value === 'number' && Number.isFinite(value) && value !== 0 ? value : fallback;
  slider.value = String(n);
  $(numberId).value = slider.value;
}
