#pragma once
// The scripts the shell puts into pages. They are fixed texts: data reaches pages only as
// arguments of webkit_web_view_call_async_javascript_function, never spliced into source.
namespace vesperly::page_scripts {

// The name of the isolated script world that holds the message handler and its relay, and
// of the handler itself. Page scripts (main world) and iframes cannot reach either.
inline constexpr const char* kBridgeWorld = "vesperly-bridge";
inline constexpr const char* kInvokeHandler = "vesperlyInvoke";

// Isolated world, every frame, document start. Relays invoke requests that the main world
// dispatches as DOM events to the message handler, and dispatches the answer back. Only text
// crosses between the worlds. The message is the request's text behind one character that
// tells whether this frame is the top frame: "1" or "0", computed here, where page scripts
// cannot tamper with it. A prefix rather than a JSON envelope, so that a list page of the
// login window is not escaped, and read back, a second time.
inline constexpr const char* kRelay = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesperlyInvoke;
  if (!handler) return;
  const top = window === window.top;
  const reply = (r) => window.dispatchEvent(new CustomEvent('vesperly:reply', { detail: JSON.stringify(r) }));
  window.addEventListener('vesperly:invoke', (e) => {
    const body = e.detail;
    if (typeof body !== 'string') return;
    let id;
    try { id = JSON.parse(body).id; } catch (_) { return; }
    handler.postMessage((top ? '1' : '0') + body).then(
      (value) => reply({ id, ok: true, value }),
      (err) => reply({ id, ok: false, error: err && err.message !== undefined ? err.message : String(err) }));
  });
})();)JS";

// Main world, top frame, document start: the internal bridge object with invoke. Every window
// gets it (the login window's page hook needs nothing more).
inline constexpr const char* kInternals = R"JS((() => {
  if (window.__VESPERLY_INTERNALS__) return;
  let nextId = 0;
  const pending = new Map();
  const channels = new Map();
  const listeners = new Map();
  window.addEventListener('vesperly:reply', (e) => {
    let r;
    try { r = JSON.parse(e.detail); } catch (_) { return; }
    const p = pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (r.ok) {
      let value = null;
      try { value = JSON.parse(r.value); } catch (_) { p.reject('invalid answer'); return; }
      p.resolve(value);
    } else {
      p.reject(r.error);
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
})();)JS";

// Main world, top frame, document start, the main window only: the public interface.
inline constexpr const char* kPublicInterface = R"JS((() => {
  const internals = window.__VESPERLY_INTERNALS__;
  if (!internals || window.__VESPERLY__) return;
  const invoke = internals.invoke;
  class Channel {
    constructor() {
      this.id = internals.__nextId();
      this.__next = 0;
      this.__buffer = new Map();
      this.onmessage = () => {};
      internals.__channels.set(this.id, this);
    }
    toJSON() { return '__CHANNEL__:' + this.id; }
  }
  const listen = async (event, handler) => {
    const id = internals.__nextId();
    internals.__listeners.set(id, { event, handler });
    try {
      await invoke('shell:event|listen', { event, handler: id });
    } catch (err) {
      internals.__listeners.delete(id);
      throw err;
    }
    return () => {
      internals.__listeners.delete(id);
      return invoke('shell:event|unlisten', { event, eventId: id });
    };
  };
  const api = {
    core: { invoke, Channel },
    event: { listen },
    app: {
      getName: () => invoke('shell:app|name'),
      getVersion: () => invoke('shell:app|version'),
    },
  };
  Object.defineProperty(window, '__VESPERLY__', { value: Object.freeze(api), configurable: false, writable: false });
})();)JS";

// Bodies called with call_async_javascript_function (arguments are bound by name).
inline constexpr const char* kDeliverEvent =
    "window.__VESPERLY_INTERNALS__.__event(JSON.parse(ids), event, JSON.parse(payload)); return null;";
inline constexpr const char* kDeliverChannelMessage =
    "window.__VESPERLY_INTERNALS__.__channel(id, seq, JSON.parse(message)); return null;";

}  // namespace vesperly::page_scripts
