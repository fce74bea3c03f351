// Main world, top frame, document start, the main window only: the public interface.
(() => {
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
})();
