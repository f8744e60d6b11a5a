// Stand-in for the shell's global script interface, installed before any page
// script. It offers the page exactly what the shell injects (a frozen
// window.__halvornShell with invoke, listen, minimize and close, the last three
// going through the shell's facility commands) and gives the tests a hidden
// control object, window.__standIn, that records every invocation, holds or
// answers it, and emits events.
(() => {
  const calls = [];
  const pending = new Map();
  const rules = Object.create(null);
  const listeners = new Map();
  let nextHandlerId = 1;
  let nextEventId = 100;

  // Everything crosses the real bridge as JSON text; so does everything here.
  const viaJson = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function settle(seq, kind, value) {
    const waiter = pending.get(seq);
    if (!waiter) throw new Error('invocation ' + seq + ' is not pending');
    pending.delete(seq);
    const entry = calls[seq];
    entry.state = kind === 'reject' ? 'rejected' : 'resolved';
    entry.value = value === undefined ? null : viaJson(value);
    if (kind === 'reject') waiter.reject(String(value));
    else waiter.resolve(viaJson(value));
  }

  function facilityAnswer(cmd, args) {
    switch (cmd) {
      case 'event|listen': return { kind: 'resolve', value: nextEventId++ };
      case 'event|unlisten':
      case 'window|minimize':
      case 'window|close':
      case 'dialog|message': return { kind: 'resolve', value: null };
      default: return null;
    }
  }

  function invoke(cmd, args = {}) {
    const seq = calls.length;
    calls.push({ seq, cmd, args: viaJson(args), state: 'pending', value: null });
    const promise = new Promise((resolve, reject) => pending.set(seq, { resolve, reject }));
    const rule = rules[cmd] || facilityAnswer(cmd, args);
    if (rule && rule.kind !== 'hold') settle(seq, rule.kind, rule.value);
    return promise;
  }

  function listen(event, handler) {
    const handlerId = nextHandlerId++;
    return invoke('event|listen', { event, handler: handlerId }).then((eventId) => {
      listeners.set(eventId, { event, handler });
      let listening = true;
      return () => {
        listeners.delete(eventId);
        if (!listening) return Promise.resolve();
        listening = false;
        return invoke('event|unlisten', { event, eventId });
      };
    });
  }

  const shell = Object.freeze({
    invoke,
    listen,
    minimize: () => invoke('window|minimize', {}),
    close: () => invoke('window|close', {}),
  });
  Object.defineProperty(window, '__halvornShell', { value: shell, enumerable: false });

  const control = {
    calls: () => viaJson(calls),
    answer: (seq, value) => settle(seq, 'resolve', value),
    reject: (seq, text) => settle(seq, 'reject', text),
    // kind: 'resolve' | 'reject' answers every later call of cmd at once; 'hold' keeps them pending.
    rule: (cmd, kind, value) => { rules[cmd] = { kind, value }; },
    emit: (event, payload) => {
      let delivered = 0;
      for (const [id, l] of Array.from(listeners.entries())) {
        if (l.event !== event) continue;
        l.handler({ event, id, payload: viaJson(payload) });
        delivered++;
      }
      return delivered;
    },
    listenerCount: (event) => Array.from(listeners.values()).filter((l) => l.event === event).length,
    violations: [],
  };
  Object.defineProperty(window, '__standIn', { value: control, enumerable: false });
  document.addEventListener('securitypolicyviolation', (ev) => {
    control.violations.push(ev.violatedDirective + ' ' + ev.blockedURI);
  });
})();
