"""The signed-in home in the real main window (WebKitGTK under Xvfb): the daily issue composed
from a stand-in library that reaches the page through the desktop's request proxy, the
desktop's sync pill, and the search palette opening a note in the reader."""

import json
import unittest
from pathlib import Path

from harness import WATCH_POLICY, RealWindowTest, signed_in

ME = {"user": {"id": "u-home", "serial": 12}, "mode": "invite", "quota": {"credits": 12480}}
FIXTURE = Path(__file__).resolve().parents[2] / "web/tests/fixtures/home-library.json"


class HomeInRealWindow(RealWindowTest):
    tmp_prefix = "vesperly-home-it-"

    @classmethod
    def script_cloud(cls):
        # Only finished notes: one still being processed would turn the pill into its busy text.
        items = [i for i in json.loads(FIXTURE.read_text(encoding="utf-8"))["items"] if i["status"] == "complete"]
        cls.library = {"total": len(items), "items": items}
        cls.titles = {item["title"] for item in cls.library["items"]}
        cls.cloud.answer({**signed_in(ME, cls.library), "/api/v3/sync/backlog": {"readyCount": 0, "activeJobs": 0},
                          "/api/v3/douyin-qr/status": {"status": "idle"}})

    def test_the_issue_is_composed_from_the_library_and_the_palette_opens_a_note(self):
        self.app.wait_for_main_page()
        self.js(WATCH_POLICY)
        self.js("location.hash = '#/issue'; return true;")
        lead = self.control.wait_for(
            lambda: self.js("const t = document.getElementById('iss-lead-title'); return t ? t.textContent : null;"),
            what="the front page's lead")
        # The lead is one of the library's notes (titles lose their hashtags, the fixture has none).
        self.assertIn(lead, self.titles)
        self.assertEqual(self.js("return document.querySelector('h1.page-title').textContent"), "今日刊")
        self.assertEqual(
            self.js("return document.querySelector('.iss-mast-top').children[2].textContent"),
            f"{len(self.library['items'])} 篇藏书")
        # the picks are drawn once the lead is painted
        picks = self.control.wait_for(
            lambda: self.js("const p = [...document.querySelectorAll('.iss-pick-title')].map((e) => e.textContent);"
                            " return p.length ? p : null;"),
            what="the issue's picks")
        self.assertEqual(len(picks), 3)
        self.assertTrue(set(picks) <= self.titles, picks)
        # Inside the desktop, with notes and no bell preference stored.
        self.assertEqual(self.js("return document.querySelector('.sync-pill').title"), "桌面端在线 · 晓笺 23:00")
        paths = [e["path"] for e in self.cloud.log()]
        self.assertIn("/api/v3/library?limit=2000", paths)

        # The palette: opened by the window event, its first row is the newest note.
        self.js("window.dispatchEvent(new Event('vy:open-cmdk')); return true;")
        first = self.control.wait_for(
            lambda: self.js("const r = document.getElementById('cmdk-row-0'); "
                               "return r ? r.querySelector('.cmdk-title').textContent : null;"),
            what="the palette's first row")
        self.assertIn(first, self.titles)
        self.js("document.getElementById('cmdk-row-0').click(); return true;")
        self.control.wait_for(lambda: self.js("return location.hash").startswith("#/read/"),
                              what="the reader route")
        self.assertEqual(self.js("return document.getElementById('cmdk-row-0')"), None)
        self.assertEqual(self.js("return window.__policy.events"), [])


if __name__ == "__main__":
    unittest.main()
