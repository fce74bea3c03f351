"""The shelf in the real main window (WebKitGTK under Xvfb) with a stand-in library, talking to
the stand-in cloud through the desktop's own request proxy: the column comes from the address,
covers are drawn, a quick add sends the paste as given, and a batch start from the backlog bar
sends the exact items, their summed cost and a fresh key."""

import json
import re
import unittest
from pathlib import Path

from harness import RealWindowTest, signed_in

ROOT = Path(__file__).resolve().parents[2]
ME = {"user": {"id": "u-shelf", "serial": 12}, "mode": "invite", "quota": {"credits": 320},
      "hasExtensionDevice": True}
ITEMS = json.loads((ROOT / "web/tests/fixtures/shelf-items.json").read_text(encoding="utf-8"))
PENDING = [{"awemeId": str(7500000000000000000 + i), "cost": 10 if i % 2 == 0 else 20} for i in range(40)]
BACKLOG = {"readyCount": 15, "activeJobs": 0, "pendingConfirmCount": 40, "estimatedCost15": 220,
           "estimatedCost30": 450, "affordablePendingCount": 35, "estimatedCostAffordable": 520,
           "pendingItems": PENDING}
PASTE = "7.43 复制打开抖音，看看【晚点工程师的作品】 https://v.douyin.com/iRkq3nA/"

TYPE_AND_SUBMIT = """
const input = document.getElementById('shelf-quick-input');
const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
setValue.call(input, %s);
input.dispatchEvent(new Event('input', { bubbles: true }));
await new Promise((r) => setTimeout(r, 50));
[...document.querySelectorAll('.shelf-quick button')].find((b) => b.textContent === '收入书架').click();
return true;
"""


class ShelfInRealWindow(RealWindowTest):
    tmp_prefix = "vesperly-shelf-it-"

    @classmethod
    def script_cloud(cls):
        cls.cloud.answer({**signed_in(ME, {"total": len(ITEMS), "items": ITEMS}), "/api/v3/sync/backlog": BACKLOG})
        cls.cloud.script("POST", "/api/v3/capture/link", {"status": 200, "json": {
            "awemeId": "7412000000000009999", "pooled": True, "mediaType": "video", "collectionId": "cap-1"}})
        cls.cloud.script("POST", "/api/v3/sync/enrich-more", {"status": 200, "json": {
            "startedCount": 15, "estimatedCredits": 220, "activeJobs": 15, "remainingPending": 25, "credits": 100}})

    def requests(self, method, path):
        return [e for e in self.cloud.log() if e["method"] == method and e["path"].split("?")[0] == path]

    def test_shelf_with_a_library_quick_add_and_a_batch_start(self):
        self.app.wait_for_main_page()
        self.control.eval("main", "location.hash = '#/shelf?col=ai&qa=1'; return true;")
        # the AI column: the two AI notes, their covers drawn, the link input focused
        state = """
            return [location.hash, document.querySelectorAll('.shelf-card').length,
                    document.querySelectorAll('.shelf-card svg.cv').length,
                    (document.querySelector('.spine[data-col="ai"]') || { getAttribute: () => null }).getAttribute('aria-pressed'),
                    document.activeElement && document.activeElement.id];
        """
        expected = ["#/shelf?col=ai&qa=1", 2, 2, "true", "shelf-quick-input"]
        seen = []
        try:
            self.control.wait_for(lambda: seen.append(self.control.eval("main", state)) or seen[-1] == expected,
                                  what="the AI column with the focused link input")
        except AssertionError:
            self.assertEqual(seen[-1] if seen else None, expected)
            raise

        self.control.eval("main", TYPE_AND_SUBMIT % json.dumps("  " + PASTE + "  "))
        self.control.wait_for(lambda: "公共池已有 · 本次 0 积分秒开，已放入书架。" in self.control.eval(
            "main", "return (document.querySelector('.shelf-quick-msg') || {}).textContent || ''"),
            what="the pooled capture's message")
        [capture] = self.requests("POST", "/api/v3/capture/link")
        self.assertEqual(json.loads(capture["body"]), {"text": PASTE})
        self.assertEqual(self.requests("POST", "/api/v2/pipeline/single-link"), [])

        # the backlog bar's first batch, pressed inside the desktop
        self.control.wait_for(lambda: self.control.eval("main", """
            const b = [...document.querySelectorAll('.sbb button')].find((x) => x.textContent === '继续精读下一批 15 篇（约 220 积分）');
            if (!b) return false;
            b.click();
            return true;
        """), what="the batch button")
        self.control.wait_for(lambda: len(self.requests("POST", "/api/v3/sync/enrich-more")) == 1, what="the batch start")
        body = json.loads(self.requests("POST", "/api/v3/sync/enrich-more")[0]["body"])
        self.assertEqual(body["awemeIds"], [p["awemeId"] for p in PENDING[:15]])
        self.assertEqual(body["maxCredits"], 220)
        self.assertRegex(body["idempotencyKey"], re.compile(r"^desk_bar_[0-9a-z]+_[0-9a-z]{6}$"))


if __name__ == "__main__":
    unittest.main()
