// WebKitGTK reports no change of an element's name, and a screen reader's
// accessibility client keeps the names it has read: a renamed element would
// be read by its old name. So an element renamed while the focus is elsewhere
// is renewed, a new accessible object that is read afresh; one that holds the
// focus keeps it, and is renewed once the focus leaves it.

// Names `el` `name` (null: by its own text); the element that carries it from
// now on. `renew` puts a fresh element in the place of the one it is given and
// answers it: a copy, unless the element's owner moves its insides over itself.
export function nameFresh(el, name, renew = replaceByCopy) {
  if (!renamed(el, name)) return el;
  if (!el.contains(document.activeElement)) return renewed(el, renew);
  if (!el.dataset.renamed) {
    el.dataset.renamed = '1';
    renewOnLeaving(el, renew);
  }
  return el;
}

// Names the control `el` `name` as `nameFresh` does, but renews it at once
// even where it holds the focus, which the fresh copy then takes: a change of
// the control's state is read where the player is, as it comes.
export function nameFreshUnderFocus(el, name) {
  if (!renamed(el, name)) return el;
  const focused = el === document.activeElement;
  const fresh = renewed(el, replaceByCopy);
  if (focused) fresh.focus({ preventScroll: true });
  return fresh;
}

// True when `el` was named otherwise.
function renamed(el, name) {
  if (el.getAttribute('aria-label') === name) return false;
  if (name === null) el.removeAttribute('aria-label');
  else el.setAttribute('aria-label', name);
  return true;
}

// Once the focus goes outside `el`, which is then no longer where it was
// leaving from.
function renewOnLeaving(el, renew) {
  el.addEventListener(
    'focusout',
    (ev) => {
      if (el.contains(ev.relatedTarget)) renewOnLeaving(el, renew);
      else queueMicrotask(() => el.isConnected && renewed(el, renew));
    },
    { once: true },
  );
}

// The mark of a renewal due goes before the element is renewed, so that a
// fresh element made from it does not carry it.
function renewed(el, renew) {
  delete el.dataset.renamed;
  return renew(el);
}

function replaceByCopy(el) {
  const fresh = el.cloneNode(true);
  el.replaceWith(fresh);
  return fresh;
}
