// The shell's global script interface: the page invokes commands, listens to
// events, minimizes or closes its window and tells a screen reader a text
// (`announce`, answered nothing) through `window.__halvornShell`.
// Injected at document start into the app's own top frame only. The native side
// fills in the placeholders: the token, a secret of this run, so only this
// script can speak to the shell; `names`, the names the page may use (its
// commands, and the progress event of each long operation); `running`, the
// long operations a page loaded afresh follows, each `{command, args, event,
// payload, failed, flagged}` (its latest payload or null, how many items
// failed so far, the scan's flagged payloads so far in order). What such an
// operation says before the page listens to its event, its end included, comes
// once the page does. Answers and events come back as data: one JSON text per
// batch, handed to a private function of the interface object.
(() => {
  'use strict';
  if (window.__halvornShell) return;

  const token = '__HALVORN_TOKEN__';
  const names = __HALVORN_PAGE_NAMES__;
  const running = JSON.parse(__HALVORN_RUNNING__);
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvorn;
  const pending = new Map(); // invocation id -> { resolve, reject }
  const handlers = new Map(); // handler id -> the page's callback
  let nextInvocation = 1;
  let nextHandler = 1;

  function post(message) {
    if (!channel) throw new Error('The launcher shell is not reachable');
    channel.postMessage(JSON.stringify(message));
  }

  function isBinary(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextInvocation++;
      const message = { token, id, cmd };
      if (isBinary(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message.bytes = Array.from(view);
      } else {
        message.args = args;
      }
      pending.set(id, { resolve, reject });
      try {
        post(message);
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }

  async function listen(event, handler) {
    const handlerId = nextHandler++;
    handlers.set(handlerId, handler);
    let eventId;
    try {
      eventId = await invoke('event|listen', { event, handler: handlerId });
    } catch (error) {
      handlers.delete(handlerId);
      throw error;
    }
    let listening = true;
    return () => {
      handlers.delete(handlerId);
      if (!listening) return Promise.resolve();
      listening = false;
      return invoke('event|unlisten', { event, eventId });
    };
  }

  // Report a failing page callback the way the browser reports any uncaught
  // error, without stopping the rest of the batch.
  function report(error) {
    queueMicrotask(() => {
      throw error;
    });
  }

  // While batches come back to back, the web view gets no turn to paint: the
  // next batch is sent as soon as this one is taken. So once the page has gone
  // FRAME_GAP_MS without a frame while it has something to show (it changed
  // the document, or waits for an animation frame to do so), a batch is taken
  // only at the next frame. The shell is told the time the batch itself took,
  // so waiting for a frame does not make the next batches smaller.
  const FRAME_GAP_MS = 8;
  const askFrame = window.requestAnimationFrame.bind(window);
  const dropFrame = window.cancelAnimationFrame.bind(window);
  const frameRequests = new Set();
  window.requestAnimationFrame = (callback) => {
    const id = askFrame((time) => {
      frameRequests.delete(id);
      callback(time);
    });
    frameRequests.add(id);
    return id;
  };
  window.cancelAnimationFrame = (id) => {
    frameRequests.delete(id);
    dropFrame(id);
  };
  // Watched from the first batch on, not while the document is still being built.
  let changes = null;
  function watchChanges() {
    if (changes) return;
    changes = new MutationObserver(() => {});
    changes.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
  }
  let lastFrame = performance.now();
  let frameWatched = false;
  function watchFrame() {
    if (frameWatched) return;
    frameWatched = true;
    askFrame(() => {
      frameWatched = false;
      lastFrame = performance.now();
    });
  }

  function receive(batchText) {
    // With no frame watched for, the page has been idle and frames came as usual.
    if (!frameWatched) lastFrame = performance.now();
    watchFrame();
    watchChanges();
    const start = performance.now();
    handle(batchText);
    const end = performance.now();
    const took = end - start;
    const toShow = changes.takeRecords().length > 0 || frameRequests.size > 0;
    if (!toShow || document.hidden || end - lastFrame < FRAME_GAP_MS) return took;
    return new Promise((resolve) => {
      const go = () => {
        clearTimeout(timer);
        resolve(took);
      };
      const timer = setTimeout(go, 100);
      askFrame(go);
    });
  }

  function handle(batchText) {
    const batch = JSON.parse(batchText);
    for (const item of batch) {
      if (item.kind === 'event') {
        const handler = handlers.get(item.handler);
        if (!handler) continue;
        try {
          handler({ event: item.event, id: item.id, payload: item.payload });
        } catch (error) {
          report(error);
        }
        continue;
      }
      const waiting = pending.get(item.id);
      if (!waiting) continue;
      pending.delete(item.id);
      if (item.kind === 'answer') waiting.resolve(item.value);
      else waiting.reject(item.error);
    }
  }

  // The page's own title bar moves the window: everything in it but its buttons.
  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || !(event.target instanceof Element)) return;
      const target = event.target;
      if (!target.closest('#titlebar, #titlebar-drag') || target.closest('#titlebar-controls, button, a, input, select, textarea')) return;
      try {
        post({ token, drag: true });
      } catch (error) {
        report(error);
      }
    },
    true,
  );

  const shell = {
    invoke,
    listen,
    minimize: () => invoke('window|minimize'),
    close: () => invoke('window|close'),
    announce: (text) => {
      try {
        post({ token, announce: String(text) });
      } catch (error) {
        report(error);
      }
    },
    names: Object.freeze({
      commands: Object.freeze(names.commands),
      events: Object.freeze(names.events),
      texts: Object.freeze(names.texts || {}),
    }),
    running: Object.freeze(running.map((operation) => Object.freeze(operation))),
  };
  Object.defineProperty(shell, '__receive', { value: receive, enumerable: false });
  Object.freeze(shell);
  Object.defineProperty(window, '__halvornShell', { value: shell, enumerable: false, writable: false, configurable: false });
})();
