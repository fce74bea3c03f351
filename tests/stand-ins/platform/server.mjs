// A stand-in for the platform's web site, for tests only (HTTPS on 127.0.0.1, no packages).
//
//   node tests/stand-ins/platform/server.mjs --cert server.pem --key server.key [--port 0]
//
// Prints one JSON line {"port": N} once listening. Pages:
//   /user/self?...showTab=favorite_collection  the favourites page: a QR login panel until the
//       login is completed, then the list in a nested scroll container that loads its next page
//       only when scrolled to its end (IntersectionObserver), by fetch or XMLHttpRequest.
//   /                                          a plain page (the login-check address)
//   /aweme/v1/web/user/profile/self            proves the login (more than 200 characters)
//   /aweme/v1/web/aweme/listcollection/        list pages, served by scenario
//   /passport/qr/check                         polled by the QR panel; sets the login cookies
//   /captcha/state                             polled by the page; shows or hides the dialog
// Control, same port, under /__control/:
//   POST login            completes the QR login (the next poll sets the five cookies)
//   POST scenario         {"pages": [Page...], "transport": "fetch"|"fetch-request"|"xhr",
//                          "responseType": ""|"text"|"json"|"arraybuffer"|"blob"|"document",
//                          "scrollCheck": false|true, "ignoreNudges": N}
//                         scrollCheck: the list also loads its next page from its own scroll
//                         events and looks at its end again after each page. Without it the
//                         list relies on the IntersectionObserver alone, which misses a scroll
//                         to the end that comes before the page has shown the previous page.
//                         ignoreNudges: N (default 0): the first N times the list is scrolled to
//                         its end after its first page, the page is still drawing: nothing
//                         loads, and the end moves further down, so only a later scroll to the
//                         new end loads the next page.
//                         An empty list reply loads nothing; the page may try again.
//                         Page = {"body": "text"} | {"json": value} | {"generate": Gen}
//                         Gen  = {"from": 0, "count": 20, "has_more": true, "cursor": value,
//                                 "kinds": ["video", "pictures", "type68", "playwm", "http",
//                                           "bit_rate", "many_urls", "bad_id"]}
//                         Requests beyond the last page get {"has_more": false, "aweme_list": []}.
//   POST captcha          {"on": true|false}
//   POST cookies          {"expire": true} makes the next page load clear the login cookies
//   GET  log              [{"method", "path", "search", "loggedIn", "ms"}] of everything served;
//                         "ms" is the time from the request's arrival to the end of its reply
//                         (absent while the reply is under way)
//   POST reset            forgets the log, the scenario, the login and the dialog
import https from 'node:https';
import fs from 'node:fs';

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

const LOGIN_COOKIES = ['sessionid', 'sessionid_ss', 'sid_guard', 'uid_tt', 'sid_tt'];

let state;
function resetState() {
  state = {
    log: [],
    qrConfirmed: false,
    captcha: false,
    expireCookies: false,
    scenario: { pages: [{ generate: { from: 0, count: 20, has_more: true } }], transport: 'fetch', responseType: '', scrollCheck: false },
    listServed: 0,
  };
}
resetState();

function cookiesOf(req) {
  const out = {};
  for (const part of (req.headers.cookie || '').split(';')) {
    const eq = part.indexOf('=');
    if (eq > 0) out[part.slice(0, eq).trim()] = part.slice(eq + 1).trim();
  }
  return out;
}

function loggedIn(req) {
  const c = cookiesOf(req);
  return LOGIN_COOKIES.some((name) => c[name]);
}

function send(res, status, type, body, headers = {}) {
  res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', ...headers });
  res.end(body);
}

function sendJson(res, value, headers = {}) {
  send(res, 200, 'application/json; charset=utf-8', JSON.stringify(value), headers);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
  });
}

