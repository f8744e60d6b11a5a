// The constants and the small helpers every section of the page script uses.

// The web-font sheet is linked with media="print" so a slow or unreachable font
// host never holds up this script; it is switched on once it has arrived.
(function enableWebFont() {
  const link = document.getElementById('webfont-css');
  if (!link) return;
  const use = () => {
    link.media = 'all';
  };
  if (link.sheet) use();
  else link.addEventListener('load', use, { once: true });
})();

export const DISCORD_INVITE_URL = 'https://discord.gg/halvorn';
export const WEBSITE_URL = 'https://swghalvorn.com';

export const COLOR = {
  accent: 'var(--accent)',
  success: 'var(--success)',
  danger: 'var(--danger)',
  dim: 'var(--text-dim)',
};

// The only markup the page ever puts in: its own fixed dialog bodies.
export const MODAL_BODY_CHANGE_DIRECTORY =
  'Select a folder that already has <strong>SWG: Halvorn installed</strong> in it.<br><br>' +
  'The launcher will point to that location going forward. Run a <strong>Full Scan</strong> afterward to verify the files are intact.';
export const MODAL_BODY_MOVE_DIRECTORY =
  'Select a <strong>new empty folder</strong> where you want SWG: Halvorn moved to.<br><br>' + 'All client files will be copied to the new location.';
export const MODAL_BODY_INSTALL =
  'You will be asked to choose <strong>two folders</strong> in sequence:<br><br>' +
  '1. <strong>Source folder</strong> \u2014 your existing SWG installation to copy files from.<br>' +
  '2. <strong>Destination folder</strong> \u2014 where SWG: Halvorn should be installed.<br><br>' +
  'The launcher will copy and patch your files automatically. This may take several minutes.';

export const installGatedButtons = [
  'btn-open-current-directory',
  'btn-change-directory',
  'btn-move-directory',
  'btn-open-swgsetup',
  'btn-save-mods',
  'btn-refresh-profiles',
  'btn-save-preset',
  'btn-load-preset',
  'btn-delete-preset',
  'btn-copy-profile',
  'btn-paste-profile',
  'btn-scan',
  'btn-update',
];
export const installGatedInputs = [
  'input-fps',
  'input-fps-number',
  'input-ram',
  'input-ram-number',
  'input-zoom',
  'input-zoom-number',
  'input-save-username',
  'input-multi-instance',
];
// The inputs whose edits show the "Unsaved changes" toast: the gated ones and
// the user name (which its own toggle gates).
export const watchedInputs = [...installGatedInputs, 'input-username'];

export const GALAXIES = [
  { key: 'Vessar', prefix: 'vessar' },
  { key: 'TC-Orrin', prefix: 'tcorrin' },
];

export const STATUS_REFRESH_MS = 60000;
export const MESSAGE_CLEAR_MS = 2500;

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

export function setMessage(id, text, look) {
  const el = $(id);
  el.textContent = text;
  el.className = {
    error: 'inline-message error',
    success: 'inline-message success',
    plain: 'inline-message',
    quiet: 'play-message',
  }[look];
}

export function clearMessage(id) {
  setMessage(id, '', 'quiet');
}

export function setStatus(text, color) {
  const line = $('status-line');
  line.textContent = text;
  if (color) line.style.color = color;
}

export function setBar(which, percent) {
  const fill = $(which === 'top' ? 'update-progress' : 'scan-progress');
  const label = $(which === 'top' ? 'update-percent' : 'scan-percent');
  fill.style.width = percent + '%';
  label.textContent = percent + '%';
}

export function setDetail(text, color) {
  const line = $('detail-line');
  line.textContent = text === undefined || text === null ? '' : text;
  line.style.color = color || COLOR.dim;
}

export function clearDetail() {
  $('detail-line').textContent = '';
}

// Errors thrown by a progress handler must not break the delivery of later payloads.
export function reportLater(err) {
  setTimeout(() => {
    throw err;
  }, 0);
}
