"""The cloud client in the real program against the stand-in cloud over HTTPS: pairing into
the real keyring, the request and sign-in proxies (the page never sees the token), and the
event-stream relay into a page channel."""

import json
import tempfile
import unittest
from pathlib import Path

from harness import INVOKE_IN_PAGE, START_STREAM, CloudStandIn, ControlError, Program, call_js, make_certs

PAIR = "/api/v3/auth/pair-redeem"
STREAM = "/api/v2/pipeline/single-link"

class CloudClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vesperly-cloud-it-")
        cls.certs = make_certs(Path(cls.tmp.name) / "certs")
        cls.cloud = CloudStandIn(cls.certs)
        cls.app = Program(cloud_base_url=cls.cloud.base, ca_file=cls.certs["ca"], keep_root=False,
                          env={"VESPERLY_KEYRING_PASSWORD": "cloud-it-keyring"}).start()
        cls.control = cls.app.control
        cls.control.wait_for(lambda: cls.control.eval("main", "return !!(window.__VESPERLY__ && window.__VESPERLY__.core)"),
                             timeout=30, what="the page interface in main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.cloud.stop()
        cls.tmp.cleanup()

    # --- helpers ---------------------------------------------------------------------------

    def last(self, method, path):
        """The last request the stand-in received for that method and path (the interface
        in the main window makes cloud calls of its own meanwhile)."""
        hits = [e for e in self.cloud.log() if e["method"] == method and e["path"].split("?")[0] == path]
        self.assertTrue(hits, f"no {method} {path} reached the stand-in")
        return hits[-1]

    def page(self, command, args):
        return self.control.eval("main", call_js(INVOKE_IN_PAGE, cmd=command, args=args))

    def snapshot(self):
        return self.control.call("snapshot")

    def setUp(self):
        self.cloud.reset()

    # --- tests -----------------------------------------------------------------------------

    def test_pairing_proxies_and_logout(self):
        self.cloud.script("POST", PAIR, {"status": 200, "json": {"ok": True, "sessionId": "sess-1", "clientType": "desktop",
                                                           "expiresAt": 1, "token": "  dev-token-1 "}})
        r = self.page("pair_device_with_code", {"code": "ab1-2 cd"})
        self.assertIn("ok", r, r)
        self.assertEqual(r["ok"]["device_id"], "sess-1")
        self.assertTrue(r["ok"]["stored_in_keychain"])
        snap = self.snapshot()
        self.assertTrue(snap["device_token_stored"])
        self.assertEqual(snap["cloud"]["device_id"], "sess-1")
        sent = self.last("POST", PAIR)
        self.assertEqual(json.loads(sent["body"])["code"], "AB12CD")
        self.assertIsNone(self.cloud.header(sent, "Authorization"))

        # The request proxy carries the stored bearer; the page gets status and body only.
        self.cloud.script("GET", "/api/v3/me", {"status": 200, "json": {"name": "reader"}})
        r = self.page("desktop_api_request", {"method": "get", "path": " /api/v3/me "})
        self.assertEqual(r["ok"], {"status": 200, "body": '{"name":"reader"}'})
        self.assertEqual(self.cloud.header(self.last("GET", "/api/v3/me"), "Authorization"), "Bearer dev-token-1")
        self.assertNotIn("dev-token-1", json.dumps(r))

        # Refusals never reach the cloud.
        for path, method, error in (("/api/v3/auth/redeem", "GET", "INVALID_API_PATH"),
                                    ("/api/v3/auth/redeem#x", "GET", "INVALID_API_PATH"),
                                    ("/api/v3/%2e%2e/auth/redeem", "GET", "INVALID_API_PATH"),
                                    ("/api/v3/me", "TRACE", "INVALID_HTTP_METHOD")):
            self.assertEqual(self.page("desktop_api_request", {"method": method, "path": path}), {"err": error})
        reached = {e["path"] for e in self.cloud.log()}
        self.assertFalse(reached & {"/api/v3/auth/redeem", "/api/v3/auth/redeem#x", "/api/v3/%2e%2e/auth/redeem"}, reached)
        self.assertFalse([e for e in self.cloud.log() if e["method"] == "TRACE"])

        # A 401 re-reads the store (the token stays) and publishes a snapshot.
        seq = max([e["seq"] for e in self.control.events("main")] or [0])
        self.cloud.script("GET", "/api/v3/me", {"status": 401, "json": {"error": "UNAUTHORIZED"}})
        r = self.page("desktop_api_request", {"method": "GET", "path": "/api/v3/me"})
        self.assertEqual(r["ok"]["status"], 401)
        updates = [e for e in self.control.events("main", since=seq) if e["event"] == "capture-updated"]
        self.assertTrue(updates)
        self.assertTrue(updates[-1]["payload"]["device_token_stored"])

        # Sign-in through the desktop: the token is stored and taken out of the reply.
        self.cloud.script("POST", "/api/v3/auth/redeem", {"status": 200, "json": {"token": "signin-tok", "user": {"id": 7}}})
        r = self.page("desktop_auth_request", {"path": "/api/v3/auth/redeem", "body": '{"code":"x","clientType":"web"}'})
        self.assertEqual(r["ok"], {"status": 200, "body": '{"user":{"id":7}}', "token_stored": True, "token_cleared": False})
        sent = json.loads(self.last("POST", "/api/v3/auth/redeem")["body"])
        self.assertEqual(sent, {"clientType": "desktop", "code": "x", "deviceLabel": "Linux · 晓笺桌面端", "returnToken": True})
        self.cloud.script("GET", "/api/v3/me", {"status": 200, "body": "{}"})
        self.page("desktop_api_request", {"method": "GET", "path": "/api/v3/me"})
        self.assertEqual(self.cloud.header(self.last("GET", "/api/v3/me"), "Authorization"), "Bearer signin-tok")

        # Logout removes the token whatever the status, and forgets the pairing.
        self.cloud.script("POST", "/api/v3/auth/logout", {"status": 500, "body": "down"})
        r = self.page("desktop_auth_request", {"path": "/api/v3/auth/logout"})
        self.assertEqual(r["ok"], {"status": 500, "body": "down", "token_stored": False, "token_cleared": True})
        snap = self.snapshot()
        self.assertFalse(snap["device_token_stored"])
        self.assertIsNone(snap["cloud"]["device_id"])
        self.cloud.script("GET", "/api/v3/me", {"status": 200, "body": "{}"})
        self.page("desktop_api_request", {"method": "GET", "path": "/api/v3/me"})
        self.assertIsNone(self.cloud.header(self.last("GET", "/api/v3/me"), "Authorization"))

    def test_token_survives_a_restart_in_the_keyring(self):
        self.cloud.script("POST", PAIR, {"status": 200, "json": {"ok": True, "sessionId": "sess-2", "clientType": "desktop",
                                                           "expiresAt": 1, "token": "kept-token"}})
        self.assertIn("ok", self.page("pair_device_with_code", {"code": "ZZ9ZZ9", "deviceName": "书房"}))
        self.app.restart()
        type(self).control = self.app.control
        self.control.wait_for(lambda: self.control.eval("main", "return !!(window.__VESPERLY__ && window.__VESPERLY__.core)"),
                              timeout=30, what="the page interface after the restart")
        snap = self.snapshot()
        self.assertTrue(snap["device_token_stored"], "recomputed from the keyring at start-up")
        self.assertEqual(snap["cloud"]["account_label"], "晓笺读者（书房）")
        self.cloud.script("GET", "/api/v3/me", {"status": 200, "body": "{}"})
        self.page("desktop_api_request", {"method": "GET", "path": "/api/v3/me"})
        self.assertEqual(self.cloud.header(self.last("GET", "/api/v3/me"), "Authorization"), "Bearer kept-token")
        r = self.control.invoke("main", "disconnect_device")
        self.assertFalse(r["device_token_stored"])

    def test_stream_is_relayed_event_by_event_before_it_ends(self):
        self.cloud.script("POST", STREAM, {"status": 200, "headers": {"content-type": "text/event-stream"},
                                     "chunks": [{"data": "event: step\ndata: 1\n\n"},
                                                {"data": "data: 2\r\n\r\n", "delayMs": 100}],
                                     "hangAfter": True})
        self.control.eval("main", START_STREAM)
        got = self.control.wait_for(
            lambda: (lambda m: m if len(m) >= 2 else None)(self.control.eval("main", "return window.__streamMessages")),
            timeout=20, what="two events")
        self.assertEqual(got, [{"kind": "event", "event": "step", "data": "1"},
                               {"kind": "event", "event": "message", "data": "2"}])
        self.assertIsNone(self.control.eval("main", "return window.__streamResult ?? null"),
                          "the events came while the reply was still open")

        # A whole stream: events in order, then done; the command resolves to null.
        self.cloud.script("POST", STREAM, {"status": 200, "headers": {"content-type": "text/event-stream"},
                                     "chunks": [{"data": "data: a\n\nda"}, {"data": "ta: b\n\ndata: c", "delayMs": 50}]})
        self.control.eval("main", START_STREAM)
        result = self.control.wait_for(lambda: self.control.eval("main", "return window.__streamResult ?? null"),
                                       timeout=20, what="the stream to end")
        self.assertEqual(result, {"ok": None})
        self.assertEqual(self.control.eval("main", "return window.__streamMessages"),
                         [{"kind": "event", "event": "message", "data": "a"},
                          {"kind": "event", "event": "message", "data": "b"},
                          {"kind": "event", "event": "message", "data": "c"},
                          {"kind": "done", "status": 200}])

    def test_a_reloaded_page_gets_nothing_of_the_old_pages_stream(self):
        # The stream goes on after the page that asked for it is reloaded, and its first event
        # comes only then; the new page opens a channel with the same id, which must not
        # receive it.
        self.cloud.script("POST", STREAM, {"status": 200, "headers": {"content-type": "text/event-stream"},
                                     "chunks": [{"data": "data: late\n\n", "delayMs": 3000}]})
        c = self.control
        # Ids well past what the interface itself uses, so that the new page can reach the same one.
        c.eval("main", "const i = window.__VESPERLY_INTERNALS__; while (i.__nextId() < 1000) {} return null;")
        c.eval("main", START_STREAM)
        c.wait_for(lambda: any(e["method"] == "POST" and e["path"] == STREAM for e in self.cloud.log()),
                   timeout=20, what="the stream request")
        old_id = c.eval("main", "return [...window.__VESPERLY_INTERNALS__.__channels.keys()].pop()")
        c.eval("main", "window.__reloading = true; location.reload(); return null;")
        c.wait_for(lambda: c.eval("main", "return !window.__reloading && !!(window.__VESPERLY__ && "
                                          "window.__VESPERLY__.core) && document.readyState === 'complete'"),
                   timeout=30, what="the reloaded page")
        aligned = c.eval("main", call_js("""
            window.__leak = [];
            for (;;) {
              const ch = new window.__VESPERLY__.core.Channel();
              if (ch.id > oldId) return false;
              if (ch.id === oldId) { ch.onmessage = (m) => window.__leak.push(m); return true; }
            }""", oldId=old_id))
        self.assertGreater(old_id, 1000)
        self.assertTrue(aligned, f"the new page has no channel {old_id} any more")
        # Past the late event and the end of the old stream.
        c.eval("main", "await new Promise((r) => setTimeout(r, 4500)); return null;", timeout=30)
        self.assertEqual(c.eval("main", "return window.__leak"), [])

    def test_a_page_stops_its_own_proxied_call_and_nobody_elses(self):
        c = self.control
        start = """
            window.__calls = window.__calls || {};
            window.__VESPERLY_INTERNALS__.invoke('desktop_api_request', args).then(
              (ok) => { window.__calls[args.requestId] = { ok }; },
              (e) => { window.__calls[args.requestId] = { err: String(e) }; });
            return null;"""
        def ask(request_id, path):
            return {"method": "POST", "path": path, "body": "{}", "requestId": request_id}
        def entry(path):
            return c.wait_for(lambda: next((e for e in self.cloud.log() if e["path"] == path), None),
                              timeout=20, what=f"{path} at the stand-in")

        self.cloud.script("POST", "/api/v3/ask", {"status": 200, "json": {"charged": True}, "hold": "paid"})
        c.eval("main", call_js(start, args=ask("it-1", "/api/v3/ask")))
        entry("/api/v3/ask")
        self.assertEqual(self.page("cancel_desktop_api_request", {"requestId": "it-2"}), {"ok": False})
        self.assertEqual(self.page("cancel_desktop_api_request", {"requestId": "it-1"}), {"ok": True})
        ended = c.wait_for(lambda: c.eval("main", "return (window.__calls || {})['it-1'] ?? null"),
                           timeout=20, what="the stopped call to end")
        self.assertEqual(ended, {"err": "REQUEST_CANCELLED"})
        # The cloud had not answered (its reply is still held) and saw the connection close.
        c.wait_for(lambda: entry("/api/v3/ask").get("clientClosed"), timeout=20, what="the stand-in to see the close")

        # A call of the page before a reload is out of the new page's reach, even by the same id.
        self.cloud.script("POST", "/api/v3/ask/later", {"status": 200, "json": {"ok": True}, "hold": "later"})
        c.eval("main", call_js(start, args=ask("it-3", "/api/v3/ask/later")))
        entry("/api/v3/ask/later")
        c.eval("main", "window.__reloading = true; location.reload(); return null;")
        c.wait_for(lambda: c.eval("main", "return !window.__reloading && !!(window.__VESPERLY__ && "
                                          "window.__VESPERLY__.core) && document.readyState === 'complete'"),
                   timeout=30, what="the reloaded page")
        self.assertEqual(self.page("cancel_desktop_api_request", {"requestId": "it-3"}), {"ok": False})
        self.cloud.request("POST", "/__control/release", {"name": "later"})
        self.assertFalse(entry("/api/v3/ask/later").get("clientClosed"), "the old page's call was stopped")


if __name__ == "__main__":
    unittest.main()
