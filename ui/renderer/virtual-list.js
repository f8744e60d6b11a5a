// A list that can hold every flagged file of a scan, tens of thousands of
// rows, while the document holds only the rows in view and a few either side:
// an inner box as tall as all rows gives the scroll bar its true range, and the
// rows shown follow the box's scrolling. Rows still in range when the box
// scrolls keep their nodes, so that a text selection in one survives. Adding a
// row costs nothing but an entry in memory; the document is brought up to date
// once per animation frame. Rows keep the order they were added in. Past a few
// hundred thousand rows the inner box stops growing (the web view cannot lay
// out taller boxes) and the scroll range is spread over all rows instead.
// For assistive technology the box is a list box named by `labelOf(count)`,
// each row an option telling its place in the whole list. The row at the top
// of the view (the box shows one) is the list's one tab stop, and the keys
// that scroll the list by rows move the focus with it, so that a screen reader
// reads each row as it comes (a roving tab stop: the row in view always has
// its node in the document). WebKitGTK reports no renaming, and a screen
// reader's accessibility client keeps the name it first read, so the box is
// renewed (a fresh element in its place, its rows moved in) whenever its name
// changes, once the focus is outside it: a reader then reads the count shown.
// Each renewal replaces every row's accessible object, which a screen reader
// hears of and asks the page about: while rows pour in, the box is renewed at
// most once a second (the focus in it renames it at once, as that renews
// nothing), and with its last count once the list has settled.

import { nameFresh } from './fresh-name.js';
import { nextFrame } from './painting.js';

const LIST_ROW_PX = 16; // the rows' height in the style sheet
const LIST_OVERSCAN = 24;
const LIST_MAX_PX = 8000000;
const LIST_PAGE_ROWS = 10; // Page Up and Page Down: the box shows a single row
const LIST_RENEW_MS = 1000;

// `list`: the box `el`, its inner box, the rows in memory, and what the
// document shows of them (`nodes` are the rows shownFrom .. shownTo - 1).
export function virtualList(el, labelOf) {
  const inner = document.createElement('div');
  inner.className = 'list-rows';
  el.appendChild(inner);
  const list = {
    el,
    inner,
    labelOf,
    rows: [],
    nodes: [],
    shownFrom: 0,
    shownTo: 0,
    shownCount: -1,
    shownHeight: 0,
    shownPad: 0,
    stale: false,
    scheduled: false,
    waiters: [],
    tabStop: null,
    renewedAt: -Infinity,
    nameTimer: null,
    resized: new ResizeObserver(() => markCut(list.nodes)),
  };
  listenTo(list, el);
  el.setAttribute('aria-label', labelOf(0));

  return {
    add(className, text) {
      list.rows.push([className, text]);
      schedule(list);
    },
    clear() {
      list.rows = [];
      list.stale = true;
      list.el.scrollTop = 0;
      render(list);
    },
    // Resolves once every row added so far is part of the list the player
    // sees, and the box is named for them.
    settled() {
      if (!list.scheduled) {
        nameNow(list);
        return Promise.resolve();
      }
      return new Promise((resolve) => list.waiters.push(resolve));
    },
  };
}

function listenTo(list, el) {
  el.addEventListener('scroll', () => schedule(list), { passive: true });
  el.addEventListener('keydown', (ev) => onKey(list, ev));
  list.resized.observe(el);
}

// The box in a fresh element of its own, its rows moved in, bound again.
function renew(list) {
  const old = list.el;
  const top = old.scrollTop;
  const fresh = old.cloneNode(false);
  fresh.append(...old.childNodes);
  list.resized.unobserve(old);
  old.replaceWith(fresh);
  list.renewedAt = performance.now();
  fresh.scrollTop = top;
  list.el = fresh;
  listenTo(list, fresh);
  return fresh;
}

function geometry(list) {
  const n = list.rows.length;
  const height = Math.min(n * LIST_ROW_PX, LIST_MAX_PX);
  const view = list.el.clientHeight;
  // How far the list moves per pixel of scrolling: more than 1 once the inner box is capped.
  const ratio = height > view ? (n * LIST_ROW_PX - view) / (height - view) : 1;
  return { n, height, view, maxTop: Math.max(0, height - view), ratio };
}

// The rows to show for the view's top `top`, and how far the first of them
// sits below the inner box's top.
function rowsInView({ n, height, view, ratio }, top) {
  // Where the view's top falls in the list as if every row had its full height.
  const virtualTop = top * ratio;
  const first = Math.min(Math.floor(virtualTop / LIST_ROW_PX), Math.max(0, n - 1));
  const rowTop = top - (virtualTop - first * LIST_ROW_PX);
  const above = Math.max(0, Math.min(LIST_OVERSCAN, first, Math.floor(rowTop / LIST_ROW_PX)));
  const from = first - above;
  const pad = Math.max(0, rowTop - above * LIST_ROW_PX);
  const fit = Math.floor((height - pad) / LIST_ROW_PX);
  const to = Math.min(n, first + Math.ceil(view / LIST_ROW_PX) + 1 + LIST_OVERSCAN, from + fit);
  return { from, to, pad };
}

function rowNode(list, i, n) {
  const [className, text] = list.rows[i];
  const line = document.createElement('div');
  line.className = className;
  line.setAttribute('role', 'option');
  line.tabIndex = -1;
  line.setAttribute('aria-posinset', String(i + 1));
  line.setAttribute('aria-setsize', String(n));
  line.textContent = text;
  return line;
}

