// The Profiles screen's lists as list boxes: one tab stop per list (the
// selected item, else the first); the arrow keys, Home and End move the focus
// between items, and Enter or Space selects the focused one as a click does.
// A list showing its placeholder is plain text, not a list box.

// `box`: the list element, its name, what a choice does, and the value of
// each item shown.
export function listBox(list, label, onChoose) {
  const box = { list, label, onChoose, values: new Map() };
  list.addEventListener('click', (ev) => {
    const item = itemOf(box, ev.target);
    if (item) choose(box, item);
  });
  list.addEventListener('keydown', (ev) => onKey(box, ev));
  return {
    // entries: [{ node, value, selected }], in the order shown.
    fill: (entries) => fill(box, entries),
    empty: (placeholder) => empty(box, placeholder),
  };
}

// The text a list shows in place of items.
export function listPlaceholder(text) {
  const el = document.createElement('div');
  el.className = 'profile-empty';
  el.textContent = text;
  return el;
}

function choose(box, item) {
  for (const other of box.values.keys()) {
    const on = other === item;
    other.classList.toggle('selected', on);
    other.setAttribute('aria-selected', String(on));
    other.tabIndex = on ? 0 : -1;
  }
  box.onChoose(box.values.get(item));
}

function moveFocus(box, item) {
  for (const other of box.values.keys()) other.tabIndex = other === item ? 0 : -1;
  item.focus();
}

// The list's own child that holds `node`, when that child is an item.
function itemOf(box, node) {
  while (node && node.parentNode !== box.list) node = node.parentNode;
  return node && box.values.has(node) ? node : null;
}

function onKey(box, ev) {
  const item = itemOf(box, ev.target);
  if (!item) return;
  const items = Array.from(box.values.keys());
  const at = items.indexOf(item);
  const to = {
    ArrowDown: Math.min(at + 1, items.length - 1),
    ArrowUp: Math.max(at - 1, 0),
    Home: 0,
    End: items.length - 1,
  }[ev.key];
  if (to !== undefined) moveFocus(box, items[to]);
  else if (ev.key === 'Enter' || ev.key === ' ') choose(box, item);
  else return;
  ev.preventDefault();
}

function fill(box, entries) {
  const { list } = box;
  box.values = new Map(entries.map((e) => [e.node, e.value]));
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', box.label);
  for (const { node, selected } of entries) {
    node.setAttribute('role', 'option');
    node.setAttribute('aria-selected', String(selected));
    if (selected) node.classList.add('selected');
    node.tabIndex = -1;
  }
  const stop = entries.find((e) => e.selected) || entries[0];
  if (stop) stop.node.tabIndex = 0;
  list.replaceChildren(...entries.map((e) => e.node));
}

function empty(box, placeholder) {
  box.values = new Map();
  box.list.removeAttribute('role');
  box.list.removeAttribute('aria-label');
  box.list.replaceChildren(placeholder);
}
