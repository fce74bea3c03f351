// Main world, top frame, document start: the internal bridge object with invoke. Every window
// gets it (the login window's page hook needs nothing more).
(() => {
  if (window.__VESPERLY_INTERNALS__) return;
  let nextId = 0;
  const pending = new Map();
  const channels = new Map();
  const listeners = new Map();
  // The relay's answer: the id as JSON, a line feed, then "1" and the result's JSON text or "0"
  // and the error's text.
  window.addEventListener('vesperly:reply', (e) => {
    const detail = e.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    let id;
    try { id = JSON.parse(detail.slice(0, cut)); } catch (_) { return; }
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    const text = detail.slice(cut + 2);
    if (detail[cut + 1] === '1') {
      let value = null;
      try { value = JSON.parse(text); } catch (_) { p.reject('invalid answer'); return; }
      p.resolve(value);
    } else {
      p.reject(text);
    }
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = ++nextId;
    let body;
    try { body = JSON.stringify({ id, cmd, args }); } catch (err) { reject(String(err)); return; }
    pending.set(id, { resolve, reject });
    window.dispatchEvent(new CustomEvent('vesperly:invoke', { detail: body }));
  });
  const internals = {
    invoke,
    __channels: channels,
    __listeners: listeners,
    __nextId: () => ++nextId,
    // Called by the shell: channel messages carry a sequence number and are handed to the
    // channel strictly in that order.
    __channel(id, seq, message) {
      const ch = channels.get(id);
      if (!ch) return;
      ch.__buffer.set(seq, message);
      while (ch.__buffer.has(ch.__next)) {
        const m = ch.__buffer.get(ch.__next);
        ch.__buffer.delete(ch.__next);
        ch.__next += 1;
        try { ch.onmessage(m); } catch (err) { console.error(err); }
      }
    },
    // Called by the shell with the ids of this page's listeners of `event`.
    __event(ids, event, payload) {
      for (const id of ids) {
        const l = listeners.get(id);
        if (!l || l.event !== event) continue;
        try { l.handler({ event, id, payload }); } catch (err) { console.error(err); }
      }
    },
  };
  Object.defineProperty(window, '__VESPERLY_INTERNALS__', { value: Object.freeze(internals), configurable: false, writable: false });
})();
