"""Hostile ingest_xhr_capture messages from a page of the login window (the stand-in platform
site in the real WebKitGTK window): malformed, oversized (just over the limit, and 64 MiB),
deeply nested and wrong-typed messages, raw bridge messages a page can forge, and a burst of
10,000 well-formed ones. Every refusal has its error text, nothing in the state or the files is
half-changed, the program keeps answering, and no well-formed message is lost."""

import json
import time
import unittest

from capture_site import LIST_PATH, LOGIN, RunAtLogin
from harness import READ_REPLY, call_js
ARG_ERROR = "invalid args `payload` for command `ingest_xhr_capture`: "
TOO_LARGE = "CAPTURE_PAYLOAD_TOO_LARGE"

# Calls the bridge as the page would; `args` is bound as a JSON value, never spliced as code.
INVOKE = """
try { return { ok: await window.__VESPERLY_INTERNALS__.invoke('ingest_xhr_capture', args) }; }
catch (e) { return { err: String(e) }; }
"""

# A raw bridge message: the text a page script can hand to the relay itself.
RAW = READ_REPLY + """
const id = 900000 + Math.floor(Math.random() * 100000);
const body = text.replace('"__ID__"', String(id));
return await new Promise((resolve) => {
  const timer = setTimeout(() => resolve({ none: true }), 5000);
  window.addEventListener('vesperly:reply', function on(e) {
    const r = readReply(e.detail);
    if (r.id !== id) return;
    window.removeEventListener('vesperly:reply', on);
    clearTimeout(timer);
    resolve(r.ok ? { ok: r.value } : { err: r.error });
  });
  window.dispatchEvent(new CustomEvent('vesperly:invoke', { detail: body }));
});
"""


def payload(kind="diag", path="/x", body="", status=200, **over):
    p = {"kind": kind, "transport": "fetch", "method": "GET", "path": path, "status": status,
         "bytes": len(body) if isinstance(body, str) else 0, "body": body}
    p.update(over)
    return p


def stable(snapshot):
    """The snapshot without what moves on its own (the clock)."""
    s = dict(snapshot)
    s.pop("next_schedule_display", None)
    return s


