// Isolated world, every frame, document start. Relays invoke requests that the main world
// dispatches as DOM events to the message handler, and dispatches the answer back. Only text
// crosses between the worlds. The message is the request's text behind one character that
// tells whether this frame is the top frame: "1" or "0", computed here, where page scripts
// cannot tamper with it. A prefix rather than a JSON envelope, so that a list page of the
// login window is not escaped, and read back, a second time.
(() => {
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
})();
