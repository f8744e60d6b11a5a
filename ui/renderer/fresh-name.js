// WebKitGTK reports no change of an element's name, and a screen reader's
// accessibility client keeps the names it has read: a renamed element would
// be read by its old name. So an element renamed while the focus is elsewhere
// is replaced by a copy, a new accessible object that is read afresh; one that
// holds the focus keeps it, and is replaced once the focus leaves it.

// Names `el` `name`; the element that carries it from now on.
export function nameFresh(el, name) {
  if (el.getAttribute('aria-label') === name) return el;
  el.setAttribute('aria-label', name);
  if (!el.contains(document.activeElement)) return replace(el);
  if (!el.dataset.renamed) {
    el.dataset.renamed = '1';
    replaceOnLeaving(el);
  }
  return el;
}

// Once the focus goes outside `el`, which is then no longer where it was
// leaving from.
function replaceOnLeaving(el) {
  el.addEventListener(
    'focusout',
    (ev) => {
      if (el.contains(ev.relatedTarget)) replaceOnLeaving(el);
      else queueMicrotask(() => el.isConnected && replace(el));
    },
    { once: true },
  );
}

function replace(el) {
  const fresh = el.cloneNode(true);
  delete fresh.dataset.renamed;
  el.replaceWith(fresh);
  return fresh;
}
