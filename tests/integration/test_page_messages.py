"""Page messages in the real login window, judged by the page that sent them: the caller's
address is the address its page had committed, not the one the window has started to load,
and a message sent just before its page went away still runs."""

import http.server
import threading
import unittest

from capture_site import LOGIN, RunAtLogin
from harness import call_js

# Sends one hook message from the current page after starting a navigation to `target`,
# while that navigation is still provisional (the target answers only after seconds).
SEND_WHILE_LEAVING = """
const invoke = window.__VESPERLY_INTERNALS__.invoke;
location.href = target;
await new Promise((r) => setTimeout(r, 700));
try { return { ok: await invoke('ingest_xhr_capture', args) }; }
catch (e) { return { err: String(e) }; }
"""

DIAG = {"payload": {"kind": "diag", "transport": "fetch", "method": "GET", "path": "/x", "status": 200,
                    "bytes": 0, "body": ""}}


class _PlainPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        data = b"<!doctype html><title>elsewhere</title><p>elsewhere</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class CallerIsTheCommittedPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.capture_run = RunAtLogin("vesperly-committed-")
        cls.app = cls.capture_run.app
        cls.elsewhere = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _PlainPage)
        threading.Thread(target=cls.elsewhere.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.elsewhere.shutdown()
        cls.capture_run.stop()

    def go(self, url):
        c = self.app.control
        c.eval(LOGIN, call_js("location.href = url; return null;", url=url))
        c.wait_for(lambda: c.eval(LOGIN, call_js("return location.href === url && document.readyState === 'complete' "
                                                 "&& !!window.__VESPERLY_INTERNALS__", url=url)),
                   what=f"the login window on {url}", timeout=30)

    def test_a_page_leaving_for_the_platform_is_still_judged_by_its_own_address(self):
        site = self.capture_run.site.origin
        slow = site + "/slow?ms=6000"
        # From the platform's own page the same message is taken.
        self.go(site + "/")
        r = self.app.control.eval(LOGIN, call_js(SEND_WHILE_LEAVING, target=site + "/slow?ms=6000", args=DIAG),
                                  timeout=30)
        self.assertEqual(r, {"ok": None})
        # From a page of another origin it is refused, although the window is already loading
        # the platform's address when the message arrives.
        self.go(f"http://127.0.0.1:{self.elsewhere.server_port}/")
        r = self.app.control.eval(LOGIN, call_js(SEND_WHILE_LEAVING, target=slow, args=DIAG), timeout=30)
        self.assertEqual(r, {"err": "Command ingest_xhr_capture not allowed by ACL"})


if __name__ == "__main__":
    unittest.main()
