// Stand-in cloud for tests: scripted replies per method and path, a request log with the raw
// header order, chunked streams whose timing the test controls, optional static files, and a
// port that accepts connections and never answers. No packages; Node's standard library only.
//
//   node server.mjs [--cert server.pem --key server.key] [--port 0] [--static DIR] [--csp TEXT] [--hang-port]
//
// Prints one JSON line {"port": N, "hangPort": M|null, "closedPort": K} once listening.
// Control (same port): POST /__control/script, GET /__control/log, GET /__control/connections,
// POST /__control/reset, POST /__control/release {"name"} (lets every reply held under that name
// go on).
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';

function parse_args(argv) {
  const opts = { port: 0, cert: null, key: null, staticDir: null, csp: null, hangPort: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`missing value after ${a}`);
      return argv[++i];
    };
    if (a === '--cert') opts.cert = next();
    else if (a === '--key') opts.key = next();
    else if (a === '--port') opts.port = Number(next());
    else if (a === '--static') opts.staticDir = path.resolve(next());
    else if (a === '--csp') opts.csp = next();
    else if (a === '--hang-port') opts.hangPort = true;
    else throw new Error(`unknown option ${a}`);
  }
  if ((opts.cert === null) !== (opts.key === null)) throw new Error('--cert and --key go together');
  return opts;
}

const opts = parse_args(process.argv.slice(2));

// "METHOD path" -> {replies: [...], sticky}
let scripts = new Map();
let log = [];
// TLS connections since the last reset, with how many requests each carried (a client that
// only connects and shakes hands shows as one that closed without any).
let connections = [];
const openSockets = new Set();
// "name" -> resolvers of the replies waiting on it; a released name lets later ones pass too
let holds = new Map();
const released = new Set();

function wait_for_release(name) {
  if (released.has(name)) return Promise.resolve();
  return new Promise((resolve) => {
    const list = holds.get(name) ?? [];
    list.push(resolve);
    holds.set(name, list);
  });
}

function script_key(method, p) {
  return `${String(method).toUpperCase()} ${p}`;
}

function path_without_query(url) {
  const q = url.indexOf('?');
  return q < 0 ? url : url.slice(0, q);
}

function read_body(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => resolve(Buffer.concat(parts)));
    req.on('error', reject);
  });
}

function send_json(res, status, value) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': body.length });
  res.end(body);
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

function reply_bytes(r) {
  if (typeof r.bodyBase64 === 'string') return Buffer.from(r.bodyBase64, 'base64');
  if (Object.prototype.hasOwnProperty.call(r, 'json')) return Buffer.from(JSON.stringify(r.json), 'utf8');
  if (typeof r.body === 'string') return Buffer.from(r.body, 'utf8');
  return Buffer.alloc(0);
}

function chunk_bytes(c) {
  if (typeof c.dataBase64 === 'string') return Buffer.from(c.dataBase64, 'base64');
  return Buffer.from(typeof c.data === 'string' ? c.data : '', 'utf8');
}

function header_list(r) {
  const h = [];
  const given = r.headers && typeof r.headers === 'object' ? r.headers : {};
  for (const [k, v] of Object.entries(given)) h.push([k, String(v)]);
  const has = (name) => h.some(([k]) => k.toLowerCase() === name);
  if (!has('content-type') && Object.prototype.hasOwnProperty.call(r, 'json')) h.push(['content-type', 'application/json']);
  return { list: h, has };
}

