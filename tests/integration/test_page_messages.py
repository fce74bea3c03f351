"""Page messages in the real login window, judged by the page that sent them: the caller's
address is the address its page had committed, not the one the window has started to load,
and a message sent just before its page went away still runs."""

import http.server
import threading
import unittest
import urllib.parse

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
    """A page of another origin, and a redirect from it to the address after "?to=" (the
    window's address is then the target's while the old page still lives)."""

    def do_GET(self):
        if self.path.startswith("/redirect?to="):
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path[len("/redirect?to="):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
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
        # From a page of another origin it is refused, although the window already shows the
        # platform's address when the message arrives (the navigation was redirected there).
        elsewhere = f"http://127.0.0.1:{self.elsewhere.server_port}"
        self.go(elsewhere + "/")
        leave = elsewhere + "/redirect?to=" + urllib.parse.quote(slow, safe="")
        r = self.app.control.eval(LOGIN, call_js(SEND_WHILE_LEAVING, target=leave, args=DIAG), timeout=30)
        self.assertEqual(r, {"err": "Command ingest_xhr_capture not allowed by ACL"})
        windows = {w["label"]: w["uri"] for w in self.app.control.call("windows")}
        self.assertEqual(windows[LOGIN], slow, "the window was not on the platform's address yet")


# Hook messages sent without waiting, then at once a navigation that commits a new document in
# the same process (about:blank): the messages reach the program before the new page commits,
# and may be read after it.
SEND_THEN_LEAVE = """
const invoke = window.__VESPERLY_INTERNALS__.invoke;
for (const kind of kinds) {
  invoke('ingest_xhr_capture', { payload: { kind, transport: 'fetch', method: 'GET', path: '/verify/' + kind,
                                            status: 200, bytes: 0, body: '' } }).catch(() => {});
}
location.href = 'about:blank';
return null;
"""


class HookMessagesBeforeANavigation(unittest.TestCase):
    def setUp(self):
        self.capture_run = RunAtLogin("vesperly-leaving-")
        self.app = self.capture_run.app

    def tearDown(self):
        self.capture_run.stop()

    def test_messages_sent_just_before_the_page_went_are_ingested_in_order(self):
        c = self.app.control
        before = c.call("snapshot")
        self.assertEqual(before["stage"], "waiting_login")
        # Enough of them that reading them outlasts the new page's commit.
        c.eval(LOGIN, call_js(SEND_THEN_LEAVE, kinds=["risk"] * 300 + ["risk_cleared"]))
        # The last of them clears the check the others raised: read in the order sent.
        c.wait_for(lambda: c.call("snapshot")["risk_events"] == before["risk_events"] + 300, timeout=30,
                   what="every risk message ingested")
        after = c.call("snapshot")
        self.assertEqual(after["stage"], "syncing_list")
        self.assertIsNone(after["active_scenario"])


if __name__ == "__main__":
    unittest.main()
