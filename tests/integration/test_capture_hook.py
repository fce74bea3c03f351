"""The page hook in a real page: the login window of the test build (WebKitGTK under Xvfb) on
the stand-in platform site. A recorder in the page reads the messages the hook hands to the
bridge; the program receives them too."""

import json
import time
import unittest

from capture_site import LIST_PATH, LOGIN, STALL, RunAtLogin
from harness import ROOT, ControlError
HOOK_SOURCE = (ROOT / "src" / "capture" / "page_hook.js").read_text(encoding="utf-8")

# Keeps every hook message of this page load in window.__sent (page world, like the hook).
RECORDER = """
window.__sent = [];
window.addEventListener('vesperly:invoke', (e) => {
  try {
    const call = JSON.parse(e.detail);
    if (call.cmd === 'ingest_xhr_capture') window.__sent.push(call.args.payload);
  } catch (_) {}
});
return true;
"""

def long_page(extra):
    body = {"status_code": 0, "aweme_list": [], "padding": "x" * 300}
    body.update(extra)
    return {"json": body}


class PageHookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.capture_run = RunAtLogin("vesperly-hook-certs-")
        cls.site, cls.app = cls.capture_run.site, cls.capture_run.app
        try:
            cls.capture_run.log_in()
        except BaseException:
            cls.capture_run.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.capture_run.stop()

    # --- helpers -------------------------------------------------------------------------

    def eval(self, script, timeout=None):
        return self.app.control.eval(LOGIN, script, timeout=timeout)

    def fresh_page(self, path="/"):
        """Loads `path` in the login window (a fresh hook) and starts the recorder."""
        target = self.site.origin + path
        # The old document is marked, so a load of the same address is not taken for done.
        self.eval(f"window.__oldDocument = true; location.href = {json.dumps(target)}; return true;")

        def loaded():
            try:
                return self.eval("return !window.__oldDocument && document.readyState === 'complete' && "
                                 f"location.href === {json.dumps(target)};")
            except ControlError:
                return False
        self.app.control.wait_for(loaded, what=f"{path} loaded")
        self.assertTrue(self.eval(RECORDER))

    def sent(self):
        return self.eval("return window.__sent;")

    def sent_after(self, count, settle=0.6, timeout=10.0):
        """Waits for at least `count` messages, then a little longer for any extra one."""
        self.app.control.wait_for(lambda: len(self.sent()) >= count, timeout=timeout, what=f"{count} hook messages")
        time.sleep(settle)
        return self.sent()

    def run_in_page(self, body):
        return self.eval(body, timeout=60)

    # --- tests ---------------------------------------------------------------------------

    def test_fetch_forms_and_the_template_message(self):
        self.site.scenario([long_page({"has_more": 1, "cursor": 9})] + [STALL] * 20)
        self.fresh_page()
        text = self.run_in_page(f"""
          const r = await fetch({json.dumps(LIST_PATH + "?cursor=0&count=20")}, {{method: 'post', body: 'a=1'}});
          return await r.text();""")
        msgs = [m for m in self.sent_after(3) if m["transport"] != "hook"]  # the ready message may come late
        kinds = [(m["kind"], m["transport"]) for m in msgs]
        self.assertEqual(kinds, [("diag", "template"), ("auth", "fetch"), ("capture", "fetch")], msgs)
        template, auth, capture = msgs[:3]
        self.assertEqual(template["body"], "TEMPLATE_CAPTURED query_has_cursor=true body_len=3")
        self.assertEqual(template["method"], "POST")
        self.assertEqual((template["path"], template["bytes"], template["status"]), (LIST_PATH, 3, 200))
        self.assertEqual((auth["method"], auth["status"], auth["bytes"], auth["body"]), ("AUTH", 200, 0, "LOGGED_IN"))
        self.assertEqual(capture["method"], "POST")
        self.assertEqual(capture["body"], text)  # the page's own read was not disturbed
        self.assertEqual(capture["bytes"], len(text))

        # A Request object carries its own method; an object without a text url is not observed.
        self.run_in_page(f"""
          await (await fetch(new Request({json.dumps(LIST_PATH)}))).text();
          await (await fetch(new URL({json.dumps(self.site.origin + LIST_PATH)}))).text();
          return true;""")
        msgs = [m for m in self.sent_after(5) if m["transport"] != "hook"][3:]
        self.assertEqual([(m["kind"], m["transport"], m["method"]) for m in msgs],
                         [("diag", "template", "GET"), ("capture", "fetch", "GET")], msgs)
        self.assertEqual(msgs[-1]["kind"], "capture")
        self.assertEqual(json.loads(msgs[-1]["body"]), STALL["json"])
        # The ready message of the "/" page load reached the program (only it carries that path).
        export = json.loads((self.app.data_dir / "workspace" / "favorites-capture.json").read_text(encoding="utf-8"))
        self.assertGreaterEqual(export["endpoint_counts"].get("/", 0), 1, export["endpoint_counts"])

    def test_xhr_response_types(self):
        cases = ["", "text", "json", "arraybuffer", "blob", "document"]
        self.site.scenario([long_page({"cursor": "汉字"})] * 10)
        self.fresh_page()
        bodies = self.run_in_page(f"""
          const out = {{}};
          for (const type of {json.dumps(cases)}) {{
            out[type] = await new Promise((resolve) => {{
              const x = new XMLHttpRequest();
              x.open('GET', {json.dumps(LIST_PATH + "?count=18")});
              x.responseType = type;
              x.onloadend = () => resolve(type === '' || type === 'text' ? x.responseText : null);
              x.send();
            }});
          }}
          return out;""")
        msgs = self.sent_after(len(cases) * 2 + 1)
        captures = [m for m in msgs if m["kind"] == "capture"]
        self.assertEqual(len(captures), len(cases), msgs)
        expected_text = bodies[""]
        for type_, m in zip(cases, captures):
            self.assertEqual(m["transport"], "xhr")
            self.assertEqual(m["status"], 200)
            if type_ in ("", "text", "arraybuffer"):
                self.assertEqual(m["body"], expected_text, type_)
            elif type_ == "json":
                self.assertEqual(json.loads(m["body"]), json.loads(expected_text))
            else:
                self.assertEqual(m["body"], "", type_)
            self.assertEqual(m["bytes"], len(m["body"]), type_)
        self.assertEqual(sum(1 for m in msgs if m["kind"] == "auth"), 1)

    def test_login_proof_rules(self):
        short = {"json": {"status_code": 0}}
        status8 = long_page({"status_code": 8})
        self.site.scenario([short, status8, long_page({})] + [long_page({})] * 5)
        self.fresh_page()
        for _ in range(2):
            self.run_in_page(f"await (await fetch({json.dumps(LIST_PATH)})).text(); return true;")
        msgs = self.sent_after(4)
        self.assertEqual([m["kind"] for m in msgs if m["kind"] in ("auth", "capture")], ["capture", "capture"], msgs)
        for _ in range(2):
            self.run_in_page(f"await (await fetch({json.dumps(LIST_PATH)})).text(); return true;")
        msgs = self.sent_after(8)
        self.assertEqual([m["kind"] for m in msgs if m["kind"] in ("auth", "capture")],
                         ["capture", "capture", "auth", "capture", "capture"], msgs)
        # An auth-proof path that is not a capture path proves the login without a capture.
        self.fresh_page()
        self.run_in_page("await (await fetch('/aweme/v1/web/user/profile/self')).text(); return true;")
        self.app.control.wait_for(lambda: [m for m in self.sent() if m["kind"] == "auth"], what="auth")
        time.sleep(0.6)
        msgs = [m for m in self.sent() if m["transport"] != "hook"]
        self.assertEqual([m["kind"] for m in msgs], ["auth"], msgs)
        self.assertEqual(msgs[-1]["path"], "/aweme/v1/web/user/profile/self")

    def test_install_guard_and_native_look(self):
        self.site.scenario([STALL] * 10)
        self.fresh_page()
        looks = self.run_in_page(f"""
          (0, eval)({json.dumps(HOOK_SOURCE)});
          await (await fetch({json.dumps(LIST_PATH)})).text();
          return [String(window.fetch), String(XMLHttpRequest.prototype.open), String(XMLHttpRequest.prototype.send)];""")
        self.assertEqual(looks, ["function fetch() { [native code] }", "function open() { [native code] }",
                                 "function send() { [native code] }"])
        msgs = self.sent_after(2)
        self.assertEqual(sum(1 for m in msgs if m["kind"] == "capture"), 1, msgs)
        self.assertEqual(sum(1 for m in msgs if m["transport"] == "template"), 1, msgs)

    def test_message_sizes(self):
        self.site.scenario([STALL] * 10)
        self.fresh_page()
        outcomes = self.run_in_page("""
          const send = (body, path) => window.__VESPERLY_INTERNALS__.invoke('ingest_xhr_capture', {payload: {
            kind: 'diag', transport: 'hook', method: 'INIT', path, status: 200, bytes: body.length, body}})
            .then((v) => ['ok', v], (e) => ['refused', String(e)]);
          return [
            await send('a'.repeat(2097152), '/p' + 'x'.repeat(510)),
            await send('a'.repeat(2097153), '/small'),
            await send('b', '/p' + 'x'.repeat(511)),
            await send('\u0001'.repeat(2097152), '/control-characters'),
            await send('c'.repeat(64 * 1024 * 1024), '/huge'),
          ];""", )
        self.assertEqual(outcomes, [["ok", None], ["refused", "CAPTURE_PAYLOAD_TOO_LARGE"],
                                    ["refused", "CAPTURE_PAYLOAD_TOO_LARGE"], ["ok", None],
                                    ["refused", "CAPTURE_PAYLOAD_TOO_LARGE"]])

    def test_scroll_nudge_and_mark_done(self):
        self.site.scenario([STALL] * 10)
        self.fresh_page("/user/self?from_tab_name=main&showTab=favorite_collection")
        result = self.run_in_page("""
          const list = document.getElementById('list');
          const items = document.getElementById('items');
          for (let i = 0; i < 30; i++) { const d = document.createElement('div'); d.className = 'item'; items.appendChild(d); }
          list.scrollTop = 0;
          window.__vesperlyFetchNextCursor('ignored', 18);
          const first = list.scrollTop;
          const bottom = list.scrollHeight - list.clientHeight;
          // found at its end, the list steps back a screen; the nudge after that goes to the end
          window.__vesperlyFetchNextCursor('ignored', 18);
          const back = list.scrollTop;
          window.__vesperlyFetchNextCursor('ignored', 18);
          const again = list.scrollTop;
          list.scrollTop = 0;
          window.__vesperlyMarkDone();
          window.__vesperlyNudgeHiddenScroll();
          window.__vesperlyFetchNextCursor('0', 20);
          return {first, bottom, back, again, height: list.clientHeight, after: list.scrollTop};""")
        self.assertGreater(result["bottom"], 200)
        self.assertEqual(result["first"], result["bottom"])
        self.assertEqual(result["back"], result["bottom"] - result["height"])
        self.assertEqual(result["again"], result["bottom"])
        self.assertEqual(result["after"], 0)

    def test_security_check_watch(self):
        self.site.scenario([STALL] * 10)
        self.fresh_page()
        # Shown and gone between two polls: nothing.
        self.run_in_page("""
          const d = document.createElement('div'); d.id = 'captcha_container';
          d.style.cssText = 'width:300px;height:100px'; document.body.appendChild(d);
          await new Promise((r) => setTimeout(r, 100)); d.remove(); return true;""")
        time.sleep(4.5)
        self.assertEqual([m for m in self.sent() if m["kind"].startswith("risk")], [])
        # Too narrow to count: nothing either.
        self.run_in_page("""
          const d = document.createElement('iframe'); d.src = 'about:blank#captcha'; d.setAttribute('src', '/captcha-frame');
          d.style.cssText = 'width:30px;height:30px'; d.id = 'narrow'; document.body.appendChild(d); return true;""")
        time.sleep(2.5)
        self.assertEqual([m for m in self.sent() if m["kind"].startswith("risk")], [])
        self.run_in_page("document.getElementById('narrow').remove(); const d = document.createElement('div');"
                         "d.className = 'captcha_verify_container'; d.style.cssText = 'width:200px;height:50px';"
                         "d.id = 'wide'; document.body.appendChild(d); return true;")
        self.app.control.wait_for(lambda: [m for m in self.sent() if m["kind"] == "risk"], timeout=6, what="risk")
        time.sleep(2.5)
        risks = [m for m in self.sent() if m["kind"].startswith("risk")]
        self.assertEqual([(m["kind"], m["status"], m["body"], m["path"]) for m in risks],
                         [("risk", 429, "CAPTCHA_OR_VERIFY_MODAL_DETECTED", "/")])
        self.run_in_page("document.getElementById('wide').remove(); return true;")
        self.app.control.wait_for(lambda: [m for m in self.sent() if m["kind"] == "risk_cleared"], timeout=6,
                                  what="risk_cleared")
        risks = [m for m in self.sent() if m["kind"].startswith("risk")]
        self.assertEqual([m["kind"] for m in risks], ["risk", "risk_cleared"])
        self.assertEqual((risks[1]["status"], risks[1]["body"]), (200, "CAPTCHA_CLEARED"))


if __name__ == "__main__":
    unittest.main()
