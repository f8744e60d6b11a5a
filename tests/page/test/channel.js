// The native side of the shell, played for the page tests. Installed before
// the shell's real script interface, it is the message handler that interface
// posts to (window.webkit.messageHandlers.halvorn) and answers through the
// interface's own receive function, as JSON batches the way the shell sends
// them. The tests steer it through a hidden control object, window.__native,
// that records every invocation, holds or answers it, and emits events.
(() => {
  const TOKEN = '__TEST_TOKEN__';
  const calls = [];
  const pending = new Set();
  const rules = Object.create(null);
  const listeners = new Map(); // event id -> { event, handler }
  const announced = []; // the texts the page told, in order
  let nextEventId = 100;

  const viaJson = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function deliver(items) {
    window.__halvornShell.__receive(JSON.stringify(items));
  }

  function settle(seq, kind, value) {
    if (!pending.has(seq)) throw new Error('invocation ' + seq + ' is not pending');
    pending.delete(seq);
    const entry = calls[seq];
    entry.state = kind === 'reject' ? 'rejected' : 'resolved';
    entry.value = viaJson(value);
    if (kind === 'reject') {
      deliver([{ kind: 'rejection', id: entry.id, error: String(value) }]);
      return;
    }
    if (entry.cmd === 'event|listen') listeners.set(value, { event: entry.args.event, handler: entry.args.handler });
    deliver([{ kind: 'answer', id: entry.id, value: entry.value }]);
  }

  // The shell's own commands, answered unless a rule says otherwise.
  const FACILITY = ['event|listen', 'event|unlisten', 'window|minimize', 'window|close', 'dialog|message', 'opener|open'];
  function facilityAnswer(cmd) {
    if (!FACILITY.includes(cmd)) return null;
    return { kind: 'resolve', value: cmd === 'event|listen' ? nextEventId++ : null };
  }

  function receive(text) {
    const message = JSON.parse(text);
    // The shell drops what does not carry this page's token; a drag and an
    // announcement have no answer.
    if (message.token !== TOKEN || message.drag) return;
    if (Object.prototype.hasOwnProperty.call(message, 'announce')) {
      if (typeof message.announce === 'string') announced.push(message.announce);
      return;
    }
    const seq = calls.length;
    calls.push({ seq, id: message.id, cmd: message.cmd, args: viaJson(message.args), state: 'pending', value: null });
    pending.add(seq);
    if (message.cmd === 'event|unlisten') listeners.delete(message.args.eventId);
    const rule = rules[message.cmd] || facilityAnswer(message.cmd);
    // The shell answers later, never inside the page's own call.
    if (rule && rule.kind !== 'hold') queueMicrotask(() => settle(seq, rule.kind, rule.value));
  }

  window.webkit = { messageHandlers: { halvorn: { postMessage: receive } } };

  // The batch items of one payload for every listener of the event.
  function eventItems(event, payload) {
    const items = [];
    for (const [id, l] of listeners) {
      if (l.event === event) items.push({ kind: 'event', event, handler: l.handler, id, payload: viaJson(payload) });
    }
    return items;
  }

  const control = {
    calls: () => viaJson(calls),
    // The texts told so far, in order.
    announced: () => announced.slice(),
    answer: (seq, value) => settle(seq, 'resolve', value),
    reject: (seq, text) => settle(seq, 'reject', text),
    // kind: 'resolve' | 'reject' answers every later call of cmd; 'hold' keeps them pending.
    rule: (cmd, kind, value) => {
      rules[cmd] = { kind, value };
    },
    // One batch with the payload for every listener of the event; the number of listeners.
    emit: (event, payload) => {
      const items = eventItems(event, payload);
      if (items.length > 0) deliver(items);
      return items.length;
    },
    // Every payload in one batch, as a burst from the shell arrives.
    emitBatch: (event, payloads) => {
      const items = payloads.flatMap((p) => eventItems(event, p));
      if (items.length > 0) deliver(items);
      return items.length;
    },
    listenerCount: (event) => Array.from(listeners.values()).filter((l) => l.event === event).length,
    violations: [],
  };
  Object.defineProperty(window, '__native', { value: control, enumerable: false });
  document.addEventListener('securitypolicyviolation', (ev) => {
    control.violations.push(ev.violatedDirective + ' ' + ev.blockedURI);
  });
})();
