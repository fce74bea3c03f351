// Isolated world, every frame, document start. Relays invoke requests that the main world
// dispatches as DOM events to the message handler, and dispatches the answer back. Only text
// crosses between the worlds. The message is the request's text behind one character that
// tells whether this frame is the top frame: "1" or "0", computed here, where page scripts
// cannot tamper with it. A prefix rather than a JSON envelope, so that a list page of the
// login window is not escaped, and read back, a second time.
// The answer goes back the same way: the request's id as JSON, a line feed, "1" and the
// result's JSON text or "0" and the error's text. The result (a whole library page from the
// cloud, say) is then read once, by the caller, never escaped into an envelope and read back.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesperlyInvoke;
  if (!handler) return;
  const top = window === window.top;
  const reply = (id, flag, text) =>
    window.dispatchEvent(new CustomEvent('vesperly:reply', { detail: JSON.stringify(id) + '\n' + flag + text }));
  window.addEventListener('vesperly:invoke', (e) => {
    const body = e.detail;
    if (typeof body !== 'string') return;
    let id;
    try { id = JSON.parse(body).id; } catch (_) { return; }
    if (id === undefined) id = null;
    handler.postMessage((top ? '1' : '0') + body).then(
      (value) => reply(id, '1', String(value)),
      (err) => reply(id, '0', err && err.message !== undefined ? String(err.message) : String(err)));
  });
})();
