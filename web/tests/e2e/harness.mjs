// Test harness for the built web interface: the stand-in cloud serving web/dist under a
// security policy like the desktop's, chromium through playwright-core, and an injected
// desktop script interface for "desktop mode".
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const webRoot = path.resolve(here, '../..');
export const repoRoot = path.resolve(webRoot, '..');
export const distDir = path.join(webRoot, 'dist');
const cloudServer = path.join(repoRoot, 'tests/stand-ins/cloud/server.mjs');

// The desktop's policy with its script hashes: 'unsafe-inline' is then ignored, so an inline
// script or handler in the interface would be blocked here exactly as in the desktop window.
export function policyForDist(dir = distDir) {
  // every script of the build, as the desktop's asset table hashes them (the page's theme
  // script lies beside the page, the modules under assets/)
  const hashes = fs
    .readdirSync(dir, { recursive: true })
    .filter((f) => f.endsWith('.js'))
    .sort()
    .map((f) => `'sha256-${createHash('sha256').update(fs.readFileSync(path.join(dir, f))).digest('base64')}'`);
  return [
    "default-src 'self'",
    `script-src 'self' 'unsafe-inline' ${hashes.join(' ')}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob: https:",
    "font-src 'self' data:",
    "connect-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
  ].join('; ');
}

export async function startCloud({ staticDir = distDir, csp = policyForDist(staticDir) } = {}) {
  if (!fs.existsSync(path.join(staticDir, 'index.html'))) throw new Error(`no build in ${staticDir}: run npm run build`);
  const child = spawn(process.execPath, [cloudServer, '--port', '0', '--static', staticDir, '--csp', csp], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    rl.once('line', (l) => {
      rl.close();
      resolve(l);
    });
    child.once('exit', (code) => reject(new Error(`stand-in cloud exited with ${code}`)));
  });
  const { port } = JSON.parse(line);
  const origin = `http://127.0.0.1:${port}`;
  const control = async (p, body) => {
    // A read of the log is asked again when its connection fails: on a loaded machine the
    // stand-in may close a kept-alive connection just as the next read goes out on it. A
    // change (a POST) is never sent twice.
    let res;
    for (let attempt = 1; ; attempt++) {
      try {
        res = await fetch(origin + p, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
        break;
      } catch (err) {
        if (body !== undefined || attempt >= 3) throw err;
      }
    }
    if (!res.ok) throw new Error(`${p}: ${res.status}`);
    return res.json();
  };
  return {
    origin,
    port,
    script: (method, p, replies, sticky = false) => control('/__control/script', { method, path: p, replies, sticky }),
    log: () => control('/__control/log'),
    // lets the replies scripted with {hold: name} go on
    release: (name) => control('/__control/release', { name }),
    reset: () => control('/__control/reset', {}),
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    },
  };
}

// A development server compiles each source when a page first asks for it: a first visit waits
// for the whole module graph, which on a busy machine takes far longer than a built page.
export const DEV_FIRST_LOAD_MS = 180_000;

// The development server over the sources, as the page tests that need one start it.
export async function startDevServer(server) {
  const { createServer } = await import('vite');
  const dev = await createServer({
    root: webRoot,
    configFile: path.join(webRoot, 'vite.config.ts'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false, ...server },
  });
  await dev.listen();
  return dev;
}

// playwright gives every launch a fresh temporary profile of its own (the --user-data-dir
// of the platform notes) and passes --headless itself.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

// One stand-in cloud and one browser for a whole test file, with the cloud's scripts and log
// cleared before every test. The two handles are returned at once, so a file can keep them in
// constants; they are filled in when its first hook runs.
export function useStandIns() {
  const cloud = {};
  const chromium = {};
  before(async () => {
    Object.assign(cloud, await startCloud());
    Object.assign(chromium, await launchBrowser());
  });
  after(async () => {
    await chromium.close?.();
    await cloud.stop?.();
  });
  beforeEach(async () => {
    await cloud.reset();
  });
  return { cloud, chromium };
}

export const SNAPSHOT = {
  platform: 'linux',
  app_version: '0.5.0',
  stage: 'idle',
  stage_title: '等待同步',
  stage_subtitle: '',
  active_scenario: null,
  target_count: 30,
  total_unique: 0,
  video_count: 0,
  multi_image_count: 0,
  pages_captured: 0,
  risk_events: 0,
  last_risk_reason: null,
  last_error: null,
  sampled_ok: 0,
  sampled_failed: 0,
  sampled_total: 0,
  uploaded_artifacts_count: 0,
  queued_count: 0,
  queue_eta_minutes: 0,
  pending_quote: null,
  last_sync_display: null,
  last_new_count: 0,
  last_free_hit_count: 0,
  schedule: {
    enabled: true,
    primary_time: '23:00',
    morning_time: '06:30',
    timezone_mode: 'asia_shanghai',
    morning_bell_enabled: true,
    morning_bell_time: '08:00',
  },
  next_schedule_display: '今天 23:00',
  cloud: { cloud_base_url: '', offline_mock_mode: false, device_id: null, account_label: null, paired_at: null, mock_scenario: 'high_hit' },
  device_token_stored: false,
  latest_daily_issue: null,
  notified_issue_count: 0,
  last_notification_note: null,
  verification_dir: '',
  recent_items: [],
  recent_logs: [],
};

// Runs in the page before any of its scripts: collects policy violations and page errors, and
// in desktop mode installs a script interface shaped like the shell's. Its invoke answers the
// desktop commands itself and hands desktop_api_request / desktop_auth_request to the test
// (a binding), which forwards them to the stand-in cloud as the desktop's proxies would.
function pageSetup({ desktop, snapshot }) {
  window.__TEST__ = { violations: [], errors: [], calls: [], listeners: new Map(), nextListener: 1 };
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__TEST__.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.addEventListener('error', (e) => window.__TEST__.errors.push(String(e.message)));
  if (!desktop) return;
  const API_PREFIXES = ['/api/v3/', '/api/v2/', '/api/auth/'];
  const AUTH_PATHS = new Set([
    '/api/auth/redeem', '/api/v3/auth/redeem', '/api/auth/logout', '/api/v3/auth/logout',
    '/api/v3/auth/claim', '/api/v3/auth/email-otp/verify', '/api/v3/auth/pair-redeem',
  ]);
  const METHODS = new Set(['GET', 'POST', 'PUT', 'PATCH', 'DELETE']);
  let current = snapshot;
  const invoke = async (cmd, args) => {
    window.__TEST__.calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
    // A test may answer a desktop command itself: window.__TEST__.commands[name](args, current).
    const scripted = window.__TEST__.commands?.[cmd];
    if (typeof scripted === 'function') return scripted(args, current);
    switch (cmd) {
      case 'get_capture_snapshot':
        return current;
      case 'shell:event|listen': {
        const id = window.__TEST__.nextListener++;
        window.__TEST__.listeners.set(id, args);
        return id;
      }
      case 'shell:event|unlisten':
        window.__TEST__.listeners.delete(args.id);
        return null;
      case 'desktop_api_request':
        if (!API_PREFIXES.some((p) => String(args.path).startsWith(p))) throw 'INVALID_API_PATH';
        if (!METHODS.has(String(args.method).toUpperCase())) throw 'INVALID_HTTP_METHOD';
        return window.__forwardToCloud(args.method, args.path, args.body);
      case 'desktop_auth_request': {
        if (!AUTH_PATHS.has(args.path)) throw 'INVALID_AUTH_PATH';
        const r = await window.__forwardToCloud('POST', args.path, args.body);
        return { ...r, token_stored: false, token_cleared: false };
      }
      default:
        throw `Command ${cmd} not allowed by ACL`;
    }
  };
  const listen = async (event, handler) => {
    const id = await invoke('shell:event|listen', { event });
    window.__TEST__.listeners.set(id, { event, handler });
    return () => void invoke('shell:event|unlisten', { id });
  };
  window.__TEST__.emit = (event, payload) => {
    if (event === 'capture-updated') current = payload;
    for (const l of window.__TEST__.listeners.values()) if (l.event === event) l.handler({ event, payload });
  };
  window.__VESPERLY_INTERNALS__ = { invoke };
  window.__VESPERLY__ = { core: { invoke }, event: { listen }, app: { getName: async () => 'Vesperly Desktop', getVersion: async () => '0.5.0' } };
}

export async function openPage(browser, cloud, { desktop, colorScheme = 'light', storage = {}, snapshot = SNAPSHOT, offlineCloud = false, userAgent, reducedMotion }) {
  const context = await browser.newContext({ colorScheme, ...(userAgent ? { userAgent } : {}), ...(reducedMotion ? { reducedMotion } : {}) });
  context.setDefaultTimeout(WAIT_MS);
  const page = await context.newPage();
  if (desktop) {
    await page.exposeFunction('__forwardToCloud', async (method, p, body) => {
      if (offlineCloud) throw 'NETWORK_ERROR: connection refused';
      const res = await fetch(cloud.origin + p, {
        method,
        headers: body === null ? {} : { 'content-type': 'application/json' },
        body: body === null ? undefined : body,
      });
      return { status: res.status, body: await res.text() };
    });
  }
  await page.addInitScript(pageSetup, { desktop, snapshot });
  if (Object.keys(storage).length) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  return { context, page };
}

// The address of a route in either mode: hash routes in the desktop, paths in a browser.
export function routeUrl(cloud, desktop, route) {
  return desktop ? `${cloud.origin}/index.html#${route}` : `${cloud.origin}${route}`;
}

export function currentRoute(page, desktop) {
  const url = new URL(page.url());
  return desktop ? url.hash.replace(/^#/, '') : url.pathname + url.search;
}

export async function waitForRoute(page, desktop, expected, timeout = WAIT_MS) {
  const start = Date.now();
  for (;;) {
    const route = currentRoute(page, desktop);
    if (route === expected) return route;
    if (Date.now() - start > timeout) throw new Error(`route stayed ${route}, expected ${expected}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

export async function pageProblems(page) {
  return page.evaluate(() => ({ violations: window.__TEST__.violations, errors: window.__TEST__.errors }));
}

export async function assertClean(page) {
  const { violations, errors } = await pageProblems(page);
  assert.deepEqual(violations, [], 'security policy violations');
  assert.deepEqual(errors, [], 'page errors');
}

// A bound for a wait on a condition, not a measure of speed: on a loaded machine the page's
// boot alone can take several seconds, and with two test files beside each other on two busy
// cores a page's step has taken over 30 s. Playwright's own waits in a page opened here use the
// same bound.
export const WAIT_MS = 60_000;

// Calls check() until it returns a truthy value, which is returned.
export async function until(check, what, timeout = WAIT_MS) {
  const start = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - start > timeout) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// An init script for the page: every toast shown goes to window.__TOASTS__, in order, whatever
// its timer does afterwards.
export function logToasts() {
  window.__TOASTS__ = [];
  new MutationObserver(() => {
    const text = document.querySelector('.toast.show span')?.textContent ?? '';
    const list = window.__TOASTS__;
    if (text && list[list.length - 1] !== text) list.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] });
}

// Waits until a page that runs logToasts has shown the toast.
export async function toastSeen(page, text) {
  await page.waitForFunction((t) => window.__TOASTS__.includes(t), text, { timeout: WAIT_MS });
}