// Plays one scripted reply. Extra forms beyond plain bodies and chunk lists:
//   "delayMs": wait before the reply head; "hang": never answer;
//   "hold": wait before the reply head until the test releases that name;
//   "truncate": announce a longer body than is sent, then cut the connection;
//   "abortAfter" (streams): cut the connection after the chunks instead of ending the reply.
// A chunk may wait too: "delayMs" before it, "hold" until the test releases that name.
async function play(reply, req, res, entry) {
  // The log says when the client hung up before the reply was complete (a cancelled stream).
  res.on('close', () => {
    if (!res.writableEnded && entry) entry.clientClosed = true;
  });
  if (reply.hang) return; // the socket stays open until the client gives up
  if (typeof reply.hold === 'string') await wait_for_release(reply.hold);
  if (reply.delayMs) await sleep(reply.delayMs);
  const status = Number.isInteger(reply.status) ? reply.status : 200;
  const { list, has } = header_list(reply);
  if (Array.isArray(reply.chunks)) {
    // Chunked transfer; no Nagle so that each chunk leaves as its own write.
    req.socket.setNoDelay(true);
    const headers = {};
    for (const [k, v] of list) headers[k] = v;
    res.writeHead(status, headers);
    res.flushHeaders();
    for (const c of reply.chunks) {
      if (typeof c.hold === 'string') await wait_for_release(c.hold);
      if (c.delayMs) await sleep(c.delayMs);
      if (res.destroyed) return;
      res.write(chunk_bytes(c));
    }
    if (reply.hangAfter) return;
    if (reply.abortAfter) {
      await sleep(20);
      req.socket.destroy();
      return;
    }
    res.end();
    return;
  }
  const body = reply_bytes(reply);
  const headers = {};
  for (const [k, v] of list) headers[k] = v;
  if (reply.truncate) {
    headers['content-length'] = String(body.length + 1000);
    res.writeHead(status, headers);
    res.write(body);
    await sleep(20);
    req.socket.destroy();
    return;
  }
  if (!has('content-length')) headers['content-length'] = String(body.length);
  res.writeHead(status, headers);
  res.end(body);
}

const mimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

function serve_static(urlPath, res) {
  let rel;
  try {
    rel = decodeURIComponent(urlPath);
  } catch {
    send_json(res, 400, { error: 'BAD_PATH' });
    return;
  }
  let file = path.resolve(opts.staticDir, '.' + path.posix.normalize('/' + rel));
  // Never leave the static folder.
  if (file !== opts.staticDir && !file.startsWith(opts.staticDir + path.sep)) file = path.join(opts.staticDir, 'index.html');
  let stat = null;
  try {
    stat = fs.statSync(file);
  } catch {}
  if (!stat || !stat.isFile()) file = path.join(opts.staticDir, 'index.html');
  let data;
  try {
    data = fs.readFileSync(file);
  } catch {
    send_json(res, 404, { error: 'NOT_FOUND' });
    return;
  }
  const headers = {
    'content-type': mimeTypes[path.extname(file).toLowerCase()] || 'application/octet-stream',
    'content-length': String(data.length),
  };
  if (opts.csp) headers['content-security-policy'] = opts.csp;
  res.writeHead(200, headers);
  res.end(data);
}

async function control(req, res, p) {
  const body = await read_body(req);
  if (req.method === 'GET' && p === '/__control/log') return send_json(res, 200, log);
  if (req.method === 'GET' && p === '/__control/connections') return send_json(res, 200, connections);
  if (req.method === 'POST' && p === '/__control/reset') {
    scripts = new Map();
    log = [];
    connections = [];
    // replies still held from the last test go on, so no connection is left waiting
    for (const list of holds.values()) for (const go of list) go();
    holds = new Map();
    released.clear();
    return send_json(res, 200, { ok: true });
  }
  if (req.method === 'POST' && p === '/__control/release') {
    let name = null;
    try {
      name = JSON.parse(body.toString('utf8')).name;
    } catch {}
    if (typeof name !== 'string') return send_json(res, 400, { error: 'BAD_RELEASE' });
    released.add(name);
    for (const go of holds.get(name) ?? []) go();
    holds.delete(name);
    return send_json(res, 200, { ok: true });
  }
  if (req.method === 'POST' && p === '/__control/script') {
    let s;
    try {
      s = JSON.parse(body.toString('utf8'));
    } catch {
      return send_json(res, 400, { error: 'BAD_SCRIPT' });
    }
    if (!s || typeof s.method !== 'string' || typeof s.path !== 'string' || !Array.isArray(s.replies)) {
      return send_json(res, 400, { error: 'BAD_SCRIPT' });
    }
    const key = script_key(s.method, path_without_query(s.path));
    const entry = scripts.get(key);
    if (entry) {
      entry.replies.push(...s.replies);
      entry.sticky = Boolean(s.sticky);
    } else {
      scripts.set(key, { replies: [...s.replies], sticky: Boolean(s.sticky) });
    }
    return send_json(res, 200, { ok: true });
  }
  return send_json(res, 404, { error: 'NO_SUCH_CONTROL' });
}

