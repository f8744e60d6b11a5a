// The constants and the small helpers every section of the page script uses.

import { paced } from './painting.js';

export const COLOR = {
  accent: 'var(--accent)',
  success: 'var(--success)',
  danger: 'var(--danger)',
  dim: 'var(--text-dim)',
};

export function $(id) {
  return document.getElementById(id);
}

// A payload field counts only when it carries something.
export function present(value) {
  return value !== undefined && value !== null && value !== '' && value !== false && value !== 0;
}

export function num(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Nearest whole number, halves going up.
function roundHalfUp(x) {
  return Math.floor(x + 0.5);
}

export function itemPercent(p) {
  const total = num(p.total);
  return total > 0 ? roundHalfUp((num(p.current) / total) * 100) : 0;
}

export function overallPercent(p, guardZeroTotal) {
  const total = num(p.total);
  if (guardZeroTotal && total === 0) return 100;
  return roundHalfUp(((num(p.current) + num(p.fileProgress) / 100) / total) * 100);
}

export function filePercent(p) {
  return num(p.fileProgress);
}

export function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

// Each bar's value as a screen reader gets it, told twice a second at most:
// the bar itself is painted every frame.
const BAR_VALUE_MS = 500;
const barValues = {};

function barParts(which) {
  const fill = $(which === 'top' ? 'update-progress' : 'scan-progress');
  return { fill, track: fill.parentElement, label: $(which === 'top' ? 'update-percent' : 'scan-percent') };
}

function barValue(which) {
  if (!barValues[which]) {
    barValues[which] = paced(BAR_VALUE_MS, (value) => {
      const { track } = barParts(which);
      if (track.getAttribute('aria-valuenow') !== value) track.setAttribute('aria-valuenow', value);
    });
  }
  return barValues[which];
}

export function setBar(which, percent) {
  const { fill, label } = barParts(which);
  fill.style.width = percent + '%';
  label.textContent = percent + '%';
  // The track clips a fill past 100%: the bar then reads full, as it looks.
  const shown = Number.isFinite(percent) ? Math.min(100, Math.max(0, percent)) : 0;
  barValue(which)(String(shown));
}

// The bars serve several operations; each one that starts names what they show.
export function nameBar(which, name) {
  barParts(which).track.setAttribute('aria-label', name);
}

// The bars of an operation over files, both at 0: the top one named for it,
// the bottom one for its current file.
export function startFileBars(name) {
  nameBar('top', name);
  nameBar('bottom', 'Current file');
  setBar('top', 0);
  setBar('bottom', 0);
}

// Errors thrown by a progress handler must not break the delivery of later payloads.
export function reportLater(err) {
  setTimeout(() => {
    throw err;
  }, 0);
}
