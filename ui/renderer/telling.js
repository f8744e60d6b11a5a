// The page's telling: the lines a screen reader is told (the status line, the
// detail line, the screens' message lines, the toast's text), how a new text
// reaches it, and which controls each line describes.

import { $, COLOR } from './base.js';
import { nextFrame } from './painting.js';

// The status line, the screens' message lines and the toast are polite live
// regions. WebKitGTK reports a new text of such a region only when an element
// it exposes comes into it (children-changed:add on the region, which a screen
// reader reads out): a text written into the region, or into an element that
// is already in it, is reported as nothing at all, and a plain span is not
// exposed. So a text that is to be told comes in a new span of its own, a
// paragraph (which the web view exposes, and which lies in the line as its
// text did); a text that is only to be shown is written into the one there.
// Only a region that a screen reader has come across reports anything, so the
// regions never leave the tree themselves. Returns the element holding the text.
export function tell(region, text) {
  const holder = document.createElement('span');
  holder.setAttribute('role', 'paragraph');
  holder.textContent = text;
  region.replaceChildren(holder);
  return holder;
}

function show(region, text) {
  const holder = region.firstElementChild;
  if (holder && region.childNodes.length === 1) holder.textContent = text;
  else tell(region, text);
}

const MESSAGE_LINES = ['client-path-message', 'move-path-message', 'mods-message', 'settings-message', 'profile-message', 'launcher-update-message'];

// Each message answers something the player did, so each one is told, even a
// repeat; a cleared line tells nothing. Returns the element holding the text.
export function setMessage(id, text, look) {
  const el = $(id);
  el.className = {
    error: 'inline-message error',
    success: 'inline-message success',
    plain: 'inline-message',
    quiet: 'play-message',
  }[look];
  let holder = null;
  if (text === '') el.replaceChildren();
  else holder = tell(el, text);
  textChanged(el);
  return holder;
}

export function clearMessage(id) {
  setMessage(id, '', 'quiet');
}

// The status, detail and message lines show one line cut with an ellipsis.
// Where the text is cut, the whole of it is the line's tooltip and, for a live
// region (which may carry a name), its accessible name too: the web view does
// not take a tooltip that repeats the text as a name.
function showWholeWhenCut(line) {
  const named = line.getAttribute('role') === 'status';
  if (line.scrollWidth > line.clientWidth) {
    line.title = line.textContent;
    if (named) line.setAttribute('aria-label', line.textContent);
  } else {
    line.removeAttribute('title');
    if (named) line.removeAttribute('aria-label');
  }
}

// A new text drops the old one's tooltip at once and is measured at the next
// frame, once the page has settled: what the same task does next (Cancel
// hidden as the busy state ends) can still widen the line, and texts that
// change by the thousand per frame cost no layout each.
const cutChecksDue = new Set();
function textChanged(line) {
  line.removeAttribute('title');
  line.removeAttribute('aria-label');
  if (cutChecksDue.has(line)) return;
  cutChecksDue.add(line);
  nextFrame(() => {
    cutChecksDue.delete(line);
    showWholeWhenCut(line);
  });
}

// Measured again whenever a line's width changes (the buttons beside the
// status line come and go; a screen's lines have no width while it is hidden).
function watchCutLines() {
  const lines = [$('status-line'), $('detail-line'), ...MESSAGE_LINES.map($)];
  const observer = new ResizeObserver(() => lines.forEach(showWholeWhenCut));
  for (const line of lines) observer.observe(line);
}

// The lines each control writes what came of it to. A control is described by
// them, so a screen reader reads the last result with the control whenever the
// focus lands on it: Debian 12's reader (Orca 43) speaks what takes the focus,
// and WebKitGTK 2.50 tells it of no other change of a name, a description or a
// region's text.
const RESULT_LINES = {
  'btn-play': ['status-line'],
  'btn-scan': ['status-line'],
  'btn-update': ['status-line'],
  'btn-repair': ['status-line'],
  'btn-cancel': ['status-line'],
  'btn-install-from-swg': ['status-line'],
  'btn-change-directory': ['client-path-message', 'status-line'],
  'btn-open-current-directory': ['client-path-message'],
  'btn-move-directory': ['move-path-message', 'status-line'],
  'btn-open-swgsetup': ['settings-message'],
  'btn-save-settings': ['settings-message'],
  'btn-check-launcher-update': ['launcher-update-message'],
  'btn-save-mods': ['mods-message'],
  'btn-save-preset': ['profile-message'],
  'btn-load-preset': ['profile-message'],
  'btn-delete-preset': ['profile-message'],
  'btn-copy-profile': ['profile-message'],
  'btn-paste-profile': ['profile-message'],
};

export function setupTelling() {
  for (const [control, lines] of Object.entries(RESULT_LINES)) $(control).setAttribute('aria-describedby', lines.join(' '));
  watchCutLines();
}

// The shape of the last progress text since the last other status text: its
// words with every number left out.
let progressShape = null;

// A status text is told when it differs from what the line shows.
export function setStatus(text, color) {
  const line = $('status-line');
  progressShape = null;
  if (line.textContent !== text) tell(line, text);
  if (color) line.style.color = color;
  textChanged(line);
}

// A running operation's progress text is shown at once but told only when it
// says something new: the first of the operation or of a new phase. A count
// going up is no news (the progress bar carries it), so that a scan or a
// repair of many files does not flood the reader with numbers.
export function setProgressStatus(text, color) {
  const line = $('status-line');
  const shape = text.replace(/\d+/g, '#');
  if (shape !== progressShape) tell(line, text);
  else show(line, text);
  progressShape = shape;
  line.style.color = color;
  textChanged(line);
}

export function setDetail(text, color) {
  const line = $('detail-line');
  line.textContent = text === undefined || text === null ? '' : text;
  line.style.color = color || COLOR.dim;
  textChanged(line);
}

export function clearDetail() {
  const line = $('detail-line');
  line.textContent = '';
  textChanged(line);
}