// One generated favourite. Ids are 19 digits; the kinds cover what the item parser meets.
function makeItem(n, kind) {
  const id = String(7000000000000000000n + BigInt(n));
  const base = {
    aweme_id: id,
    aweme_type: 0,
    desc: `收藏 ${n}`,
    author: { nickname: `作者 ${n}` },
    create_time: 1700000000 + n,
    video: {
      duration: 15000 + n,
      play_addr: { url_list: [`https://v3.douyinvod.com/video/${n}.mp4`, `https://www.douyin.com/aweme/v1/play/?video_id=${n}`] },
      cover: { url_list: [`https://p3.example/cover/${n}.jpg`] },
    },
    music: { play_url: { url_list: [`https://m.example/${n}.mp3`] } },
  };
  switch (kind) {
    case 'pictures':
      base.aweme_type = 2;
      base.images = [{ url_list: [`https://p3.example/img/${n}-1.jpg`] }, { url_list: [`https://p3.example/img/${n}-2.jpg`] }];
      delete base.video.play_addr;
      break;
    case 'type68':
      base.aweme_type = 68;
      delete base.video;
      break;
    case 'playwm':
      base.video.play_addr = { url_list: [`https://v3.douyinvod.com/playwm/${n}/playwm/x.mp4`] };
      break;
    case 'http':
      base.video.play_addr = { url_list: [`http://insecure.example/${n}.mp4`] };
      break;
    case 'bit_rate':
      base.video.play_addr = { url_list: [] };
      base.video.bit_rate = [{ play_addr: { url_list: ['http://x/0.mp4'] } }, { play_addr: { url_list: [`https://br.example/${n}.mp4`] } }];
      break;
    case 'many_urls':
      base.video.play_addr = { url_list: Array.from({ length: 9 }, (_, i) => `https://many.example/${n}/${i}.mp4`) };
      break;
    case 'bad_id':
      base.aweme_id = `12ab${n}`;
      break;
    default:
      break;
  }
  return base;
}

function listBody(page) {
  if (typeof page.body === 'string') return page.body;
  if ('json' in page) return JSON.stringify(page.json);
  const g = page.generate || {};
  const from = g.from || 0;
  const count = g.count ?? 20;
  const kinds = g.kinds || ['video'];
  const list = [];
  for (let i = 0; i < count; i++) list.push(makeItem(from + i, kinds[i % kinds.length]));
  const out = { status_code: 0, aweme_list: list };
  if ('has_more' in g) out.has_more = g.has_more;
  out.cursor = 'cursor' in g ? g.cursor : String(1700000000000 + from + count);
  return JSON.stringify(out);
}

// Everything that reaches the page's script travels as JSON in a data element.
function pageConfig(value) {
  return JSON.stringify(value).replace(/</g, '\\u003c');
}

