"""The web interface in the real main window (WebKitGTK under Xvfb), served from the embedded
asset table under the security policy, talking to a stand-in cloud through the desktop's own
request proxy: it boots with no policy violation, every page module loads, the library is
loaded and indexed although WebKitGTK has no requestIdleCallback, and the theme survives a
restart."""

import json
import unittest

from harness import WATCH_POLICY, RealWindowTest, signed_in

ME = {"user": {"id": "u-real", "serial": 11}, "mode": "invite", "quota": {"credits": 5}}
ITEMS = [
    {"collection_id": f"c{i}", "aweme_id": f"730000000000{i}", "title": title, "status": "complete",
     "legacy_date": f"2025-06-0{i}"}
    for i, title in ((1, "宝宝睡前故事 #育儿"), (2, "露营装备清单"), (3, "用 Cursor 写前端"))
]

# WATCH_POLICY records every policy violation from the moment it runs. What loaded before
# (the entry module, the UI library, the runtime, the shell, store and fmt modules, the first
# page and the style sheet) is proven by the page having rendered with its styles.
STYLED = """
const body = getComputedStyle(document.body);
const theme = document.documentElement.dataset.theme;
const expected = theme === 'night' ? 'rgb(19, 20, 22)' : 'rgb(234, 234, 229)';
return body.backgroundColor === expected && getComputedStyle(document.querySelector('.topbar')).position === 'sticky';
"""


class WebInRealWindow(RealWindowTest):
    tmp_prefix = "vesperly-web-it-"

    @classmethod
    def script_cloud(cls):
        cls.cloud.answer(signed_in(ME, {"total": len(ITEMS), "items": ITEMS}))

    def go(self, route, heading, lands_on=None):
        """Opens a route and waits until the router has settled on `lands_on` (the route
        itself unless it redirects) with the page's heading shown."""
        final = "#" + (lands_on or route)
        self.control.eval("main", f"location.hash = {json.dumps('#' + route)}; return true;")
        probe = f"return [location.hash, (document.querySelector('h1.page-title') || {{}}).textContent || null];"
        return self.control.wait_for(lambda: self.control.eval("main", probe) == [final, heading],
                                     what=f"the heading {heading} at {final}")

    def test_boots_under_the_policy_loads_every_page_and_indexes_the_library(self):
        self.app.wait_for_main_page()
        self.control.eval("main", WATCH_POLICY)
        self.control.wait_for(lambda: self.control.eval("main", STYLED), what="the style sheet applied")
        # Signed in through the desktop's proxy: the library loads and gets its search index
        # from the idle fallback (WebKitGTK has no requestIdleCallback).
        self.control.wait_for(
            lambda: self.control.eval(
                "main", "const m = document.querySelector('main#main'); "
                        "return m ? [m.dataset.library, m.dataset.search] : null;") == ["ready", "ready"],
            what="a loaded and indexed library")
        paths = [e["path"] for e in self.cloud.log()]
        self.assertIn("/api/v3/auth/me", paths)
        self.assertIn("/api/v3/library?limit=2000", paths)

        for route, heading, lands_on in (
                ("/shelf", "书架", None), ("/ask", "追问", None), ("/read/7300000000001", "书架里没有找到这篇收藏", None),
                ("/sample", "今日刊 · 创刊样刊", None), ("/setup", "我的", "/me"), ("/nothing-here", "今日刊", "/issue"),
                ("/extension", "在本地浏览器里，把抖音收藏安静收进《今日刊》", None),
                ("/extension/connect", "连接浏览器同步伴侣", None),
                ("/welcome", "把吃灰的收藏夹，读成自己的精装纸刊。", None)):
            self.go(route, heading, lands_on)
        self.assertEqual(self.control.eval("main", "return location.hash"), "#/welcome")

        # the page modules above were loaded on first use, all under the listener
        self.assertEqual(self.control.eval("main", "return window.__policy.events"), [])

        # The policy is really in force: an inline script is refused (and reported).
        blocked = self.control.eval("main", """
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true;';
            document.body.appendChild(s);
            await new Promise((r) => setTimeout(r, 200));
            return { ran: window.__inlineRan === true, events: window.__policy.events };
        """)
        self.assertFalse(blocked["ran"])
        # WebKit names the effective directive ("script-src-elem"), falling back to script-src
        self.assertEqual(len(blocked["events"]), 1, blocked["events"])
        self.assertTrue(blocked["events"][0].startswith("script-src"), blocked["events"])

    def test_the_theme_survives_a_restart(self):
        self.app.wait_for_main_page()
        self.go("/issue", "今日刊")
        before = self.control.eval("main", "return document.documentElement.dataset.theme")
        after = "day" if before == "night" else "night"
        self.control.eval("main", "document.querySelector('[data-testid=theme-toggle]').click(); return true;")
        self.assertEqual(self.control.eval("main", "return document.documentElement.dataset.theme"), after)
        self.assertEqual(self.control.eval("main", "return localStorage.getItem('vy:theme')"), after)

        self.app.restart()
        self.control = self.app.control
        type(self).control = self.app.control
        self.app.wait_for_main_page()
        self.assertEqual(self.control.eval("main", "return document.documentElement.dataset.theme"), after)


if __name__ == "__main__":
    unittest.main()
