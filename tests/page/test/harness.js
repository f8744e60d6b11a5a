'use strict';
// Loads the page from ui/ in headless Chromium, served through request routing
// with the headers the shell sends, over the stand-in shell interface.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const UI_DIR = path.join(ROOT, 'ui');
const ORIGIN = 'http://halvorn.test';
const START_URL = ORIGIN + '/index.html';

// The policy the shell sends; kept here and compared with the shell's own copy by csp.test.js.
const CSP_COPY =
  "default-src 'self'; script-src 'self'; style-src 'self' https://fonts.googleapis.com; " +
  "font-src 'self' https://fonts.gstatic.com; img-src 'self'; object-src 'none'; frame-src 'none'; " +
  "base-uri 'none'; form-action 'none'";

// The shell's policy text, read from the context code that builds it (with no
// script hashes: the document carries no inline script). Null when absent.
function cspFromContextSources() {
  const file = path.join(ROOT, 'src', 'context', 'app_config.cpp');
  if (!fs.existsSync(file)) return null;
  const text = fs.readFileSync(file, 'utf8');
  const at = text.indexOf('std::string content_security_policy(');
  if (at < 0) return null;
  const body = text.slice(at, text.indexOf('\n}', at));
  const vars = {};
  for (const m of body.matchAll(/std::string (\w+) = "((?:[^"\\]|\\.)*)";/g)) vars[m[1]] = m[2];
  const ret = body.indexOf('return ');
  if (ret < 0) return null;
  // Concatenate the return expression's literals and named pieces up to its ';'.
  let out = '';
  let i = ret + 'return '.length;
  while (i < body.length) {
    const c = body[i];
    if (c === '"') {
      let j = i + 1;
      while (body[j] !== '"') j += body[j] === '\\' ? 2 : 1;
      out += body.slice(i + 1, j);
      i = j + 1;
    } else if (c === ';') {
      return out;
    } else if (/[A-Za-z_]/.test(c)) {
      const name = body.slice(i).match(/^\w+/)[0];
      if (!(name in vars)) return null;
      out += vars[name];
      i += name.length;
    } else if (c === '+' || /\s/.test(c)) {
      i++;
    } else {
      return null;
    }
  }
  return null;
}

const CSP = cspFromContextSources() || CSP_COPY;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

const STANDIN = fs.readFileSync(path.join(__dirname, 'standin.js'), 'utf8');
const SHELL_DIALOG = path.join(ROOT, 'src', 'context', 'scripts', 'dialog.js');
// The folder-dialog facility's alert replacement; its own script when it exists.
const DIALOG_SCRIPT = fs.existsSync(SHELL_DIALOG)
  ? fs.readFileSync(SHELL_DIALOG, 'utf8')
  : `(() => { if (!window.__halvornShell) return;
       window.alert = (text) => { window.__halvornShell.invoke('dialog|message', { message: String(text) }); }; })();`;

const LAUNCH_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

let browserPromise = null;
function browser() {
  if (!browserPromise) {
    // Scroll bars stay on: the page's layout depends on them.
    browserPromise = chromium.launch({ executablePath: '/usr/bin/chromium', args: LAUNCH_ARGS, ignoreDefaultArgs: ['--hide-scrollbars'] });
  }
  return browserPromise;
}

async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    browserPromise = null;
    await b.close();
  }
}

const DEFAULT_CONFIG = {
  cameraZoom: 64, clientExeName: '', clientPath: '', fps: 60, hasInstalled: false,
  manifestVersion: null, multiInstance: false, ramMb: 2048, saveUsername: false, savedUsername: '',
};
// Installed, but with no program name recorded, so the boot runs no start-up checks.
const INSTALLED_QUIET = { ...DEFAULT_CONFIG, clientPath: '/games/halvorn', hasInstalled: true };
const INSTALLED_FULL = { ...INSTALLED_QUIET, clientExeName: 'SWGEmu.exe' };

