// The page's telling: the lines a screen reader is told (the status line, the
// detail line, the screens' message lines, the toast's text) and how a new
// text reaches it.

import { $, COLOR } from './base.js';
import { nextFrame } from './painting.js';

// Each told text is heard once, as the window's own notification (the
// shell's `announce`), which Orca speaks wherever the focus is. The lines stay
// live regions but take no element in: WebKitGTK tells an element that comes
// into a region as a new text, so a reader would now and then hear it twice.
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

// What the status line shows, kept here: nothing reads it back from the line.
const status = { text: '', color: '' };

export function currentStatus() {
  return { ...status };
}

// Orca reads a status bar's text only from the elements in it, as it comes to
// the focus. So the line holds its text in a paragraph for the player who
// moves the focus there, and as plain text while the focus has fallen there by
// itself (from a control hidden or disabled, or at the start), where the
// reader would hear again a text just told. Only this writes the line's shape.
let statusHolder = null;

function holdStatusText(held) {
  const line = $('status-line');
  statusHolder = null;
  if (!held) {
    line.textContent = status.text;
    return;
  }
  // A paragraph, which the web view exposes, lying in the line as its text did.
  statusHolder = document.createElement('span');
  statusHolder.setAttribute('role', 'paragraph');
  statusHolder.textContent = status.text;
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

// The lines show one line cut with an ellipsis. Where the text is cut, the
// whole of it is the line's tooltip and, for a live region, its accessible
// name: the web view takes no tooltip that repeats the text as a name.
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
// frame, once what the same task does next (Cancel hidden) has widened the
// line, and without a layout per text where thousands come in a frame.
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

// Measured again whenever a line's width changes.
function watchCutLines() {
  const lines = [$('status-line'), $('detail-line'), ...MESSAGE_LINES.map($)];
  const observer = new ResizeObserver(() => lines.forEach(showWholeWhenCut));
  for (const line of lines) observer.observe(line);
}

// `halvorn.announce(text)` tells a text; the lines are measured from now on.
export function setupTelling(halvorn) {
  announce = (text) => halvorn.announce(text);
  const line = $('status-line');
  status.text = line.textContent;
  status.color = line.style.color;
  watchStatusFocus();
  watchCutLines();
}

function showStatus(text, color) {
  const line = $('status-line');
  status.text = text;
  if (color) {
    status.color = color;
    line.style.color = color;
  }
  textChanged(line);
}

// The last progress text's words, its numbers left out (null after any other text).
let progressShape = null;

// A status text is told when it differs from what the line shows.
export function setStatus(text, color) {
  progressShape = null;
  if (status.text !== text) tell($('status-line'), text);
  showStatus(text, color);
}

// A progress text is told only when its words are new (the first of an
// operation or of a phase): a count going up is the bar's to show.
export function setProgressStatus(text, color) {
  const shape = text.replace(/\d+/g, '#');
  if (shape !== progressShape) tell($('status-line'), text);
  else show($('status-line'), text);
  progressShape = shape;
  showStatus(text, color);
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