async function handle(req, res) {
  const url = req.url || '/';
  const p = path_without_query(url);
  const connection = req.socket.vyConnection;
  if (p.startsWith('/__control/')) {
    if (connection) connection.controlRequests += 1;
    return control(req, res, p);
  }
  if (connection) connection.requests += 1;

  if (opts.staticDir && req.method === 'GET' && !p.startsWith('/api/')) {
    await read_body(req);
    return serve_static(p, res);
  }

  const body = await read_body(req);
  const headers = [];
  for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  const entry = {
    receivedAt: Date.now(),
    connectedAt: req.socket._parent?.vyConnectedAt ?? req.socket.vyConnectedAt ?? null,
    secureAt: req.socket.vySecureAt ?? null,
    method: req.method,
    path: url,
    headers,
    body: body.toString('utf8'),
    bodyBase64: body.toString('base64'),
  };
  log.push(entry);

  const scripted = scripts.get(script_key(req.method, p));
  if (!scripted || scripted.replies.length === 0) return send_json(res, 404, { error: 'NOT_SCRIPTED' });
  const reply = scripted.sticky && scripted.replies.length === 1 ? scripted.replies[0] : scripted.replies.shift();
  return play(reply, req, res, entry);
}

function on_request(req, res) {
  handle(req, res).catch((e) => {
    try {
      if (!res.headersSent) send_json(res, 500, { error: 'STAND_IN_FAILURE', detail: String(e) });
      else res.destroy();
    } catch {}
  });
}

const server = opts.cert
  ? https.createServer({ cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) }, on_request)
  : http.createServer(on_request);
server.keepAliveTimeout = 5000;
server.headersTimeout = 0;
server.requestTimeout = 0;
server.on('connection', (s) => {
  s.vyConnectedAt = Date.now();
  openSockets.add(s);
  s.on('close', () => openSockets.delete(s));
});
server.on('secureConnection', (s) => {
  s.vySecureAt = Date.now();
  const connection = { secureAt: s.vySecureAt, closedAt: null, requests: 0, controlRequests: 0 };
  s.vyConnection = connection;
  connections.push(connection);
  s.on('close', () => {
    connection.closedAt = Date.now();
  });
});
// A TLS handshake that fails (for example an untrusted client) must not take the server down.
server.on('tlsClientError', () => {});
server.on('clientError', (_e, s) => s.destroy());

function listen(srv, port) {
  return new Promise((resolve, reject) => {
    srv.once('error', reject);
    srv.listen(port, '127.0.0.1', () => resolve(srv.address().port));
  });
}

// A port on which nothing listens: bound once, then closed again.
async function closed_port() {
  const s = net.createServer();
  const port = await listen(s, 0);
  await new Promise((r) => s.close(r));
  return port;
}

const hangSockets = new Set();
const port = await listen(server, opts.port);
let hangPort = null;
if (opts.hangPort) {
  const hang = net.createServer((s) => {
    hangSockets.add(s);
    s.on('error', () => {});
    s.on('close', () => hangSockets.delete(s));
  });
  hangPort = await listen(hang, 0);
}
const closedPort = await closed_port();
process.stdout.write(JSON.stringify({ port, hangPort, closedPort }) + '\n');

function shutdown() {
  for (const s of openSockets) s.destroy();
  for (const s of hangSockets) s.destroy();
  process.exit(0);
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);
