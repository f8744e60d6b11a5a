// The galaxies' status on Home, asked at the first load, every minute after
// and on the panel's Refresh button.

import { $, textOf } from './base.js';
import { nameFresh } from './fresh-name.js';
import { announceText } from './telling.js';

const GALAXIES = [
  { key: 'Vessar', prefix: 'vessar' },
  { key: 'TC-Orrin', prefix: 'tcorrin' },
];

const STATUS_REFRESH_MS = 60000;

// Each galaxy is a group named by the galaxy, and a polite and atomic live
// region of rows the web view exposes one by one, which read its whole
// status. Its tab stop, an article laid over it and named by that whole
// status (a group taking the focus is one that Debian 12's screen reader does
// not read, and it names the group it enters as context: by the galaxy alone,
// so that the status is not heard twice), is renamed fresh, so that a screen
// reader with no browse mode reads the current status as the focus comes to
// it; it sits in a row that is no live region, so that its renewal
// tells nothing. When its state or players change after the first answer
// (which only fills in the page's placeholders), its whole status is told
// once, as every told text is (`telling.js`); the rows are written in place,
// which the web view reports as nothing, so no reader hears it twice. Uptime,
// a clock that moves at every poll, is read with the galaxy but never told by
// itself.
const galaxiesShown = new Set();

export function setupGalaxies(page) {
  $('btn-refresh-status').addEventListener('click', () => {
    checkServerStatus(page);
  });
}

// Asks now, then every minute.
export function watchServerStatus(page) {
  checkServerStatus(page);
  setInterval(() => checkServerStatus(page), STATUS_REFRESH_MS);
}

async function checkServerStatus(page) {
  const res = (await page.halvorn.getServerStatus()) || {};
  for (const g of GALAXIES) updateStatusUI(g, res[g.key]);
}

// The texts a galaxy's rows show for its answer.
function galaxyView(status) {
  if (!status || typeof status !== 'object') return { dot: 'status-dot', status: '--', players: '--', uptime: '--' };
  if (status.online !== true) return { dot: 'status-dot offline', status: 'Offline', players: '0', uptime: '--' };
  const uptime = status.uptime === null || status.uptime === undefined || status.uptime === '' ? '--' : String(status.uptime);
  return { dot: 'status-dot online', status: 'Online', players: textOf(status.players), uptime };
}

// "Vessar: Online, 12 players, uptime 3h": what the rows show, less what
// they show only as a placeholder.
function galaxyName(galaxy, view) {
  const said = [];
  if (view.status !== '--') said.push(view.status);
  if (view.players !== '--' && view.players !== '') said.push(view.players + ' players');
  if (view.uptime !== '--') said.push('uptime ' + view.uptime);
  return said.length === 0 ? galaxy.key : galaxy.key + ': ' + said.join(', ');
}

function updateStatusUI(galaxy, status) {
  const { prefix } = galaxy;
  const view = galaxyView(status);
  const dot = $(prefix + '-dot');
  dot.className = view.dot;
  const name = galaxyName(galaxy, view);
  nameFresh($(prefix + '-stop'), name);
  let changed = false;
  for (const field of ['status', 'players', 'uptime']) {
    const value = $(prefix + '-' + field);
    if (value.textContent === view[field]) continue;
    value.textContent = view[field];
    if (field !== 'uptime') changed = true;
  }
  if (galaxiesShown.has(prefix) && changed) announceText(name);
  galaxiesShown.add(prefix);
}
