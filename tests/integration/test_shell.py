"""The shell under a real WebKitGTK window: interface, command channel and permissions,
security policy, events, channels, the close button and persistent web storage."""

import http.server
import json
import ssl
import tempfile
import threading
import unittest
from pathlib import Path

from harness import READ_REPLY, ControlError, Program, call_js, make_certs

NOT_ALLOWED = "Command get_capture_snapshot not allowed by ACL"

# Calls invoke in the page and returns {"ok": value} or {"err": the rejection}.
INVOKE_IN_PAGE = """
try { return { ok: await window.__VESPERLY_INTERNALS__.invoke(%s, %s) }; }
catch (e) { return { err: e, type: typeof e }; }
"""


def page_invoke(control, window, command, args="{}"):
    import json
    return control.eval(window, INVOKE_IN_PAGE % (json.dumps(command), args))


class _Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><html><head><title>remote</title></head><body>remote page</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(tls_files=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Page)
    if tls_files:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(tls_files["cert"], tls_files["key"])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class ShellInterface(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vesperly-shell-it-")
        cls.certs = make_certs(Path(cls.tmp.name) / "certs")
        cls.https = serve(cls.certs)
        cls.http = serve()
        cls.https_origin = f"https://127.0.0.1:{cls.https.server_address[1]}"
        cls.app = Program(platform_origin=cls.https_origin, trust_cert=cls.certs["cert"]).start()
        cls.control = cls.app.control
        cls.app.wait_for_main_page()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        for server in (cls.https, cls.http):
            server.shutdown()
            server.server_close()
        cls.tmp.cleanup()

    def test_main_window_shows_the_interface_with_the_stage_title(self):
        windows = {w["label"]: w for w in self.control.call("windows")}
        self.assertEqual(windows["main"]["title"], "晓笺 · 闻卷")
        self.assertEqual(windows["main"]["uri"], "vesperly://app/index.html")
        self.assertTrue(windows["main"]["visible"])
        stage_title = self.control.call("snapshot")["stage_title"]
        # the run status stands on the welcome page until the account page carries it
        self.control.eval("main", "location.hash = '#/welcome'; return true;")
        self.control.wait_for(
            lambda: stage_title in self.control.eval("main", "return document.body.innerText"),
            what="the stage title on the page")
        self.assertIn("晓笺", self.control.eval("main", "return document.body.innerText"))
        info = self.control.eval("main", """
            return { name: await window.__VESPERLY__.app.getName(),
                     version: await window.__VESPERLY__.app.getVersion(),
                     width: window.innerWidth, height: window.innerHeight };""")
        self.assertEqual((info["name"], info["version"]), ("Vesperly Desktop", "0.5.0"))
        self.assertEqual((info["width"], info["height"]), (1240, 860))
        shot = Path(self.tmp.name) / "main.png"
        self.control.call("screenshot", window="main", path=str(shot))
        header = shot.read_bytes()[:24]
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        # the picture is the page's visible area: the window less a scroll bar when the page scrolls
        visible = self.control.eval(
            "main", "return [document.documentElement.clientWidth, document.documentElement.clientHeight];")
        self.assertEqual([int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")], visible)
        self.assertLessEqual(1240 - visible[0], 16)
        self.assertEqual(visible[1], 860)

    def test_snapshot_command_from_the_page_passes_the_permission_check(self):
        result = page_invoke(self.control, "main", "get_capture_snapshot")
        self.assertIn("ok", result, result)
        expected = self.control.call("snapshot")
        for key in ("stage", "stage_title", "app_version", "verification_dir", "schedule"):
            self.assertEqual(result["ok"][key], expected[key], key)
        # The control socket's invoke goes through the same check as the page.
        self.assertEqual(self.control.invoke("main", "get_capture_snapshot")["stage"], expected["stage"])

    def test_unknown_and_ungranted_names_are_refused_with_fixed_texts(self):
        cases = [
            ("no_such_command", "Command no_such_command not allowed by ACL"),
            ("ingest_xhr_capture", "Command ingest_xhr_capture not allowed by ACL"),
            ("shell:window|close", "Command shell:window|close not allowed by ACL"),
            # The relay's answer is framed by its first line feed: later ones belong to the text.
            ("two\nlines\n1{}", "Command two\nlines\n1{} not allowed by ACL"),
        ]
        for command, text in cases:
            with self.subTest(command=command):
                self.assertEqual(page_invoke(self.control, "main", command), {"err": text, "type": "string"})

    def test_other_window_label_cannot_call_on_the_app_origin(self):
        self.control.call("open_window", window="other", url="vesperly://app/index.html", visible=False)
        self.control.wait_for(lambda: self.control.eval(
            "other", "return document.readyState === 'complete' && !!window.__VESPERLY_INTERNALS__"),
            what="the page in the other window")
        self.assertEqual(page_invoke(self.control, "other", "get_capture_snapshot"), {"err": NOT_ALLOWED, "type": "string"})
        # Only the main window gets the public interface.
        self.assertIsNone(self.control.eval("other", "return window.__VESPERLY__ || null"))
        with self.assertRaisesRegex(ControlError, NOT_ALLOWED):
            self.control.invoke("other", "get_capture_snapshot")
        self.control.call("close_window", window="other")
        self.control.wait_for(lambda: all(w["label"] != "other" for w in self.control.call("windows")),
                              what="the other window to close")

    def test_calls_from_an_iframe_are_refused(self):
        result = self.control.eval("main", READ_REPLY + """
            const f = document.createElement('iframe');
            f.src = '/index.html#/frame';
            const loaded = new Promise((r) => f.addEventListener('load', r, { once: true }));
            document.body.appendChild(f);
            await loaded;
            const w = f.contentWindow;
            const hasBridge = typeof w.__VESPERLY_INTERNALS__;
            // What a script of the frame would do: speak the bridge's DOM protocol itself.
            const answer = new Promise((resolve) => {
              w.addEventListener('vesperly:reply', (e) => resolve(readReply(e.detail)), { once: true });
              setTimeout(() => resolve('no answer'), 5000);
            });
            w.dispatchEvent(new w.CustomEvent('vesperly:invoke',
              { detail: JSON.stringify({ id: 7, cmd: 'get_capture_snapshot', args: {} }) }));
            const r = await answer;
            f.remove();
            return { hasBridge, r };""")
        self.assertEqual(result["hasBridge"], "undefined")
        self.assertEqual(result["r"], {"id": 7, "ok": False, "error": NOT_ALLOWED})

    def test_remote_pages_reach_only_what_their_window_is_granted(self):
        data_dir = Path(self.app.root) / "login-profile"
        self.control.call("open_window", window="douyin-login", url=self.https_origin + "/user/self",
                          visible=False, website_data_dir=str(data_dir))
        try:
            self.control.wait_for(lambda: self.control.eval(
                "douyin-login", "return document.body && document.body.innerText === 'remote page'"),
                what="the https stand-in page in the login window")
            # The login window on the platform origin over https reaches ingest_xhr_capture
            # (past the permission check; what the command answers is its own business) ...
            r = page_invoke(self.control, "douyin-login", "ingest_xhr_capture", "{payload: {}}")
            self.assertNotIn("not allowed by ACL", str(r.get("err")), r)
            # ... and nothing else.
            self.assertEqual(page_invoke(self.control, "douyin-login", "get_capture_snapshot"),
                             {"err": NOT_ALLOWED, "type": "string"})
            self.assertIsNone(self.control.eval("douyin-login", "return window.__VESPERLY__ || null"))
            # The same window on a plain-http page of the same host is refused.
            http_url = f"http://127.0.0.1:{self.http.server_address[1]}/page"
            self.control.eval("douyin-login", "location.href = url; return null;".replace("url", repr(http_url)))
            self.control.wait_for(lambda: self.control.eval(
                "douyin-login", "return location.protocol === 'http:' && document.readyState === 'complete'"),
                what="the http page")
            self.assertEqual(page_invoke(self.control, "douyin-login", "ingest_xhr_capture", "{payload: {}}"),
                             {"err": "Command ingest_xhr_capture not allowed by ACL", "type": "string"})
        finally:
            self.control.call("close_window", window="douyin-login")

    def test_security_policy_blocks_inline_script(self):
        result = self.control.eval("main", """
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true;';
            document.body.appendChild(s);
            await new Promise((r) => setTimeout(r, 200));
            const res = await fetch('/index.html');
            return { ran: window.__inlineRan === true, violations,
                     csp: res.headers.get('content-security-policy'), type: res.headers.get('content-type') };""")
        self.assertFalse(result["ran"])
        self.assertTrue(any(v.startswith("script-src") for v in result["violations"]), result["violations"])
        self.assertIn("'sha256-", result["csp"])
        self.assertEqual(result["type"], "text/html")

    def test_main_window_stays_on_the_app_origin(self):
        # A page that would load (the plain-http stand-in), followed by a check that the main
        # window's document is still the interface's.
        url = f"http://127.0.0.1:{self.http.server_address[1]}/elsewhere"
        self.control.eval("main", "window.__marker = 1; location.href = %r; return null;" % url)
        self.control.eval("main", "await new Promise((r) => setTimeout(r, 1000)); return null;")
        self.assertEqual(self.control.eval("main", "return [location.origin, window.__marker]"), ["vesperly://app", 1])

    def test_capture_updated_from_cpp_reaches_the_page_listener(self):
        self.control.eval("main", """
            window.__got = [];
            window.__unlisten = await window.__VESPERLY__.event.listen('capture-updated', (e) => window.__got.push(e));
            return null;""")
        since = max([e["seq"] for e in self.control.events("main")] or [0])
        self.control.call("publish")
        got = self.control.wait_for(lambda: self.control.eval("main", "return window.__got"),
                                    what="capture-updated in the page")
        self.assertEqual(got[0]["event"], "capture-updated")
        self.assertEqual(got[0]["payload"]["stage_title"], self.control.call("snapshot")["stage_title"])
        sent = self.control.events("main", since)
        self.assertEqual([e["event"] for e in sent], ["capture-updated"])
        # After unlisten the page gets no more.
        self.control.eval("main", "await window.__unlisten(); window.__got = []; return null;")
        self.control.call("publish")
        self.control.wait_for(lambda: len(self.control.events("main", since)) == 2)
        self.control.eval("main", "await new Promise((r) => setTimeout(r, 300)); return null;")
        self.assertEqual(self.control.eval("main", "return window.__got"), [])

    def test_channel_delivers_a_thousand_messages_in_order(self):
        channel = self.control.eval("main", """
            const ch = new window.__VESPERLY__.core.Channel();
            window.__msgs = [];
            ch.onmessage = (m) => window.__msgs.push(m.n);
            return JSON.parse(JSON.stringify({ c: ch })).c;""")
        self.assertRegex(channel, r"^__CHANNEL__:\d+$")
        self.control.call("channel_send", window="main", channel=channel, count=1000)
        msgs = self.control.wait_for(
            lambda: (lambda m: m if len(m) == 1000 else None)(self.control.eval("main", "return window.__msgs")),
            timeout=30, what="1000 channel messages")
        self.assertEqual(msgs, list(range(1000)))


class MainWindowLifecycle(unittest.TestCase):
    def test_close_hides_main_and_the_process_stays(self):
        # Hidden, main comes back through the tray, so the tray needs a notification area to
        # show in (here trayer); without one main is minimised instead (test_tray).
        from test_tray import start_trayer, tray_program

        with tray_program() as app:
            start_trayer(self, app)
            app.wait_for_main_page()
            app.control.call("close_window", window="main")
            windows = app.control.wait_for(
                lambda: (lambda ws: ws if not ws[0]["visible"] else None)(app.control.call("windows")),
                what="main hidden")
            self.assertEqual([w["label"] for w in windows], ["main"])
            self.assertEqual(app.control.call("ping"), "pong")
            self.assertIsNone(app.proc.poll())
            # The page lives on behind the hidden window.
            self.assertEqual(app.control.eval("main", "return location.origin"), "vesperly://app")

    def test_web_storage_survives_a_restart(self):
        app = Program()
        try:
            app.start()
            app.wait_for_main_page()
            app.control.eval("main", "localStorage.setItem('vy:it-probe', 'kept 晓笺'); return null;")
            app.restart()
            app.wait_for_main_page()
            self.assertEqual(app.control.eval("main", "return localStorage.getItem('vy:it-probe')"), "kept 晓笺")
        finally:
            app.owns_root = True
            app.stop()


# A stand-in browser: appends its arguments (after the record file's name) as one JSON line per
# start, so a double start shows.
_RECORDER = """#!/usr/bin/env python3
import json, sys
with open(sys.argv[1], "a") as f:
    f.write(json.dumps(sys.argv[2:]) + "\\n")
"""

# The addresses a page of main may try to open in a new window. The port is one WebKit lets a
# page use (it refuses the "bad" ones, such as 9, before any policy is asked); nothing ever
# connects to it.
_TO_BROWSER = "https://127.0.0.1:8443/shelf/%E6%99%93%E7%AC%BA?id=7&view=a%20b#note-3"
_TO_BROWSER_BY_SCRIPT = "https://127.0.0.1:8443/open?from=script"
# Calendar subscriptions: the page navigates main to one (or opens it in a new window); the
# system's handler gets it and main stays where it was.
_CALENDAR_BY_NAVIGATION = "webcal://127.0.0.1:8443/api/v3/push/calendar.ics?token=a%20b&time=08:00"
_CALENDAR_IN_NEW_WINDOW = "webcal://127.0.0.1:8443/api/v3/push/calendar.ics?from=link"
_NOWHERE = [
    "http://127.0.0.1:8443/plain",
    "javascript:window.opener && (window.opener.__ranInNewWindow = true)",
    "file:///etc/hostname",
    "data:text/html,<p>data</p>",
    "mailto:reader@127.0.0.1",
    "vesperly-it:open?id=7",
    "vesperly://app/index.html",
]

# Puts one fixed-position element per case above the interface: a link with target=_blank or
# a button whose click handler calls window.open. Each counts the clicks it gets.
_PLACE_OPENERS = """
const box = document.createElement('div');
box.id = 'it-openers';
box.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;background:#fff;padding:8px';
window.__openerClicks = {};
cases.forEach(([kind, url], i) => {
  const el = document.createElement(kind === 'link' ? 'a' : 'button');
  el.id = 'opener-' + i;
  el.textContent = kind + ' ' + i;
  el.style.cssText = 'display:block;width:220px;height:20px;margin:3px;background:#fe0';
  if (kind === 'link') { el.href = url; el.target = '_blank'; }
  else if (kind === 'navigate') el.addEventListener('click', () => { location.href = url; });
  else el.addEventListener('click', () => window.open(url));
  el.addEventListener('click', () => { window.__openerClicks[i] = (window.__openerClicks[i] || 0) + 1; });
  box.appendChild(el);
});
document.body.appendChild(box);
return cases.map((c, i) => {
  const r = document.getElementById('opener-' + i).getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
});
"""


class NewWindowsFromMain(unittest.TestCase):
    """A link or window.open() in main: an https address goes to the default browser (here a
    recorder registered as the user's default application in the run's own XDG folders, reached
    through the real xdg-open), and so does a calendar (webcal) address, opened or navigated to;
    any other address goes nowhere, main never leaves its page, and no second window appears."""

    def test_only_https_addresses_reach_the_default_browser_once_and_unchanged(self):
        app = Program()
        root = Path(app.root)
        opened, fallback = root / "opened.jsonl", root / "fallback.jsonl"
        recorder = root / "record-open"
        recorder.write_text(_RECORDER)
        recorder.chmod(0o755)
        # Whatever xdg-open would hand to another program lands in `fallback`: its list of
        # browsers to try when no default is registered.
        guard = root / "fallback-browser"
        guard.write_text(f"#!/bin/sh\nexec {recorder} {fallback} \"$@\"\n")
        guard.chmod(0o755)
        app.extra_env["BROWSER"] = str(guard)
        # The recorder is the default for every scheme of the cases (and for the type of the
        # file case), so an address the program should not have opened is recorded too.
        types = ["x-scheme-handler/" + s for s in ("https", "http", "javascript", "data", "mailto", "vesperly-it",
                                                   "vesperly", "webcal", "webcals")] + ["text/plain"]
        (root / "xdg-data" / "applications").mkdir(parents=True)
        (root / "xdg-config").mkdir(parents=True)
        (root / "xdg-data" / "applications" / "it-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=IT browser\n"
            f"Exec={recorder} {opened} %u\nMimeType={';'.join(types)};\n")
        (root / "xdg-config" / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{t}=it-browser.desktop\n" for t in types))

        def records(path):
            return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []

        with app:
            app.wait_for_main_page()
            c = app.control
            # Every case that must go nowhere first, then the two that must arrive: once they
            # are there, a wrongly opened one has had its time to arrive as well.
            cases = [["link", url] for url in _NOWHERE] + [["script", url] for url in _NOWHERE]
            cases += [["navigate", url] for url in _NOWHERE if not url.startswith(("javascript:", "vesperly:"))]
            cases += [["navigate", "webcals://127.0.0.1:8443/feed.ics"]]
            cases += [["link", _TO_BROWSER], ["script", _TO_BROWSER_BY_SCRIPT]]
            cases += [["navigate", _CALENDAR_BY_NAVIGATION], ["link", _CALENDAR_IN_NEW_WINDOW]]
            points = c.eval("main", call_js(_PLACE_OPENERS, cases=cases))
            window_id = app.xdotool("search", "--onlyvisible", "--name", "^晓笺 · 闻卷$").split()[0]
            for x, y in points:
                app.xdotool("mousemove", "--window", window_id, x, y, "click", "1")
            every_case_once = {str(i): 1 for i in range(len(cases))}
            c.wait_for(lambda: c.eval("main", "return window.__openerClicks") == every_case_once,
                       what="one click on every case")
            c.wait_for(lambda: len(records(opened)) >= 4, timeout=20, what="the https and webcal addresses in the browser")
            c.eval("main", "await new Promise((r) => setTimeout(r, 1500)); return null;")
            self.assertCountEqual(records(opened), [[_TO_BROWSER], [_TO_BROWSER_BY_SCRIPT], [_CALENDAR_BY_NAVIGATION],
                                                    [_CALENDAR_IN_NEW_WINDOW]])
            self.assertEqual(records(fallback), [])
            self.assertEqual([(w["label"], w["uri"]) for w in c.call("windows")],
                             [("main", "vesperly://app/index.html")])
            self.assertEqual(c.eval("main", "return [!!document.getElementById('it-openers'), "
                                            "window.__ranInNewWindow === undefined]"), [True, True])


if __name__ == "__main__":
    unittest.main()


class StartUpFailures(unittest.TestCase):
    """A context that cannot be built (here: a platform domain that no permission pattern can
    hold) ends the program with exit code 101 and its text, before any window exists."""

    def test_a_failed_context_build_exits_with_101_and_its_text(self):
        app = Program(platform_origin="https://a*b/")
        try:
            with self.assertRaises(RuntimeError) as ended:
                app.start()
            self.assertIn("the program ended at start (code 101)", str(ended.exception))
            self.assertIn("error while building Vesperly Desktop: permission tables: not an address pattern: https://*.a*b/*", str(ended.exception))
        finally:
            app.stop()


class ZoomKeys(unittest.TestCase):
    """Ctrl with plus, minus, 0 and the wheel, typed for real into main: they reach the page as
    ordinary input and the page's zoom stays at 1 (its CSS width stays the window's width)."""

    _RECORD = """
      window.__zoomInput = [];
      addEventListener('keydown', (e) => { if (e.ctrlKey && !['Control', 'Shift'].includes(e.key)) window.__zoomInput.push(e.key); }, true);
      addEventListener('wheel', (e) => { if (e.ctrlKey) window.__zoomInput.push('wheel'); }, { capture: true, passive: true });
      return innerWidth;"""

    def test_zoom_keys_reach_the_page_and_zoom_nothing(self):
        with Program() as app:
            app.wait_for_main_page()
            c = app.control
            width = c.eval("main", self._RECORD)
            window_id = app.xdotool("search", "--onlyvisible", "--name", "^晓笺 · 闻卷$").split()[0]
            app.xdotool("windowfocus", "--sync", window_id)
            app.xdotool("mousemove", "--window", window_id, 400, 300)
            for key in ("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0", "ctrl+KP_Add", "ctrl+KP_Subtract"):
                app.xdotool("key", "--clearmodifiers", key)
            app.xdotool("keydown", "ctrl", "click", "4", "click", "5", "keyup", "ctrl")
            seen = c.wait_for(lambda: (lambda v: v if len(v) >= 8 else None)(c.eval("main", "return window.__zoomInput")),
                              what="the keys and the wheel in the page")
            self.assertCountEqual(seen, ["+", "=", "-", "0", "+", "-", "wheel", "wheel"])
            self.assertEqual(c.eval("main", "return innerWidth"), width)
            self.assertEqual(width, 1240)


class _ProfilePage(http.server.BaseHTTPRequestHandler):
    """Pages for a window with its own website data: a login that sets an HttpOnly cookie, and
    a page that counts its animation frames (it renders only while something paints it)."""

    def do_GET(self):
        headers = {"Content-Type": "text/html; charset=utf-8"}
        if self.path.startswith("/login"):
            headers["Set-Cookie"] = "sid=s-1; Path=/; Max-Age=3600; HttpOnly; Secure"
            body = "<!doctype html><p>signed in</p>"
        else:
            body = ("<!doctype html><p>frames</p><script>window.__frames = 0;"
                    "(function tick() { window.__frames++; requestAnimationFrame(tick); })();</script>")
        data = body.encode()
        self.send_response(200)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class WindowsWithTheirOwnWebsiteData(unittest.TestCase):
    """What the login window relies on: its own profile with persistent cookies, the trusted
    certificate of the platform origin, an init script, and rendering while hidden."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vesperly-profile-it-")
        cls.certs = make_certs(Path(cls.tmp.name) / "certs")
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _ProfilePage)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cls.certs["cert"], cls.certs["key"])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.server = server
        cls.origin = f"https://127.0.0.1:{server.server_address[1]}"

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.tmp.cleanup()

    def program(self, root=None):
        return Program(root=root, keep_root=root is not None, platform_origin=self.origin,
                       trust_cert=self.certs["cert"])

    def open_login(self, control, data_dir, path, **extra):
        control.call("open_window", window="douyin-login", url=self.origin + path, visible=False,
                     website_data_dir=str(data_dir), **extra)
        control.wait_for(lambda: control.eval("douyin-login", "return document.readyState === 'complete' && "
                                                              "location.pathname === %r" % path),
                         what="the page in the login window")

    def frames_advance(self, control):
        """How many animation frames the page got, waiting up to a few seconds for more than 5
        (moving the view between windows may hold frames back for a moment)."""
        before = control.eval("douyin-login", "return window.__frames")
        count = lambda: control.eval("douyin-login", "return window.__frames") - before
        try:
            control.wait_for(lambda: count() > 5, timeout=8, what="animation frames")
        except AssertionError:
            pass
        return count()

    def test_hidden_window_keeps_rendering_and_keeps_its_page_when_shown(self):
        with self.program() as app:
            c = app.control
            self.open_login(c, Path(app.root) / "profile", "/frames",
                            init_script="window.__initState = document.readyState; window.__initRuns = (window.__initRuns || 0) + 1;")
            self.assertEqual(c.eval("douyin-login", "return [window.__initState, window.__initRuns]"), ["loading", 1])
            self.assertFalse({w["label"]: w for w in c.call("windows")}["douyin-login"]["visible"])
            # WebKit holds the first frames of a nearly empty page back for a moment; from then
            # on a hidden window's page must keep getting them.
            c.wait_for(lambda: c.eval("douyin-login", "return window.__frames > 10"), timeout=15,
                       what="animation frames in the hidden window")
            self.assertGreater(self.frames_advance(c), 5, "no animation frames while hidden")
            c.eval("douyin-login", "window.__kept = 'state'; return null;")
            c.call("show_window", window="douyin-login")
            self.assertTrue({w["label"]: w for w in c.call("windows")}["douyin-login"]["visible"])
            self.assertEqual(c.eval("douyin-login", "return window.__kept"), "state")
            self.assertGreater(self.frames_advance(c), 5, "no animation frames while shown")
            c.call("hide_window", window="douyin-login")
            self.assertFalse({w["label"]: w for w in c.call("windows")}["douyin-login"]["visible"])
            self.assertGreater(self.frames_advance(c), 5, "no animation frames after hiding again")
            self.assertEqual(c.eval("douyin-login", "return window.__kept"), "state")
            # A login window closes for good (only `main` is kept on a close request).
            c.call("close_window", window="douyin-login")
            c.wait_for(lambda: [w["label"] for w in c.call("windows")] == ["main"], what="the login window gone")

    def test_login_cookies_persist_in_the_windows_own_profile(self):
        app = self.program()
        profile = Path(app.root) / "profile"
        try:
            app.start()
            self.open_login(app.control, profile, "/login")
            cookies = app.control.call("cookies", window="douyin-login", uri=self.origin + "/")
            self.assertIn({"name": "sid", "value": "s-1", "http_only": True, "secure": True},
                          [{k: c[k] for k in ("name", "value", "http_only", "secure")} for c in cookies])
            # The main window's storage is not the login profile's.
            self.assertEqual(app.control.call("cookies", window="main", uri=self.origin + "/"), [])
            app.restart()
            self.open_login(app.control, profile, "/frames")
            names = [c["name"] for c in app.control.call("cookies", window="douyin-login", uri=self.origin + "/")]
            self.assertIn("sid", names)
        finally:
            app.owns_root = True
            app.stop()