class HostileIngest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.capture_run = RunAtLogin("vesperly-hostile-certs-")
        cls.app = cls.capture_run.app

    @classmethod
    def tearDownClass(cls):
        cls.capture_run.stop()

    def page(self, args, timeout=120):
        return self.app.control.eval(LOGIN, call_js(INVOKE, args=args), timeout=timeout)

    def raw(self, text):
        return self.app.control.eval(LOGIN, call_js(RAW, text=text), timeout=30)

    def snapshot(self):
        return self.app.control.call("snapshot")

    def export_bytes(self):
        p = self.app.data_dir / "workspace" / "favorites-capture.json"
        return p.read_bytes() if p.exists() else None

    def assert_refused_without_change(self, args, expected_error=None, error_prefix=None):
        before, export = stable(self.snapshot()), self.export_bytes()
        r = self.page(args)
        self.assertIn("err", r, f"accepted: {str(args)[:200]}")
        if expected_error is not None:
            self.assertEqual(r["err"], expected_error)
        if error_prefix is not None:
            self.assertTrue(r["err"].startswith(error_prefix), r["err"][:300])
        self.assertEqual(stable(self.snapshot()), before, "a refused message changed the state")
        self.assertEqual(self.export_bytes(), export, "a refused message changed the export file")
        return r["err"]

    def test_malformed_and_wrong_typed_payloads(self):
        cases = [
            ({}, "missing required key"),
            ({"payload": "capture"}, "invalid type: string \"capture\", expected struct HookPayload"),
            ({"payload": 7}, "invalid type: integer `7`, expected struct HookPayload"),
            ({"payload": []}, None),
            ({"payload": {k: v for k, v in payload().items() if k != "body"}}, "missing field `body`"),
            ({"payload": payload(status="200")}, None),
            ({"payload": payload(status=-1)}, None),
            ({"payload": payload(status=65536)}, None),
            ({"payload": payload(bytes=-5)}, None),
            ({"payload": payload(body=5)}, None),
            ({"payload": payload(kind=None)}, None),
            ({"payload": payload(path=["/x"])}, None),
            ({"payload": payload(status=1.5)}, None),
        ]
        for args, detail in cases:
            with self.subTest(args=str(args)[:120]):
                err = self.assert_refused_without_change(args, error_prefix=ARG_ERROR)
                if detail is not None:
                    self.assertEqual(err, ARG_ERROR + detail)

    def test_oversized_messages(self):
        limit = 2 * 1024 * 1024
        self.assert_refused_without_change({"payload": payload("capture", LIST_PATH, "x" * (limit + 1))}, TOO_LARGE)
        self.assert_refused_without_change({"payload": payload("capture", "/" + "p" * 512)}, TOO_LARGE)
        # 64 MiB through the page's own bridge: refused, and the program still answers at once.
        big = self.app.control.eval(LOGIN, """
          const body = 'x'.repeat(64 * 1024 * 1024);
          try {
            await window.__VESPERLY_INTERNALS__.invoke('ingest_xhr_capture', { payload: {
              kind: 'capture', transport: 'fetch', method: 'GET', path: '/aweme/v1/web/aweme/listcollection/',
              status: 200, bytes: body.length, body } });
            return { ok: true };
          } catch (e) { return { err: String(e) }; }""", timeout=180)
        self.assertTrue(big.get("err"), big)
        self.assertEqual(self.app.control.call("ping"), "pong")
        # Exactly at the limit is no refusal (a body that is not a list page changes nothing).
        r = self.page({"payload": payload("capture", "/user/self", "x" * limit)})
        self.assertEqual(r, {"ok": None})

    def test_deeply_nested_messages(self):
        # Deeper than the reader's bound: the whole message is refused before any command runs.
        before = stable(self.snapshot())
        r = self.app.control.eval(LOGIN, call_js("""
          let deep = 0;
          for (let i = 0; i < 3000; i++) deep = [deep];
          try { return { ok: await window.__VESPERLY_INTERNALS__.invoke('ingest_xhr_capture', { payload, extra: deep }) }; }
          catch (e) { return { err: String(e) }; }""", payload=payload()), timeout=60)
        self.assertEqual(r, {"err": "malformed command message"})
        # A deeply nested body of a list page is no list page: nothing is taken from it.
        r = self.page({"payload": payload("capture", LIST_PATH, "[" * 200000 + "]" * 200000)})
        self.assertEqual(r, {"ok": None})
        after = stable(self.snapshot())
        for key in ("total_unique", "pages_captured", "risk_events", "stage"):
            self.assertEqual(after[key], before[key], key)

    def test_forged_bridge_messages(self):
        ok_call = json.dumps({"id": "__ID__", "cmd": "ingest_xhr_capture", "args": {"payload": payload()}})
        self.assertEqual(self.raw(ok_call), {"ok": "null"})
        cases = [
            # A repeated key is read differently by different readers: never accepted.
            '{"id":"__ID__","cmd":"ingest_xhr_capture","cmd":"get_capture_snapshot","args":{}}',
            '{"id":"__ID__","cmd":"ingest_xhr_capture","args":{"payload":{"kind":"diag","kind":"auth"}}}',
            '{"id":"__ID__","cmd":5}',
            '{"id":"__ID__","cmd":"ingest_xhr_capture","args":{"payload":' + json.dumps(payload()) + '}} ',
        ]
        for text in cases:
            with self.subTest(text=text[:80]):
                r = self.raw(text)
                self.assertNotIn("none", r, "a forged message went unanswered")
        self.assertEqual(self.raw(cases[0]), {"err": "malformed command message"})
        self.assertEqual(self.raw(cases[2]), {"err": "malformed command message"})
        # Commands of other windows stay refused from here, whatever the message says.
        r = self.raw('{"id":"__ID__","cmd":"get_capture_snapshot","args":{}}')
        self.assertEqual(r, {"err": "Command get_capture_snapshot not allowed by ACL"})

    def test_burst_of_well_formed_messages_loses_nothing(self):
        before = self.snapshot()["risk_events"]
        started = time.monotonic()
        result = self.app.control.eval(LOGIN, """
          const calls = [];
          for (let i = 0; i < 10000; i++) {
            calls.push(window.__VESPERLY_INTERNALS__.invoke('ingest_xhr_capture', { payload: {
              kind: 'risk', transport: 'fetch', method: 'GET', path: '/verify/' + i, status: 200, bytes: 0, body: '' } })
              .then((v) => v === null, () => false));
          }
          const done = await Promise.all(calls);
          return done.filter(Boolean).length;""", timeout=300)
        elapsed = time.monotonic() - started
        self.assertEqual(result, 10000, "some messages were not answered with null")
        self.assertEqual(self.snapshot()["risk_events"], before + 10000, "some messages were lost")
        self.assertEqual(self.app.control.call("ping"), "pong")
        print(f"\n10,000 hook messages answered in {elapsed:.1f} s")
        self.page({"payload": payload("risk_cleared")})


if __name__ == "__main__":
    unittest.main()
