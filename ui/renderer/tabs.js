// The tab bar, a tab list: the selected tab follows `active`. Every tab stays
// a Tab stop; Left and Right (and Home, End) move the focus along the tabs,
// and Enter or Space shows the focused tab's page, as a click does.

import { $ } from './base.js';

// `onShow(name)`: after the page `name` (a tab's data-page) is shown.
export function setupTabs(onShow) {
  const tabs = Array.from(document.querySelectorAll('.tab-item[data-page]'));
  for (const tab of tabs) {
    tab.addEventListener('click', () => {
      showTab(tabs, tab);
      onShow(tab.dataset.page);
    });
    tab.addEventListener('keydown', (ev) => moveAlong(tabs, tab, ev));
  }
}

function showTab(tabs, tab) {
  for (const other of tabs) {
    other.classList.remove('active');
    other.setAttribute('aria-selected', 'false');
  }
  for (const screen of document.querySelectorAll('.page')) screen.classList.remove('active');
  tab.classList.add('active');
  tab.setAttribute('aria-selected', 'true');
  const screen = $('page-' + tab.dataset.page);
  if (screen) screen.classList.add('active');
}

function moveAlong(tabs, tab, ev) {
  if (ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
  const at = tabs.indexOf(tab);
  const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[ev.key];
  if (to === undefined) return;
  ev.preventDefault();
  tabs[(to + tabs.length) % tabs.length].focus();
}
