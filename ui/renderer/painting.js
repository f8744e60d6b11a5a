// Runs `fn` once, at the next animation frame or after 100 ms, whichever comes
// first: a window that is hidden, or whose frames are slow to come, still
// finishes its work.
export function nextFrame(fn) {
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    clearTimeout(timer);
    fn();
  };
  const timer = setTimeout(once, 100);
  requestAnimationFrame(once);
}

// Progress payloads can arrive by the thousand between two frames. Each one is
// handled (its counts and errors kept), but the bars and texts it shows are
// painted at most once per animation frame, from the latest payload. A payload
// that ends or fails something first paints what is pending, then writes at
// once, so nothing painted later can overwrite it.
export function framePainter() {
  let pending = null;
  let scheduled = false;
  function run() {
    scheduled = false;
    const paint = pending;
    pending = null;
    if (paint) paint();
  }
  return {
    later(paint) {
      pending = paint;
      if (!scheduled) {
        scheduled = true;
        nextFrame(run);
      }
    },
    now() {
      const paint = pending;
      pending = null;
      if (paint) paint();
    },
  };
}

// A list that can hold every flagged file of a scan, tens of thousands of
// rows, while the document holds only the rows in view and a few either side:
// an inner box as tall as all rows gives the scroll bar its true range, and the
// rows shown follow the box's scrolling. Rows still in range when the box
// scrolls keep their nodes, so that a text selection in one survives. Adding a
// row costs nothing but an entry in memory; the document is brought up to date
// once per animation frame. Rows keep the order they were added in. Past a few
// hundred thousand rows the inner box stops growing (the web view cannot lay
// out taller boxes) and the scroll range is spread over all rows instead.
// For assistive technology the box is a list named by `labelOf(count)`, each
// row telling its place in the whole list; the keyboard scrolls it by rows.
const LIST_ROW_PX = 16; // the rows' height in the style sheet
const LIST_OVERSCAN = 24;
const LIST_MAX_PX = 8000000;
const LIST_PAGE_ROWS = 10; // Page Up and Page Down: the box shows a single row

export function virtualList(el, labelOf) {
  const inner = document.createElement('div');
  inner.className = 'list-rows';
  el.appendChild(inner);
  let rows = [];
  let nodes = []; // the nodes of rows shownFrom .. shownTo - 1
  let shownFrom = 0;
  let shownTo = 0;
  let shownCount = -1;
  let shownHeight = 0;
  let shownPad = 0;
  let stale = false;
  let scheduled = false;
  let waiters = [];

  function geometry() {
    const n = rows.length;
    const height = Math.min(n * LIST_ROW_PX, LIST_MAX_PX);
    const view = el.clientHeight;
    // How far the list moves per pixel of scrolling: more than 1 once the inner box is capped.
    const ratio = height > view ? (n * LIST_ROW_PX - view) / (height - view) : 1;
    return { n, height, view, maxTop: Math.max(0, height - view), ratio };
  }

  function rowNode(i, n) {
    const [className, text] = rows[i];
    const line = document.createElement('div');
    line.className = className;
    line.setAttribute('role', 'listitem');
    line.setAttribute('aria-posinset', String(i + 1));
    line.setAttribute('aria-setsize', String(n));
    line.textContent = text;
    return line;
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

  function rowNodes(from, to, n) {
    const made = [];
    for (let i = from; i < to; i++) made.push(rowNode(i, n));
    return made;
  }

  function render() {
    const { n, height, view, maxTop, ratio } = geometry();
    if (height !== shownHeight) {
      inner.style.height = height + 'px';
      shownHeight = height;
    }
    const top = Math.min(el.scrollTop, maxTop);
    // Where the view's top falls in the list as if every row had its full height.
    const virtualTop = top * ratio;
    const first = Math.min(Math.floor(virtualTop / LIST_ROW_PX), Math.max(0, n - 1));
    const rowTop = top - (virtualTop - first * LIST_ROW_PX);
    const above = Math.max(0, Math.min(LIST_OVERSCAN, first, Math.floor(rowTop / LIST_ROW_PX)));
    const from = first - above;
    const pad = Math.max(0, rowTop - above * LIST_ROW_PX);
    const fit = Math.floor((height - pad) / LIST_ROW_PX);
    const to = Math.min(n, first + Math.ceil(view / LIST_ROW_PX) + 1 + LIST_OVERSCAN, from + fit);
    if (pad !== shownPad) {
      inner.style.paddingTop = pad + 'px';
      shownPad = pad;
    }
    const grown = n !== shownCount;
    if (grown) {
      el.setAttribute('aria-label', labelOf(n));
      shownCount = n;
    }
    if (!stale && from === shownFrom && to === shownTo && !grown) return;
    const keepFrom = Math.max(from, shownFrom);
    const keepTo = Math.min(to, shownTo);
    if (stale || keepFrom >= keepTo) {
      nodes = rowNodes(from, to, n);
      inner.replaceChildren(...nodes);
      markCut(nodes);
    } else {
      for (const node of nodes.slice(0, keepFrom - shownFrom)) node.remove();
      for (const node of nodes.slice(keepTo - shownFrom)) node.remove();
      const kept = nodes.slice(keepFrom - shownFrom, keepTo - shownFrom);
      if (grown) for (const node of kept) node.setAttribute('aria-setsize', String(n));
      const before = rowNodes(from, keepFrom, n);
      const after = rowNodes(keepTo, to, n);
      inner.prepend(...before);
      inner.append(...after);
      markCut(before.concat(after));
      nodes = before.concat(kept, after);
    }
    stale = false;
    shownFrom = from;
    shownTo = to;
  }

  // Scrolls so that row k is the one at the top of the view.
  function scrollToRow(k) {
    const { n, maxTop, ratio } = geometry();
    const row = Math.max(0, Math.min(k, n - 1));
    el.scrollTop = row >= n - 1 ? maxTop : Math.min(maxTop, Math.ceil((row * LIST_ROW_PX) / ratio));
  }

  function rowAtTop() {
    const { n, maxTop, ratio } = geometry();
    return Math.min(Math.floor((Math.min(el.scrollTop, maxTop) * ratio) / LIST_ROW_PX), Math.max(0, n - 1));
  }

  function pump() {
    scheduled = false;
    render();
    const done = waiters;
    waiters = [];
    for (const resolve of done) resolve();
  }
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    nextFrame(pump);
  }
  el.addEventListener('scroll', schedule, { passive: true });
  new ResizeObserver(() => markCut(nodes)).observe(el);
  el.addEventListener('keydown', (ev) => {
    if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const at = rowAtTop();
    const to = {
      ArrowDown: at + 1,
      ArrowUp: at - 1,
      PageDown: at + LIST_PAGE_ROWS,
      PageUp: at - LIST_PAGE_ROWS,
      Home: 0,
      End: rows.length - 1,
    }[ev.key];
    if (to === undefined) return;
    ev.preventDefault();
    scrollToRow(to);
  });
  el.setAttribute('aria-label', labelOf(0));

  return {
    add(className, text) {
      rows.push([className, text]);
      schedule();
    },
    clear() {
      rows = [];
      stale = true;
      el.scrollTop = 0;
      render();
    },
    // Resolves once every row added so far is part of the list the player sees.
    settled() {
      if (!scheduled) return Promise.resolve();
      return new Promise((resolve) => waiters.push(resolve));
    },
  };
}
