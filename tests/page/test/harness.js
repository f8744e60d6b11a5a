'use strict';
// Loads the page from ui/ in headless Chromium, served through request routing
// with the headers the shell sends, under the shell's real injected scripts
// over a fake native side (channel.js).
const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { before } = require('node:test');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const UI_DIR = path.join(ROOT, 'ui');
const ORIGIN = 'http://halvorn.test';
const START_URL = ORIGIN + '/index.html';

// What the build writes of the shell for these tests (the launcher's build,
// BUILD_DIR as for scripts/test.sh): the policy every page file is served
// under, and the names the shell interface is given.
const BUILD_PAGE_DIR = path.resolve(ROOT, process.env.BUILD_DIR || 'build/test', 'page');
function buildFile(name) {
  const file = path.join(BUILD_PAGE_DIR, name);
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing: build the launcher first (target halvorn_page_test_data)`);
  }
  return fs.readFileSync(file, 'utf8');
}
const CSP = buildFile('content-security-policy');
const PAGE_NAMES = JSON.parse(buildFile('page-names.json'));

// The page script is the build's bundle of ui/renderer (`npm test` rebuilds
// it first): one older than a module it bundles would test the page as it was.
function refuseStaleBundle() {
  const bundle = path.join(BUILD_PAGE_DIR, 'renderer.js');
  const built = fs.statSync(bundle, { throwIfNoEntry: false });
  if (!built) throw new Error(`${bundle} is missing: build the launcher first (target halvorn_page_bundle)`);
  const modules = path.join(UI_DIR, 'renderer');
  for (const name of fs.readdirSync(modules).filter((n) => n.endsWith('.js'))) {
    if (fs.statSync(path.join(modules, name)).mtimeMs > built.mtimeMs) {
      throw new Error(`${bundle} is older than ui/renderer/${name}: rebuild it (target halvorn_page_bundle), as npm test does`);
    }
  }
}
refuseStaleBundle();

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

// The shell's own scripts, injected in the shell's order behind the test's
// native side: the interface (its placeholders filled as the shell fills them,
// the names JSON as the build wrote it), the folder-dialog and the link-opening
// additions.
const SCRIPTS = path.join(ROOT, 'src', 'context', 'scripts');
const TEST_TOKEN = 'page-test-token';
// `running`: the long operations a page loaded afresh follows, as the shell
// writes them (a string literal of their JSON text).
function shellInterfaceScript(names = PAGE_NAMES, running = []) {
  return fs
    .readFileSync(path.join(SCRIPTS, 'shell_interface.js'), 'utf8')
    .replaceAll('__HALVORN_TOKEN__', TEST_TOKEN)
    .replaceAll('__HALVORN_PAGE_NAMES__', JSON.stringify(names))
    .replaceAll('__HALVORN_RUNNING__', JSON.stringify(JSON.stringify(running)));
}
const CHANNEL = fs.readFileSync(path.join(__dirname, 'channel.js'), 'utf8').replace('__TEST_TOKEN__', TEST_TOKEN);
const ADDITIONS = [fs.readFileSync(path.join(SCRIPTS, 'dialog.js'), 'utf8'), fs.readFileSync(path.join(SCRIPTS, 'opener.js'), 'utf8')];

const LAUNCH_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let browserPromise = null;
function browser() {
  if (!browserPromise) {
    // Scroll bars stay on: the page's layout depends on them.
    browserPromise = chromium.launch({ executablePath: '/usr/bin/chromium', args: LAUNCH_ARGS, ignoreDefaultArgs: ['--hide-scrollbars'] });
  }
  return browserPromise;
}

// Every test file of the page starts the browser before its first test, so
// that no test's own time budget pays for the browser's start (on two loaded
// cores it took longer than most tests).
before(() => browser());

async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    browserPromise = null;
    await b.close();
  }
}

const DEFAULT_CONFIG = {
  cameraZoom: 64,
  clientExeName: '',
  clientPath: '',
  fps: 60,
  hasInstalled: false,
  manifestVersion: null,
  multiInstance: false,
  ramMb: 2048,
  saveUsername: false,
  savedUsername: '',
};
// Installed, but with no program name recorded, so the boot runs no start-up checks.
const INSTALLED_QUIET = { ...DEFAULT_CONFIG, clientPath: '/games/halvorn', hasInstalled: true };
const INSTALLED_FULL = { ...INSTALLED_QUIET, clientExeName: 'SWGEmu.exe' };

const STATUS_BOTH_ONLINE = {
  Vessar: { online: true, players: 12, uptime: '3h 2m' },
  'TC-Orrin': { online: true, players: 3, uptime: '1h' },
};

// The page script as the build bundles it from the modules of ui/renderer,
// from the build folder (the launcher embeds the same file).
function rendererScript() {
  return fs.readFileSync(path.join(BUILD_PAGE_DIR, 'renderer.js'), 'utf8');
}

// The page script's modules as written (the bundle respells their quotes and names).
const SCRIPT_DIR = path.join(UI_DIR, 'renderer');
function scriptSources() {
  return fs
    .readdirSync(SCRIPT_DIR)
    .filter((name) => name.endsWith('.js'))
    .map((name) => fs.readFileSync(path.join(SCRIPT_DIR, name), 'utf8'))
    .join('\n');
}

// The page's files under their served paths: /renderer.js bundled, the rest from ui/.
function pageFile(urlPath) {
  if (urlPath === '/renderer.js') return rendererScript();
  const rel = decodeURIComponent(urlPath).replace(/^\/+/, '');
  const file = path.resolve(UI_DIR, rel);
  if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return null;
  return fs.readFileSync(file);
}

function serveFile(route, urlPath) {
  const body = pageFile(urlPath);
  if (body === null) return route.fulfill({ status: 404, body: 'not found' });
  return route.fulfill({
    status: 200,
    headers: {
      'Content-Type': TYPES[path.extname(urlPath)] || 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'X-Content-Type-Options': 'nosniff',
    },
    body,
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// opts.rules: { cmd: value } answered at once; opts.hold: [cmd] kept pending;
// opts.fonts: 'hang' (default) or 'abort'; opts.clock: install a fake clock;
// opts.names: the names the shell interface is given, when not the shell's own.
async function openPage(opts = {}) {
  const b = await browser();
  const context = await b.newContext({ viewport: { width: 1000, height: 650 } });
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.origin === ORIGIN) return serveFile(route, url.pathname);
    if (url.hostname === 'fonts.googleapis.com' || url.hostname === 'fonts.gstatic.com') {
      if (opts.fonts === 'abort') return route.abort();
      return undefined; // never answered: a hanging font host
    }
    return route.abort();
  });
  for (const content of [CHANNEL, shellInterfaceScript(opts.names, opts.running), ...ADDITIONS]) await context.addInitScript({ content });
  const rules = opts.rules === undefined ? defaultRules() : opts.rules;
  const setup = Object.entries(rules)
    .map(([cmd, value]) => [cmd, 'resolve', value])
    .concat((opts.hold || []).map((cmd) => [cmd, 'hold', null]));
  await context.addInitScript((list) => {
    for (const [cmd, kind, value] of list) window.__native.rule(cmd, kind, value);
  }, setup);
  if (opts.clock) {
    // Fake timers that move only when a test moves them. Set on the context
    // before it has any page, so that nothing runs the clock between the two
    // calls: each document the page loads starts paused at 1000 ms. (On a
    // live page the installed clock runs in real time until paused, and a
    // loaded machine carried it past 1000 ms: "Cannot fast-forward to the past".)
    await context.clock.install({ time: 0 });
    await context.clock.pauseAt(1000);
  }
  const page = await context.newPage();
  // Waits end as soon as what they wait for holds; the bounds only say when a
  // loaded machine is taken to have failed.
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(START_URL, { waitUntil: 'domcontentloaded', timeout: 30000 });
  const p = new PageHandle(context, page, errors);
  await p.flush();
  return p;
}

function defaultRules(config = DEFAULT_CONFIG) {
  return { get_config: config, get_server_status: STATUS_BOTH_ONLINE, get_presets: [], save_config: true };
}

class PageHandle {
  constructor(context, page, errors) {
    this.context = context;
    this.page = page;
    this.errors = errors;
  }

  async close() {
    await this.context.unrouteAll({ behavior: 'ignoreErrors' });
    await this.context.close();
  }

  // Lets every pending promise continuation of the page run.
  flush() {
    return this.page.evaluate(
      () =>
        new Promise((resolve) => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => resolve();
          ch.port2.postMessage(0);
        }),
    );
  }

  // Polls fn (run in the page) until it returns true.
  async until(fn, arg, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    while (!(await this.page.evaluate(fn, arg))) {
      if (Date.now() > end) throw new Error('condition not met in time: ' + fn);
      await sleep(20);
    }
  }

  // Polls read() until it deep-equals want or time runs out: paints wait
  // for the next animation frame, and long lists grow a slice per frame.
  async eventually(read, want, label, timeoutMs = 3000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const got = await read();
      try {
        assert.deepEqual(got, want, label);
        return;
      } catch (error) {
        if (Date.now() > end) throw error;
      }
      await this.frame();
    }
  }

  async press(...keys) {
    for (const key of keys) await this.page.keyboard.press(key);
    await this.flush();
  }

  // Presses each key of `steps` ([key, focused id or text after it]) in turn.
  async focusWalk(steps) {
    for (const [key, want] of steps) {
      await this.press(key);
      assert.equal(await this.focused(), want, key);
    }
  }

  // The outline style of the focus ring an element shows.
  ring(selector) {
    return this.page.evaluate((s) => getComputedStyle(document.querySelector(s)).outlineStyle, selector);
  }

  focusOn(selector) {
    return this.page.evaluate((s) => document.querySelector(s).focus(), selector);
  }

  // The focused element's id, else its text (or BODY when nothing has the focus).
  focused() {
    return this.page.evaluate(() => {
      const el = document.activeElement;
      return el.id || (el === document.body ? 'BODY' : el.textContent);
    });
  }

  calls(cmd) {
    return this.page.evaluate((c) => window.__native.calls().filter((x) => !c || x.cmd === c), cmd);
  }

  // The texts the page told a screen reader through the shell so far, in order.
  announced() {
    return this.page.evaluate(() => window.__native.announced());
  }

  // Launcher commands only (no facility commands), in order.
  async commandNames() {
    return (await this.calls()).map((c) => c.cmd).filter((c) => !c.includes('|'));
  }

  // Waits for the n-th invocation of cmd and returns it.
  async waitCall(cmd, n = 1, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const list = await this.calls(cmd);
      if (list.length >= n) return list[n - 1];
      if (Date.now() > end) throw new Error(`no invocation #${n} of ${cmd}; seen: ${(await this.commandNames()).join(', ')}`);
      await sleep(10);
    }
  }

  // Answers the oldest pending invocation of cmd (waiting for it if needed).
  async answer(cmd, value) {
    const end = Date.now() + 15000;
    for (;;) {
      const c = (await this.calls(cmd)).find((x) => x.state === 'pending');
      if (c) {
        await this.page.evaluate(([seq, v]) => window.__native.answer(seq, v), [c.seq, value]);
        await this.flush();
        return c;
      }
      if (Date.now() > end) throw new Error(`no pending invocation of ${cmd}; seen: ${(await this.commandNames()).join(', ')}`);
      await sleep(10);
    }
  }

  async reject(cmd, text) {
    const c = (await this.calls(cmd)).find((x) => x.state === 'pending');
    if (!c) throw new Error(`no pending invocation of ${cmd}`);
    await this.page.evaluate(([seq, t]) => window.__native.reject(seq, t), [c.seq, text]);
    await this.flush();
  }

  rule(cmd, value, kind = 'resolve') {
    return this.page.evaluate(([c, k, v]) => window.__native.rule(c, k, v), [cmd, kind, value]);
  }

  async emit(event, payload) {
    const n = await this.page.evaluate(([e, p]) => window.__native.emit(e, p), [event, payload]);
    await this.flush();
    return n;
  }

  async emitAll(event, payloads) {
    for (const p of payloads) await this.emit(event, p);
  }

  // Every payload handed over in one task, as one batch from the shell arrives.
  async emitBurst(event, payloads) {
    // One text crosses into the page far faster than thousands of objects.
    const n = await this.page.evaluate(([e, text]) => window.__native.emitBatch(e, JSON.parse(text)), [event, JSON.stringify(payloads)]);
    await this.flush();
    return n;
  }

  // Until the page has shown its next frame.
  frame() {
    return this.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  }

  listenerCount(event) {
    return this.page.evaluate((e) => window.__native.listenerCount(e), event);
  }

  text(id) {
    return this.page.evaluate((i) => document.getElementById(i).textContent, id);
  }

  value(id) {
    return this.page.evaluate((i) => document.getElementById(i).value, id);
  }

  // The element's classes, sorted, joined by spaces.
  async classSet(id) {
    return (await this.classes(id)).split(/\s+/).filter(Boolean).sort().join(' ');
  }

  classes(id) {
    return this.page.evaluate((i) => document.getElementById(i).className, id);
  }

  hasClass(id, cls) {
    return this.page.evaluate(([i, c]) => document.getElementById(i).classList.contains(c), [id, cls]);
  }

  // One round trip for many elements: { id: element[prop] }.
  props(ids, prop) {
    return this.page.evaluate(([list, pr]) => Object.fromEntries(list.map((i) => [i, document.getElementById(i)[pr]])), [ids, prop]);
  }

  disabled(id) {
    return this.page.evaluate((i) => document.getElementById(i).disabled, id);
  }

  shown(id) {
    return this.page.evaluate((i) => {
      const el = document.getElementById(i);
      return getComputedStyle(el).display !== 'none' && el.getClientRects().length > 0;
    }, id);
  }

  // The colour an element's inline colour names, e.g. 'var(--danger)'.
  inlineColor(id) {
    return this.page.evaluate((i) => document.getElementById(i).style.color, id);
  }

  async status() {
    return { text: await this.text('status-line'), color: await this.inlineColor('status-line') };
  }

  async click(id) {
    await this.page.click('#' + id);
    await this.flush();
  }

  // A click that bypasses actionability checks (for disabled-looking elements).
  async domClick(id) {
    await this.page.evaluate((i) => document.getElementById(i).click(), id);
    await this.flush();
  }

  async tab(name) {
    await this.page.click(`.tab-item[data-page="${name}"]`);
    await this.flush();
  }
}

// Boots a page whose settings answer `config` and waits until the settings are applied.
async function bootWith(config, opts = {}) {
  const rules = { ...defaultRules(config), ...(opts.rules || {}) };
  const p = await openPage({ ...opts, rules });
  await p.waitCall('get_config');
  await p.flush();
  return p;
}

// Watchdog of every page test: each step already gives up after a few seconds.
const T = { timeout: 90000 };

module.exports = {
  T,
  openPage,
  bootWith,
  serveFile,
  rendererScript,
  scriptSources,
  closeBrowser,
  defaultRules,
  sleep,
  DEFAULT_CONFIG,
  INSTALLED_QUIET,
  INSTALLED_FULL,
  STATUS_BOTH_ONLINE,
  CSP,
  PAGE_NAMES,
  UI_DIR,
  ROOT,
  shellInterfaceScript,
};