function favouritesPage(req) {
  const config = {
    loggedIn: loggedIn(req),
    transport: state.scenario.transport,
    responseType: state.scenario.responseType,
    scrollCheck: state.scenario.scrollCheck,
    ignoreNudges: state.scenario.ignoreNudges || 0,
  };
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>收藏</title>
<style>
  body { margin: 0; font-family: sans-serif; }
  #list { height: 600px; overflow-y: auto; border: 1px solid #ccc; }
  .item { height: 120px; border-bottom: 1px solid #eee; }
  #sentinel { height: 10px; }
  #captcha_container { position: fixed; left: 100px; top: 100px; width: 300px; height: 200px; background: #fff; border: 2px solid red; }
</style></head>
<body>
<script type="application/json" id="config">${pageConfig(config)}</script>
<div id="qr" hidden><p>请用手机扫码登录</p><div id="qr-code" style="width:160px;height:160px;background:#000"></div></div>
<main id="main" hidden><div id="list"><div id="items"></div><div id="sentinel"></div></div></main>
<script>
(function () {
  var config = JSON.parse(document.getElementById('config').textContent);
  var LIST = '/aweme/v1/web/aweme/listcollection/';
  var cursor = '0';
  var hasMore = true;
  var loading = false;
  var ignoreNudges = config.ignoreNudges;
  var observer = null;
  var sentinel = document.getElementById('sentinel');

  function render(list) {
    var box = document.getElementById('items');
    (list || []).forEach(function (item) {
      var div = document.createElement('div');
      div.className = 'item';
      div.textContent = item && item.desc ? item.desc : '';
      box.appendChild(div);
    });
  }

  function accept(page) {
    if (!page || typeof page !== 'object') { hasMore = false; return; }
    render(page.aweme_list);
    hasMore = page.has_more === true || page.has_more === 1;
    if (page.cursor !== undefined && page.cursor !== null) cursor = String(page.cursor);
  }

  function atEnd() {
    var list = document.getElementById('list');
    return list.scrollTop + list.clientHeight >= list.scrollHeight - 20;
  }

  function finish() {
    loading = false;
    if (config.scrollCheck && atEnd()) loadNext();
  }

  // Still drawing: the end that a scroll reached moves down as the rest is laid out.
  function reachedEnd() {
    var items = document.getElementById('items');
    if (ignoreNudges > 0 && items.childElementCount > 0) {
      ignoreNudges--;
      var rest = document.createElement('div');
      rest.style.height = '900px';
      items.appendChild(rest);
      // Observed afresh, so that the next scroll to the new end is seen as a change.
      if (observer) {
        observer.unobserve(sentinel);
        observer.observe(sentinel);
      }
      return;
    }
    loadNext();
  }

  function loadNext() {
    if (loading || !hasMore) return;
    loading = true;
    var url = LIST + '?cursor=' + encodeURIComponent(cursor) + '&count=18&aid=6383';
    if (config.transport === 'xhr') {
      var xhr = new XMLHttpRequest();
      xhr.open('GET', url);
      xhr.responseType = config.responseType || '';
      xhr.onloadend = function () {
        try {
          var t = xhr.responseType;
          if ((t === '' || t === 'text') && xhr.responseText === '') { /* nothing came: try again later */ }
          else if (t === '' || t === 'text') accept(JSON.parse(xhr.responseText));
          else if (t === 'json') accept(xhr.response);
          else if (t === 'arraybuffer') accept(JSON.parse(new TextDecoder().decode(xhr.response)));
          else hasMore = false;
        } catch (e) { hasMore = false; }
        finish();
      };
      xhr.send();
    } else {
      var p = config.transport === 'fetch-request' ? fetch(new Request(url)) : fetch(url, { method: 'GET', credentials: 'include' });
      p.then(function (r) { return r.text(); })
        .then(function (t) { if (t === '') return; try { accept(JSON.parse(t)); } catch (e) { hasMore = false; } })
        .catch(function () { hasMore = false; })
        .then(finish);
    }
  }

  function pollCaptcha() {
    fetch('/captcha/state').then(function (r) { return r.json(); }).then(function (s) {
      var el = document.getElementById('captcha_container');
      if (s.on && !el) {
        el = document.createElement('div');
        el.id = 'captcha_container';
        el.textContent = '请完成安全验证';
        document.body.appendChild(el);
      } else if (!s.on && el) {
        el.remove();
      }
    }).catch(function () {});
  }

  if (!config.loggedIn) {
    document.getElementById('qr').hidden = false;
    setInterval(function () {
      fetch('/passport/qr/check', { credentials: 'include' }).then(function (r) { return r.json(); }).then(function (s) {
        if (s.status === 'confirmed') location.reload();
      }).catch(function () {});
    }, 500);
    return;
  }
  document.getElementById('main').hidden = false;
  fetch('/aweme/v1/web/user/profile/self', { credentials: 'include' }).then(function (r) { return r.text(); }).catch(function () {});
  setInterval(pollCaptcha, 500);
  var list = document.getElementById('list');
  if (config.scrollCheck) list.addEventListener('scroll', function () { if (atEnd()) reachedEnd(); });
  observer = new IntersectionObserver(function (entries) {
    entries.forEach(function (e) { if (e.isIntersecting) reachedEnd(); });
  }, { root: list });
  observer.observe(sentinel);
})();
</script>
</body></html>`;
}

async function control(req, res, path) {
  if (req.method === 'GET' && path === '/__control/log') return sendJson(res, state.log);
  if (req.method !== 'POST') return send(res, 405, 'text/plain', 'method');
  const text = await readBody(req);
  let body = {};
  try { body = text ? JSON.parse(text) : {}; } catch { return send(res, 400, 'text/plain', 'bad json'); }
  switch (path) {
    case '/__control/login': state.qrConfirmed = true; return sendJson(res, { ok: true });
    case '/__control/scenario':
      state.scenario = {
        pages: body.pages || [],
        transport: body.transport || 'fetch',
        responseType: body.responseType || '',
        scrollCheck: body.scrollCheck === true,
        ignoreNudges: Number.isInteger(body.ignoreNudges) ? body.ignoreNudges : 0,
      };
      state.listServed = 0;
      return sendJson(res, { ok: true });
    case '/__control/captcha': state.captcha = !!body.on; return sendJson(res, { ok: true });
    case '/__control/cookies': state.expireCookies = !!body.expire; return sendJson(res, { ok: true });
    case '/__control/reset': resetState(); return sendJson(res, { ok: true });
    default: return send(res, 404, 'text/plain', 'no such control');
  }
}

function expiredCookieHeaders() {
  return LOGIN_COOKIES.map((n) => `${n}=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax`);
}

async function handle(req, res) {
  const url = new URL(req.url, 'https://127.0.0.1');
  const path = url.pathname;
  if (path.startsWith('/__control/')) return control(req, res, path);
  const entry = { method: req.method, path, search: url.search, loggedIn: loggedIn(req) };
  state.log.push(entry);
  const arrived = process.hrtime.bigint();
  res.on('finish', () => { entry.ms = Number(process.hrtime.bigint() - arrived) / 1e6; });

  if (path === '/user/self' || path === '/') {
    const headers = {};
    if (state.expireCookies) {
      headers['set-cookie'] = expiredCookieHeaders();
      state.expireCookies = false;
    }
    if (path === '/') return send(res, 200, 'text/html; charset=utf-8', '<!doctype html><title>首页</title><p>首页</p>', headers);
    return send(res, 200, 'text/html; charset=utf-8', favouritesPage(req), headers);
  }
  // A page whose answer takes `ms` milliseconds: a navigation to it stays provisional that long.
  if (path === '/slow') {
    const ms = Math.min(Number(url.searchParams.get('ms')) || 0, 30000);
    await new Promise((resolve) => setTimeout(resolve, ms));
    return send(res, 200, 'text/html; charset=utf-8', '<!doctype html><title>慢</title><p>slow</p>');
  }
  if (path === '/passport/qr/check') {
    if (!state.qrConfirmed) return sendJson(res, { status: 'waiting' });
    state.qrConfirmed = false;
    const value = `stand-in-${Date.now()}`;
    const cookies = LOGIN_COOKIES.map((n) => `${n}=${value}; Path=/; Max-Age=2592000; Secure; HttpOnly; SameSite=Lax`);
    return sendJson(res, { status: 'confirmed' }, { 'set-cookie': cookies });
  }
  if (path === '/captcha/state') return sendJson(res, { on: state.captcha });
  if (path === '/aweme/v1/web/user/profile/self') {
    if (!loggedIn(req)) return sendJson(res, { status_code: 8, status_msg: '用户未登录' });
    return sendJson(res, {
      status_code: 0,
      user: { uid: '1000001', nickname: '测试用户', signature: '这是一个用于测试的账号资料，长度足以证明登录状态。'.repeat(10) },
    });
  }
  if (path.startsWith('/aweme/v1/web/aweme/listcollection')) {
    if (!loggedIn(req)) return sendJson(res, { status_code: 8, status_msg: '用户未登录' });
    const pages = state.scenario.pages;
    const index = state.listServed++;
    const page = index < pages.length ? pages[index] : { json: { status_code: 0, has_more: false, aweme_list: [] } };
    const type = page.contentType || 'application/json; charset=utf-8';
    return send(res, page.status || 200, type, listBody(page));
  }
  return send(res, 404, 'text/plain', 'not found');
}

const server = https.createServer(
  { cert: fs.readFileSync(option('--cert')), key: fs.readFileSync(option('--key')) },
  (req, res) => {
    handle(req, res).catch((e) => send(res, 500, 'text/plain', String(e)));
  },
);
server.listen(Number(option('--port', '0')), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
