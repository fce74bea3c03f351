"""The account page's synchronisation card in the real main window, driving the real program:
its Start runs a real synchronisation against the stand-in platform site and the card follows
the stages to the end, cancel during the QR login ends the run, the login-window button brings
the login window up, and the cloud's quote appears and its confirmation reaches the cloud."""

import json
import unittest

from capture_site import STALL, PlatformSite, generated
from harness import INVOKE_IN_PAGE, RealWindowTest, signed_in

LOGIN = "douyin-login"
BATCH = "/api/v3/sync/batch"
ENRICH = "/api/v3/sync/enrich-more"
ME = {"user": {"id": "u-me", "serial": 12}, "mode": "invite", "quota": {"credits": 80}, "hasDesktopDevice": True}
RUN_STAGES = ("checking_session", "waiting_login", "syncing_list")

# What the card shows: its main line and the labels of its visible buttons.
CARD = """
const card = document.querySelector('.me-sync');
if (!card) return null;
const title = card.querySelector('[data-testid="stage-title"]');
return {
  title: title ? title.textContent : null,
  buttons: [...card.querySelectorAll('button')].map((b) => b.textContent.trim()),
};
"""

# Presses the card's button with exactly this label; `label` is bound with call_js.
PRESS = """
const b = [...document.querySelectorAll('.me-sync button')].find((x) => x.textContent.trim() === label);
if (!b || b.disabled) return false;
b.click();
return true;
"""


class AccountPageInRealWindow(RealWindowTest):
    tmp_prefix = "vesperly-me-it-"

    @classmethod
    def prepare(cls):
        cls.site = PlatformSite(cls.certs)
        cls.addClassCleanup(cls.site.stop)

    @classmethod
    def program_options(cls):
        return {"platform_origin": cls.site.origin, "trust_cert": cls.certs["cert"]}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app.wait_for_main_page()

    # --- helpers ---------------------------------------------------------------------------

    def setUp(self):
        self.cloud.reset()
        self.site.reset()
        self.cloud.answer({**signed_in(ME), "/api/v3/auth/devices": {"devices": []}})
        self.reopen("/me")
        self.control.wait_for(lambda: (self.card() or {}).get("buttons"), timeout=30, what="the account page's card")

    def card(self):
        return self.control.eval("main", CARD)

    def press(self, label):
        self.assertTrue(self.js(PRESS, label=label), f"no enabled button {label}: {self.card()}")

    def snapshot(self):
        return self.control.call("snapshot")

    def login_window(self):
        return next((w for w in self.control.call("windows") if w["label"] == LOGIN), None)

    def wait_card(self, probe, what, timeout=30):
        try:
            return self.control.wait_for(lambda: probe(self.card() or {}), timeout=timeout, interval=0.2, what=what)
        except AssertionError as e:
            raise AssertionError(f"{e}\ncard: {self.card()}\nsnapshot stage: {self.snapshot()['stage']}") from None

    def pair(self):
        self.cloud.script("POST", "/api/v3/auth/pair-redeem",
                          {"status": 200, "json": {"ok": True, "sessionId": "sess-me", "clientType": "desktop",
                                                   "expiresAt": 1, "token": "me-token"}})
        r = self.js(INVOKE_IN_PAGE, cmd="pair_device_with_code", args={"code": "MEA123"})
        self.assertIn("ok", r, r)

    # --- scenarios (in this order: the first leaves the platform logged out) ---------------

    def test_1_cancel_during_the_qr_login_ends_the_run_and_the_login_button_shows_the_window(self):
        self.site.scenario([STALL] * 50)
        self.press("同步最近 30 条抖音收藏")
        self.control.wait_for(lambda: self.snapshot()["stage"] == "waiting_login", timeout=60, what="the QR stage")
        waiting = self.snapshot()["stage_title"]
        self.wait_card(lambda c: c.get("title") == waiting and "取消同步" in c["buttons"]
                       and "打开抖音确认窗" in c["buttons"], "cancel and the login window on the card")

        self.control.call("hide_window", window=LOGIN)
        self.control.wait_for(lambda: not (self.login_window() or {}).get("visible"), what="the login window hidden")
        self.press("打开抖音确认窗")
        self.control.wait_for(lambda: (self.login_window() or {}).get("visible") is True, what="the login window shown")

        self.press("取消同步")
        self.control.wait_for(lambda: self.snapshot()["stage"] not in RUN_STAGES, what="the run ended")
        ended = self.snapshot()
        self.assertEqual(ended["stage"], "idle")
        self.wait_card(lambda c: c.get("title") == ended["stage_title"] and "取消同步" not in c["buttons"]
                       and "打开抖音确认窗" not in c["buttons"], "the card after the cancel")
        self.control.wait_for(lambda: not (self.login_window() or {}).get("visible"), what="the login window gone")

    def test_2_start_runs_to_the_quote_and_its_confirmation_reaches_the_cloud(self):
        self.pair()
        quote = {"quoteId": "q-real", "freeReadyCount": 3, "pendingVideoIds": [f"70000000000000000{i}" for i in range(10, 16)],
                 "pendingVideoCount": 6, "estimatedMaxCredits": 60, "unsupportedLongCount": 0,
                 "unsupportedImageCount": 0, "credits": 40, "affordableCount": 4, "affordableCredits": 40}
        self.cloud.script("POST", BATCH, {"status": 200, "json": {"ok": True, "accepted": 30, "newlyRegisteredCount": 0,
                                                                  "poolHits": 3, "queued": 0, "quote": quote}})
        self.site.scenario([generated(0, 15, True), generated(15, 15, True)])

        self.press("同步最近 30 条抖音收藏")
        seen = []

        def follow():
            snap = self.snapshot()
            if snap["stage"] == "waiting_login" and (self.login_window() or {}).get("visible"):
                self.site.complete_login()
            shown = (self.card() or {}).get("title")
            # the card's line is the desktop's stage title whenever no start is under way
            if shown == snap["stage_title"] and (not seen or seen[-1] != snap["stage"]):
                seen.append(snap["stage"])
            return snap["stage"] == "awaiting_confirm" and shown == snap["stage_title"]

        try:
            self.control.wait_for(follow, timeout=150, interval=0.3, what="the card at the quote")
        except AssertionError as e:
            raise AssertionError(f"{e}\nseen: {seen}\nsnapshot: {self.snapshot()}\n{self.app.log()}") from None
        self.assertIn("syncing_list", seen)
        self.assertEqual(seen[-1], "awaiting_confirm")

        label = "先读能读的 4 篇（最多 40 积分）"
        self.wait_card(lambda c: label in c["buttons"] and "暂不精读（0 扣分）" in c["buttons"], "the quote box")
        self.cloud.script("POST", ENRICH, {"status": 200, "json": {"startedCount": 4, "estimatedCredits": 40}})
        self.press(label)
        self.wait_card(lambda c: label not in c["buttons"], "the quote box closed after the confirmation")

        sent = [e for e in self.cloud.log() if e["path"] == ENRICH]
        self.assertEqual(len(sent), 1)
        self.assertEqual(sent[0]["method"], "POST")
        self.assertEqual(json.loads(sent[0]["body"]), {"awemeIds": quote["pendingVideoIds"][:4], "maxCredits": 40,
                                                      "idempotencyKey": "desk_quote_q-real"})
        headers = {k.lower(): v for k, v in sent[0]["headers"]}
        self.assertEqual(headers["authorization"], "Bearer me-token")


if __name__ == "__main__":
    unittest.main()
