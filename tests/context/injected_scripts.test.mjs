// The folder-dialog and link-opening additions in a real DOM (headless Chromium):
// what they hand to the shell's interface, and that they stay out of the way
// when the page has no such interface.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const scripts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'context', 'scripts');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const links = [
  // [markup, handed to the opener]
  ['<a id="t" href="https://example.com/news" target="_blank">x</a>', 'https://example.com/news'],
  ['<a href="http://example.com/" target="_blank"><span id="t">inside</span></a>', 'http://example.com/'],
  ['<a id="t" href="mailto:crew@example.com" target="_blank">x</a>', 'mailto:crew@example.com'],
  ['<a id="t" href="tel:5550100" target="_blank">x</a>', 'tel:5550100'],
  ['<a id="t" href="https://example.com/">no target</a>', null],
  ['<a id="t" href="https://example.com/" target="_self">own window</a>', null],
  ['<a id="t" href="" target="_blank">empty</a>', null],
  ['<a id="t" target="_blank">no address</a>', null],
  ['<a id="t" href="ftp://example.com/" target="_blank">other scheme</a>', null],
  ['<a id="t" href="page.html" target="_blank">relative</a>', null],
  ['<span id="t">not a link</span>', null],
];

async function runPage(withShell) {
  const dir = mkdtempSync(join(tmpdir(), 'halvorn-scripts-'));
  try {
    const page = `<!doctype html><html><body>
<div id="links">${links.map(([m], i) => `<div id="case${i}">${m}</div>`).join('')}</div>
<pre id="out">pending</pre>
<script>
  window.originalAlert = window.alert;
  window.originalConfirm = window.confirm;
  window.calls = [];
  ${
    withShell
      ? `window.__halvornShell = Object.freeze({
    invoke: (cmd, args = {}) => { calls.push({ cmd, args }); return Promise.resolve(null); },
    listen: () => Promise.resolve(() => Promise.resolve()),
    minimize: () => Promise.resolve(), close: () => Promise.resolve() });`
      : ''
  }
</script>
<script src="${pathToFileURL(join(scripts, 'dialog.js'))}"></script>
<script src="${pathToFileURL(join(scripts, 'opener.js'))}"></script>
<script>
  window.addEventListener('load', () => setTimeout(() => {
    const result = { alertReplaced: window.alert !== originalAlert,
                     confirmKept: window.confirm === originalConfirm, links: [] };
    if (result.alertReplaced) { alert('Directory check failed'); alert(42); }
    result.dialog = calls.splice(0);
    document.querySelectorAll('#links > div').forEach((box) => {
      let reachedPage = false;
      const mark = (e) => { reachedPage = true; e.preventDefault(); };
      window.addEventListener('click', mark);
      box.querySelector('#t').click();
      window.removeEventListener('click', mark);
      result.links.push({ calls: calls.splice(0), reachedPage });
    });
    document.getElementById('out').textContent = JSON.stringify(result);
  }, 0));
</script></body></html>`;
    const file = join(dir, 'page.html');
    writeFileSync(file, page);
    const { stdout: dom } = await promisify(execFile)(
      chromium,
      [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--user-data-dir=${join(dir, 'profile')}`,
        '--virtual-time-budget=1000',
        '--dump-dom',
        pathToFileURL(file).href,
      ],
      {
        encoding: 'utf8',
        timeout: 60000,
        maxBuffer: 1 << 24,
        env: { ...process.env, HOME: dir, XDG_CONFIG_HOME: dir, XDG_CACHE_HOME: dir },
      },
    );
    const match = dom.match(/<pre id="out">([^<]*)<\/pre>/);
    assert.ok(match && match[1] !== 'pending', 'the page did not finish');
    return JSON.parse(match[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Both pages load at once: starting the browser is most of the cost.
const pages = { withShell: runPage(true), without: runPage(false) };
// Each test reports its own page's failure.
for (const p of Object.values(pages)) p.catch(() => {});

test('with the shell interface: alert goes to the message box, confirm stays, blank-target links open natively', async () => {
  const r = await pages.withShell;
  assert.equal(r.alertReplaced, true);
  assert.equal(r.confirmKept, true);
  assert.deepEqual(r.dialog, [
    { cmd: 'dialog|message', args: { message: 'Directory check failed' } },
    { cmd: 'dialog|message', args: { message: '42' } },
  ]);
  links.forEach(([markup, opened], i) => {
    const got = r.links[i];
    if (opened === null) {
      assert.deepEqual(got.calls, [], markup);
      assert.equal(got.reachedPage, true, markup);
    } else {
      assert.deepEqual(got.calls, [{ cmd: 'opener|open', args: { path: opened } }], markup);
      assert.equal(got.reachedPage, false, `the page still handled ${markup}`);
    }
  });
});

test('without the shell interface both additions do nothing', async () => {
  const r = await pages.without;
  assert.equal(r.alertReplaced, false);
  assert.equal(r.confirmKept, true);
  r.links.forEach((got, i) => assert.equal(got.reachedPage, true, links[i][0]));
});
