// The page's telling: the lines a screen reader is told (the status line, the
// detail line, the screens' message lines, the toast's text) and how a new
// text reaches it.

import { $, COLOR } from './base.js';
import { nextFrame } from './painting.js';

// Each told text is heard once, as the window's own notification (the
// shell's `announce`), which Debian 12's screen reader (Orca 43, no live
// region support) and its newer releases alike speak as it shows, wherever the
// focus is. The lines stay live regions, their texts there for a reader that
// reads them, but take no element in: WebKitGTK 2.50 reports a text written
// into a region, or into an element it holds, as nothing, and an element that
// comes into a region (an empty one that a text fills too) as a new text,
// though only once a reader has read that region, so the region would now and
// then tell a reader that follows live regions the text a second time.
let announce = () => {};

// Shows `text` in the region, untold.
export function show(region, text) {
  if (statusHolder && statusHolder.parentNode === region) statusHolder.textContent = text;
  else region.textContent = text;
}

// Tells `text` without showing it anywhere (what a region shows is already
// there, in rows of its own).
export function announceText(text) {
  announce(text);
}

// Shows `text` in the region and tells it.
export function tell(region, text) {
  show(region, text);
  announceText(text);
}

const MESSAGE_LINES = ['client-path-message', 'move-path-message', 'mods-message', 'settings-message', 'profile-message', 'launcher-update-message'];

// Each message answers something the player did, so each one is told, even a
// repeat; a cleared line tells nothing. Returns the line.
export function setMessage(id, text, look) {
  const el = $(id);
  el.className = {
    error: 'inline-message error',
    success: 'inline-message success',
    plain: 'inline-message',
    quiet: 'play-message',
  }[look];
  if (text === '') show(el, text);
  else tell(el, text);
  textChanged(el);
  return el;
}

export function clearMessage(id) {
  setMessage(id, '', 'quiet');
}

// The status line takes the focus, and Orca 43 reads a status bar's text from
// the elements in it (one that holds only text it reads as "statusbar."
// alone), when it comes to that focus. So the line holds its text in a
// paragraph, for the player who moves the focus there, but as plain text
// while the focus has fallen there by itself (from a control the page hid or
// disabled, or at the start): the reader would read the text current when it
// comes to that focus, by then a text also told, and hear it twice.
let statusHolder = null;

function holdStatusText(held) {
  const line = $('status-line');
  const text = line.textContent;
  statusHolder = null;
  if (!held) {
    line.textContent = text;
    return;
  }
  // A paragraph, which the web view exposes, lying in the line as its text did.
  statusHolder = document.createElement('span');
  statusHolder.setAttribute('role', 'paragraph');
  statusHolder.textContent = text;
  line.replaceChildren(statusHolder);
}

function watchStatusFocus() {
  const line = $('status-line');
  line.addEventListener('focus', (ev) => {
    const from = ev.relatedTarget;
    const fell = !(from instanceof Element) || from.disabled || from.getClientRects().length === 0;
    // Put back only as the player comes: a paragraph that comes into the
    // region is a new text to a reader that follows live regions.
    if (fell === Boolean(statusHolder)) holdStatusText(!fell);
  });
  holdStatusText(document.activeElement !== line);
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

// `halvorn.announce(text)` tells a text; the lines are measured from now on.
export function setupTelling(halvorn) {
  announce = (text) => halvorn.announce(text);
  watchStatusFocus();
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