function rowNodes(list, from, to, n) {
  const made = [];
  for (let i = from; i < to; i++) made.push(rowNode(list, i, n));
  return made;
}

// A row cut by the box's width has its whole text as tooltip and as name,
// as the status line has. Measured as rows come into the document, and for
// all of them when the box's width changes.
function markCut(shown) {
  for (const node of shown) {
    if (node.scrollWidth > node.clientWidth) {
      node.title = node.textContent;
      node.setAttribute('aria-label', node.textContent);
    } else {
      node.removeAttribute('title');
      node.removeAttribute('aria-label');
    }
  }
}

function render(list) {
  const g = geometry(list);
  if (g.height !== list.shownHeight) {
    list.inner.style.height = g.height + 'px';
    list.shownHeight = g.height;
  }
  const { from, to, pad } = rowsInView(g, Math.min(list.el.scrollTop, g.maxTop));
  if (pad !== list.shownPad) {
    list.inner.style.paddingTop = pad + 'px';
    list.shownPad = pad;
  }
  const grown = g.n !== list.shownCount;
  if (grown) {
    list.shownCount = g.n;
    nameSoon(list);
  }
  // Asked before the rows change: the focused row may be one that leaves.
  const focused = list.tabStop !== null && document.activeElement === list.tabStop;
  if (list.stale || from !== list.shownFrom || to !== list.shownTo || grown) {
    showRows(list, from, to, g.n, grown);
    list.stale = false;
    list.shownFrom = from;
    list.shownTo = to;
  }
  moveTabStop(list, focused);
}

// Names the box for the count shown, at once or, within a second of its last
// renewal with the focus outside it, once that second is up.
function nameSoon(list) {
  if (list.nameTimer !== null) return;
  const wait = list.renewedAt + LIST_RENEW_MS - performance.now();
  if (wait <= 0 || list.el.contains(document.activeElement)) nameBox(list);
  else list.nameTimer = setTimeout(() => nameNow(list), wait);
}

function nameNow(list) {
  if (list.nameTimer === null) return;
  clearTimeout(list.nameTimer);
  nameBox(list);
}

function nameBox(list) {
  list.nameTimer = null;
  nameFresh(list.el, list.labelOf(list.shownCount), () => renew(list));
}

// The row at the top of the view is the tab stop; a focus on another row
// (the view scrolled away from it) goes on to it.
function moveTabStop(list, focused) {
  const top = list.nodes[rowAtTop(list) - list.shownFrom] || null;
  if (top === list.tabStop) return;
  if (list.tabStop) list.tabStop.tabIndex = -1;
  list.tabStop = top;
  if (!top) return;
  top.tabIndex = 0;
  if (focused) top.focus({ preventScroll: true });
}

// Brings the document's rows to from .. to - 1, keeping the nodes of the rows
// still in range (unless the rows themselves changed).
function showRows(list, from, to, n, grown) {
  const { inner, nodes, shownFrom, shownTo } = list;
  const keepFrom = Math.max(from, shownFrom);
  const keepTo = Math.min(to, shownTo);
  if (list.stale || keepFrom >= keepTo) {
    list.nodes = rowNodes(list, from, to, n);
    inner.replaceChildren(...list.nodes);
    markCut(list.nodes);
    return;
  }
  for (const node of nodes.slice(0, keepFrom - shownFrom)) node.remove();
  for (const node of nodes.slice(keepTo - shownFrom)) node.remove();
  const kept = nodes.slice(keepFrom - shownFrom, keepTo - shownFrom);
  if (grown) for (const node of kept) node.setAttribute('aria-setsize', String(n));
  const before = rowNodes(list, from, keepFrom, n);
  const after = rowNodes(list, keepTo, to, n);
  inner.prepend(...before);
  inner.append(...after);
  markCut(before.concat(after));
  list.nodes = before.concat(kept, after);
}

// Scrolls so that row k is the one at the top of the view.
function scrollToRow(list, k) {
  const { n, maxTop, ratio } = geometry(list);
  const row = Math.max(0, Math.min(k, n - 1));
  list.el.scrollTop = row >= n - 1 ? maxTop : Math.min(maxTop, Math.ceil((row * LIST_ROW_PX) / ratio));
}

function rowAtTop(list) {
  const { n, maxTop, ratio } = geometry(list);
  return Math.min(Math.floor((Math.min(list.el.scrollTop, maxTop) * ratio) / LIST_ROW_PX), Math.max(0, n - 1));
}

function onKey(list, ev) {
  if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
  const at = rowAtTop(list);
  const to = {
    ArrowDown: at + 1,
    ArrowUp: at - 1,
    PageDown: at + LIST_PAGE_ROWS,
    PageUp: at - LIST_PAGE_ROWS,
    Home: 0,
    End: list.rows.length - 1,
  }[ev.key];
  if (to === undefined) return;
  ev.preventDefault();
  scrollToRow(list, to);
  // At once, not at the scroll's frame: the next key reads where this one left the focus.
  render(list);
}

function pump(list) {
  list.scheduled = false;
  render(list);
  const done = list.waiters;
  list.waiters = [];
  if (done.length > 0) nameNow(list);
  for (const resolve of done) resolve();
}

function schedule(list) {
  if (list.scheduled) return;
  list.scheduled = true;
  nextFrame(() => pump(list));
}
