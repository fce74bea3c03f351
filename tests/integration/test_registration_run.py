"""One whole synchronisation run from the first click to the cloud: the real program, its
hidden login window against the stand-in platform site, the device token paired into the real
keyring, and the batch registration over real HTTPS against the stand-in cloud."""

import json
import shutil
import tempfile
import unittest
from pathlib import Path

from capture_site import PlatformSite, generated
from harness import INVOKE_IN_PAGE, CloudStandIn, Program, call_js, make_certs

BATCH = "/api/v3/sync/batch"
PAIR = "/api/v3/auth/pair-redeem"
LOGIN = "douyin-login"


def batch_reply(newly, hits, quote=None):
    return {"status": 200, "json": {"ok": True, "accepted": 30, "newlyRegisteredCount": newly, "poolHits": hits,
                                    "queued": 1, "quote": quote}}


class RegistrationRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="vesperly-registration-it-"))
        cls.certs = make_certs(cls.tmp / "certs")
        cls.site = PlatformSite(cls.certs)
        cls.cloud = CloudStandIn(cls.certs)
        cls.app = Program(platform_origin=cls.site.origin, trust_cert=cls.certs["cert"], cloud_base_url=cls.cloud.base,
                          ca_file=cls.certs["ca"], env={"VESPERLY_KEYRING_PASSWORD": "registration-it"}).start()
        cls.control = cls.app.control
        cls.control.wait_for(lambda: cls.control.eval("main", "return !!window.__VESPERLY_INTERNALS__"),
                             timeout=30, what="the page interface in main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.cloud.stop()
        cls.site.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- helpers ---------------------------------------------------------------------------

    def batches(self):
        return [e for e in self.cloud.log() if e["path"] == BATCH]

    def page(self, command, args=None):
        return self.control.eval("main", call_js(INVOKE_IN_PAGE, cmd=command, args=args or {}))

    def snapshot(self):
        return self.control.call("snapshot")

    def login_window(self):
        return next((w for w in self.control.call("windows") if w["label"] == LOGIN), None)

    def run_until_end(self, timeout=120):
        """Starts a manual run (logging in through the QR window the first time) and waits
        for its last stage."""
        self.assertEqual(self.page("start_auto_sync", {"trigger": "manual"}), {"ok": None})
        ended = ("completed", "awaiting_confirm", "error")
        def state():
            s = self.snapshot()
            if s["stage"] == "waiting_login" and (self.login_window() or {}).get("visible"):
                self.site.complete_login()
            return s if s["stage"] in ended and not s["stage"] == "waiting_login" else None
        try:
            return self.control.wait_for(state, timeout=timeout, interval=0.5, what="the end of the run")
        except AssertionError as e:
            raise AssertionError(f"{e}\nsnapshot: {self.snapshot()}\n--- program log ---\n{self.app.log()}") from None

    def pair(self):
        self.cloud.script("POST", PAIR, {"status": 200, "json": {"ok": True, "sessionId": "sess-reg", "clientType": "desktop",
                                                           "expiresAt": 1, "token": "reg-token"}})
        r = self.page("pair_device_with_code", {"code": "REG123"})
        self.assertIn("ok", r, r)

    def setUp(self):
        self.cloud.reset()
        # Two list pages of 15: the run holds 30 items after the second and stops paging.
        self.site.scenario([generated(0, 15, True), generated(15, 15, True)])

    # --- scenarios -------------------------------------------------------------------------

    def test_1_manual_run_registers_thirty_items_in_one_batch(self):
        self.pair()
        self.cloud.script("POST", BATCH, batch_reply(27, 3))
        snap = self.run_until_end()
        self.assertEqual(snap["stage"], "completed", snap)
        self.assertEqual(snap["stage_title"], "同步完成 · 本次新登记 27 篇")
        self.assertEqual(snap["total_unique"], 30)
        self.assertFalse(snap["last_error"])

        sent = self.batches()
        self.assertEqual(len(sent), 1)
        headers = {k.lower(): v for k, v in sent[0]["headers"]}
        self.assertEqual(headers["authorization"], "Bearer reg-token")
        self.assertEqual(headers["x-vesperly-device"], "Windows-Vesperly-Desktop")
        body = json.loads(sent[0]["body"])
        self.assertEqual(body["poolType"], "realtime")
        ids = [i["awemeId"] for i in body["items"]]
        exported = json.loads((self.app.data_dir / "workspace" / "favorites-capture.json").read_text("utf-8"))
        self.assertEqual(ids, [i["aweme_id"] for i in exported["items"]], "capture order")
        self.assertEqual(len(ids), 30)

        config = json.loads((self.app.data_dir / "desktop-config.json").read_text("utf-8"))
        self.assertTrue(config["last_sync_display"])
        self.assertEqual(config["last_new_count"], 27)
        self.assertEqual(config["last_free_hit_count"], 3)

    def test_2_a_quote_waits_for_confirmation(self):
        quote = {"quoteId": "q-1", "freeReadyCount": 4, "pendingVideoIds": ["7000000000000000001"],
                 "pendingVideoCount": 1, "estimatedMaxCredits": 12, "unsupportedLongCount": 0,
                 "unsupportedImageCount": 0, "credits": 80, "affordableCount": 1, "affordableCredits": 12}
        self.cloud.script("POST", BATCH, batch_reply(0, 4, quote))
        snap = self.run_until_end()
        self.assertEqual(snap["stage"], "awaiting_confirm", snap)
        self.assertEqual(snap["stage_title"], "免费就绪 4 篇 · 待确认 1 篇（最多 12 积分）")
        self.assertEqual(snap["pending_quote"], quote)

    def test_3_without_a_paired_device_the_run_ends_in_error(self):
        self.assertIn("ok", self.page("disconnect_device"))
        snap = self.run_until_end()
        self.assertEqual(snap["stage"], "error", snap)
        self.assertEqual(snap["last_error"], "尚未登录晓笺账号，请先登录或输入 6 位设备短码")
        self.assertEqual(self.batches(), [])


if __name__ == "__main__":
    unittest.main()
