"""The signed-in home in the real main window (WebKitGTK under Xvfb): the daily issue composed
from a stand-in library that reaches the page through the desktop's request proxy, the
desktop's sync pill, and the search palette opening a note in the reader."""

import json
import tempfile
import unittest
from pathlib import Path

from harness import CloudStandIn, Program, make_certs

ME = {"user": {"id": "u-home", "serial": 12}, "mode": "invite", "quota": {"credits": 12480}}
FIXTURE = Path(__file__).resolve().parents[2] / "web/tests/fixtures/home-library.json"

WATCH_POLICY = """
window.__policy = { events: [] };
document.addEventListener('securitypolicyviolation', (e) => window.__policy.events.push(e.violatedDirective));
return true;
"""


class HomeInRealWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Only finished notes: one still being processed would turn the pill into its busy text.
        items = [i for i in json.loads(FIXTURE.read_text(encoding="utf-8"))["items"] if i["status"] == "complete"]
        cls.library = {"total": len(items), "items": items}
        cls.titles = {item["title"] for item in cls.library["items"]}
        cls.tmp = tempfile.TemporaryDirectory(prefix="vesperly-home-it-")
        cls.certs = make_certs(Path(cls.tmp.name) / "certs")
        cls.cloud = CloudStandIn(cls.certs, "--port", "0")
        cls.cloud.script("GET", "/api/v3/auth/me", {"status": 200, "json": ME}, sticky=True)
        cls.cloud.script("GET", "/api/v3/library", {"status": 200, "json": cls.library}, sticky=True)
        cls.cloud.script("GET", "/api/v3/issues/today", {"status": 200, "json": {"ok": True, "issue": None}},
                         sticky=True)
        cls.cloud.script("GET", "/api/v3/sync/backlog", {"status": 200, "json": {"readyCount": 0, "activeJobs": 0}},
                         sticky=True)
        cls.cloud.script("GET", "/api/v3/douyin-qr/status", {"status": 200, "json": {"status": "idle"}}, sticky=True)
        cls.root = Path(cls.tmp.name) / "run"
        cls.app = Program(root=cls.root, keep_root=True, cloud_base_url=cls.cloud.base,
                          ca_file=cls.certs["ca"]).start()
        cls.control = cls.app.control

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.cloud.stop()
        cls.tmp.cleanup()

    def probe(self, script):
        return self.control.eval("main", script)

    def test_the_issue_is_composed_from_the_library_and_the_palette_opens_a_note(self):
        self.app.wait_for_main_page()
        self.probe(WATCH_POLICY)
        self.probe("location.hash = '#/issue'; return true;")
        lead = self.control.wait_for(
            lambda: self.probe("const t = document.getElementById('iss-lead-title'); return t ? t.textContent : null;"),
            what="the front page's lead")
        # The lead is one of the library's notes (titles lose their hashtags, the fixture has none).
        self.assertIn(lead, self.titles)
        self.assertEqual(self.probe("return document.querySelector('h1.page-title').textContent"), "今日刊")
        self.assertEqual(
            self.probe("return document.querySelector('.iss-mast-top').children[2].textContent"),
            f"{len(self.library['items'])} 篇藏书")
        picks = self.probe("return [...document.querySelectorAll('.iss-pick-title')].map((e) => e.textContent)")
        self.assertEqual(len(picks), 3)
        self.assertTrue(set(picks) <= self.titles, picks)
        # Inside the desktop, with notes and no bell preference stored.
        self.assertEqual(self.probe("return document.querySelector('.sync-pill').title"), "桌面端在线 · 晓笺 23:00")
        paths = [e["path"] for e in self.cloud.log()]
        self.assertIn("/api/v3/library?limit=2000", paths)

        # The palette: opened by the window event, its first row is the newest note.
        self.probe("window.dispatchEvent(new Event('vy:open-cmdk')); return true;")
        first = self.control.wait_for(
            lambda: self.probe("const r = document.getElementById('cmdk-row-0'); "
                               "return r ? r.querySelector('.cmdk-title').textContent : null;"),
            what="the palette's first row")
        self.assertIn(first, self.titles)
        self.probe("document.getElementById('cmdk-row-0').click(); return true;")
        self.control.wait_for(lambda: self.probe("return location.hash").startswith("#/read/"),
                              what="the reader route")
        self.assertEqual(self.probe("return document.getElementById('cmdk-row-0')"), None)
        self.assertEqual(self.probe("return window.__policy.events"), [])


if __name__ == "__main__":
    unittest.main()