const STATUS_BOTH_ONLINE = {
  Vessar: { online: true, players: 12, uptime: '3h 2m' },
  'TC-Orrin': { online: true, players: 3, uptime: '1h' },
};

function serveFile(route, urlPath) {
  const rel = decodeURIComponent(urlPath).replace(/^\/+/, '');
  const file = path.resolve(UI_DIR, rel);
  if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    return route.fulfill({ status: 404, body: 'not found' });
  }
  return route.fulfill({
    status: 200,
    headers: {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'X-Content-Type-Options': 'nosniff',
    },
    body: fs.readFileSync(file),
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// opts.rules: { cmd: value } answered at once; opts.hold: [cmd] kept pending;
// opts.fonts: 'hang' (default) or 'abort'; opts.clock: install a fake clock.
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
  await context.addInitScript({ content: STANDIN });
  await context.addInitScript({ content: DIALOG_SCRIPT });
  const rules = opts.rules === undefined ? defaultRules() : opts.rules;
  const setup = Object.entries(rules).map(([cmd, value]) => [cmd, 'resolve', value])
    .concat((opts.hold || []).map((cmd) => [cmd, 'hold', null]));
  await context.addInitScript((list) => {
    for (const [cmd, kind, value] of list) window.__standIn.rule(cmd, kind, value);
  }, setup);
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (opts.clock) {
    // Fake timers that move only when a test moves them.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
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
    return this.page.evaluate(() => new Promise((resolve) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve();
      ch.port2.postMessage(0);
    }));
  }

  // Polls fn (run in the page) until it returns true.
  async until(fn, arg, timeoutMs = 3000) {
    const end = Date.now() + timeoutMs;
    while (!(await this.page.evaluate(fn, arg))) {
      if (Date.now() > end) throw new Error('condition not met in time: ' + fn);
      await sleep(20);
    }
  }

  calls(cmd) {
    return this.page.evaluate((c) => window.__standIn.calls().filter((x) => !c || x.cmd === c), cmd);
  }

  // Launcher commands only (no facility commands), in order.
  async commandNames() {
    return (await this.calls()).map((c) => c.cmd).filter((c) => !c.includes('|'));
  }

  // Waits for the n-th invocation of cmd and returns it.
  async waitCall(cmd, n = 1, timeoutMs = 5000) {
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
    const end = Date.now() + 5000;
    for (;;) {
      const c = (await this.calls(cmd)).find((x) => x.state === 'pending');
      if (c) {
        await this.page.evaluate(([seq, v]) => window.__standIn.answer(seq, v), [c.seq, value]);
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
    await this.page.evaluate(([seq, t]) => window.__standIn.reject(seq, t), [c.seq, text]);
    await this.flush();
  }

  rule(cmd, value, kind = 'resolve') {
    return this.page.evaluate(([c, k, v]) => window.__standIn.rule(c, k, v), [cmd, kind, value]);
  }

  async emit(event, payload) {
    const n = await this.page.evaluate(([e, p]) => window.__standIn.emit(e, p), [event, payload]);
    await this.flush();
    return n;
  }

  async emitAll(event, payloads) {
    for (const p of payloads) await this.emit(event, p);
  }

  // Every payload handed over in one task, as one batch from the shell arrives.
  async emitBurst(event, payloads) {
    // One text crosses into the page far faster than thousands of objects.
    const n = await this.page.evaluate(([e, text]) => JSON.parse(text).reduce((sum, p) => sum + window.__standIn.emit(e, p), 0),
      [event, JSON.stringify(payloads)]);
    await this.flush();
    return n;
  }

  // Until the page has shown its next frame.
  frame() {
    return this.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  }

  listenerCount(event) {
    return this.page.evaluate((e) => window.__standIn.listenerCount(e), event);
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
  T, openPage, bootWith, closeBrowser, defaultRules, sleep,
  DEFAULT_CONFIG, INSTALLED_QUIET, INSTALLED_FULL, STATUS_BOTH_ONLINE, CSP, CSP_COPY, UI_DIR, ROOT,
  cspFromContextSources,
};
