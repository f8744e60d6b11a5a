'use strict';
// The page's id conventions: buttons `btn-` (the dialog's two excepted),
// inputs `input-`, tab pages `page-`; in the page as written and in the live
// document once every screen has been shown.
const fs = require('node:fs');
const path = require('node:path');
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(h.closeBrowser);

const INDEX_HTML = path.join(__dirname, '..', '..', '..', 'ui', 'index.html');
const DIALOG_BUTTONS = ['modal-cancel', 'modal-confirm'];

// Runs in the page: the ids of each kind of element in `html` parsed, or in
// the live document when `html` is null.
function idsByKind(html) {
  const doc = html === null ? document : new DOMParser().parseFromString(html, 'text/html');
  const ids = (selector) => Array.from(doc.querySelectorAll(selector), (e) => e.id).filter((id) => id !== '');
  return {
    buttons: ids('button, [role="button"]'),
    inputs: ids('input'),
    tabs: Array.from(doc.querySelectorAll('[role="tab"]'), (e) => e.getAttribute('aria-controls')),
    tabPages: ids('[role="tabpanel"], .page'),
  };
}

function assertConventions({ buttons, inputs, tabs, tabPages }) {
  // Each kind is there, so that a check of it cannot pass on nothing.
  assert.ok(buttons.length > DIALOG_BUTTONS.length && inputs.length > 0 && tabs.length > 0, 'no elements found');
  for (const id of DIALOG_BUTTONS) assert.ok(buttons.includes(id), `the dialog's button ${id} is gone`);
  assert.deepEqual(
    buttons.filter((id) => !id.startsWith('btn-') && !DIALOG_BUTTONS.includes(id)),
    [],
    'buttons not named btn-',
  );
  assert.deepEqual(
    inputs.filter((id) => !id.startsWith('input-')),
    [],
    'inputs not named input-',
  );
  assert.deepEqual(
    tabPages.filter((id) => !id.startsWith('page-')),
    [],
    'tab pages not named page-',
  );
  assert.deepEqual([...tabPages].sort(), [...tabs].sort(), 'the tab pages are not the pages the tabs control');
}

test('the page as written keeps the id conventions', h.T, async () => {
  const p = await h.openPage();
  try {
    assertConventions(await p.page.evaluate(idsByKind, fs.readFileSync(INDEX_HTML, 'utf8')));
  } finally {
    await p.close();
  }
});

test('the live document keeps the id conventions once every screen has been shown', h.T, async () => {
  const p = await h.bootWith(h.INSTALLED_FULL);
  try {
    for (const name of ['profiles', 'mods', 'settings', 'main']) await p.tab(name);
    assertConventions(await p.page.evaluate(idsByKind, null));
  } finally {
    await p.close();
  }
});
