"""One synchronisation run for real: the test build, its hidden login window (WebKitGTK under
Xvfb) with the page hook, cookies and scroll paging, against the stand-in platform site over
HTTPS on 127.0.0.1. The waits of the run are the real ones."""

import json
import shutil
import tempfile
import unittest
from pathlib import Path

from capture_site import PlatformSite, generated
from harness import Program, make_certs

LOGIN = "douyin-login"
QR_LOG = "未检测到本机登录态，已打开独立扫码窗。"


class CaptureRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cert_dir = Path(tempfile.mkdtemp(prefix="vesperly-capture-certs-"))
        cls.certs = make_certs(cls.cert_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.cert_dir, ignore_errors=True)

    def setUp(self):
        self.site = PlatformSite(self.certs)
        self.addCleanup(self.site.stop)
        self.app = Program(platform_origin=self.site.origin, trust_cert=self.certs["cert"])
        self.app.start()
        self.addCleanup(self.app.stop)
        self.control = self.app.control

    # --- helpers -------------------------------------------------------------------------

    def snapshot(self):
        return self.control.call("snapshot")

    def wait_snapshot(self, pred, what, timeout=60.0):
        try:
            return self.control.wait_for(lambda: (lambda s: s if pred(s) else None)(self.snapshot()),
                                         timeout=timeout, what=what)
        except AssertionError as e:
            raise AssertionError(f"{e}\nsnapshot: {self.snapshot()}{self.log_fail()}") from None

    def login_window(self):
        for w in self.control.call("windows"):
            if w["label"] == LOGIN:
                return w
        return None

    def start_run(self, trigger=None):
        args = {} if trigger is None else {"trigger": trigger}
        self.assertIsNone(self.control.invoke("main", "start_auto_sync", args))

    def export(self):
        path = self.app.data_dir / "workspace" / "favorites-capture.json"
        return json.loads(path.read_text(encoding="utf-8"))

    def log_fail(self):
        return f"\n--- program log ---\n{self.app.log()}\n--- site log ---\n{self.site.log()}"

    def qr_login(self):
        """A run on a fresh profile: the QR window shows once, the site completes the login."""
        self.start_run()
        self.wait_snapshot(lambda s: s["stage"] == "waiting_login", "the QR stage")
        self.control.wait_for(lambda: (self.login_window() or {}).get("visible"), what="the shown QR window")
        self.site.complete_login()

    # --- scenarios -----------------------------------------------------------------------

    def test_qr_login_then_pages_by_scroll_until_thirty_items(self):
        self.site.scenario([generated(0, 20, True), generated(20, 20, True, kinds=["video", "pictures", "type68",
                                                                                       "playwm", "http", "bit_rate",
                                                                                       "many_urls", "bad_id"])])
        self.qr_login()
        # Once the login is seen the window goes back to its hidden state (and later closes).
        self.control.wait_for(lambda: not (self.login_window() or {}).get("visible"), what="the hidden window")
        snap = self.wait_snapshot(lambda s: s["total_unique"] >= 30, "30 items", timeout=90)
        # The complete list goes on to the cloud registration, which ends the run: with no
        # paired device here, in its error stage.
        done = self.wait_snapshot(lambda s: s["stage"] == "error", "the registration's ending")
        self.assertEqual(done["last_error"], "尚未登录晓笺账号，请先登录或输入 6 位设备短码")
        # The window was hidden after the login and is closed once the list is complete.
        self.control.wait_for(lambda: self.login_window() is None, what="the closed login window")
        logs = [line.split("] ", 1)[-1] for line in snap["recent_logs"]]
        self.assertEqual(logs.count(QR_LOG), 1)
        self.assertIn("已确认抖音登录态，自动隐藏窗口。", logs)
        # Two list pages, each loaded by the page itself after a scroll nudge.
        requests = self.site.list_requests()
        self.assertEqual(len(requests), 2, requests)
        self.assertIn("cursor=0", requests[0]["search"])
        self.assertIn("cursor=1700000000020", requests[1]["search"])

        exported = self.export()
        self.assertEqual(exported["total_unique"], 38)  # 40 served, 2 with bad ids
        self.assertEqual(exported["pages_captured"], 2)
        ids = [i["aweme_id"] for i in exported["items"]]
        self.assertEqual(ids[:3], ["7000000000000000000", "7000000000000000001", "7000000000000000002"])
        self.assertEqual(len(set(ids)), 38)
        text = (self.app.data_dir / "workspace" / "favorites-capture.json").read_text(encoding="utf-8")
        self.assertNotIn("https://", text)
        self.assertGreater(exported["multi_image_count"], 0)
        self.assertEqual(exported["endpoint_counts"].get("/aweme/v1/web/aweme/listcollection/"), 4)  # 2 templates + 2 pages

        # capture-updated carried the progress to the main window.
        payloads = [e["payload"] for e in self.control.events("main") if e["event"] == "capture-updated"]
        titles = [p["stage_title"] for p in payloads if isinstance(p, dict)]
        self.assertIn("请用手机抖音扫码，成功后自动收起", titles)
        self.assertIn("正在后台同步收藏（20 / 30）", titles)
        self.assertIn("正在后台同步收藏（38 / 30）", titles)

        # A restart with the stored login never shows the window, and the never-shown window
        # still pages by scroll nudges.
        self.site.scenario([generated(100, 20, True), generated(120, 20, True)])
        served_before = len(self.site.list_requests())
        self.app.restart()
        self.control = self.app.control
        self.start_run("tray_manual")
        seen_visible = []
        def done():
            w = self.login_window()
            if w and w["visible"]:
                seen_visible.append(w)
            s = self.snapshot()
            return s if s["total_unique"] >= 30 else None
        try:
            snap = self.control.wait_for(done, timeout=90, what="the second run's items")
        except AssertionError as e:
            raise AssertionError(f"{e}\nsnapshot: {self.snapshot()}{self.log_fail()}") from None
        self.assertEqual(seen_visible, [])
        logs = [line.split("] ", 1)[-1] for line in snap["recent_logs"]]
        self.assertNotIn(QR_LOG, logs)
        self.assertIn("开始同步任务（来源：tray_manual）。", logs)
        self.assertEqual(self.export()["total_unique"], 40)
        self.assertEqual(len(self.site.list_requests()) - served_before, 2)
        self.control.wait_for(lambda: self.login_window() is None, what="the closed login window")
        self.assertEqual(seen_visible, [])

    def webkit_processes(self):
        """The program's WebKit processes (web and network), as {pid: command name}."""
        return {pid: p.comm for pid, p in self.app.processes().items() if p.comm.startswith("WebKit")}

    def run_to_its_end(self, what):
        """Waits for the run's end (with no paired device, the registration's error) and for
        its login window to close."""
        self.wait_snapshot(lambda s: s["stage"] == "error", what, timeout=90)
        self.control.wait_for(lambda: self.login_window() is None, what="the closed login window")

    def back_to(self, at_rest):
        """Waits until the program's WebKit processes are those it had at rest."""
        now = {}
        def same():
            now.update(processes=self.webkit_processes())
            return now["processes"] == at_rest
        try:
            self.control.wait_for(same, timeout=10, what="the processes at rest")
        except AssertionError as e:
            raise AssertionError(f"{e}: {now['processes']}, at rest {at_rest}") from None

    def test_a_finished_run_leaves_no_process_of_its_login_window(self):
        self.app.wait_for_main_page()
        at_rest = self.webkit_processes()
        self.assertEqual(set(at_rest.values()), {"WebKitWebProces", "WebKitNetworkPr"}, at_rest)
        self.site.scenario([generated(0, 20, True), generated(20, 20, True)])
        self.qr_login()
        # The login window's page has a web process of its own, and its profile a network
        # process of its own.
        added = set(self.webkit_processes().items()) - set(at_rest.items())
        self.assertEqual({comm for _, comm in added}, {"WebKitWebProces", "WebKitNetworkPr"}, added)
        self.run_to_its_end("the first run's end")
        self.back_to(at_rest)

        # The next run in the same process starts them afresh, and finds the login the first
        # one stored without showing the window.
        self.site.scenario([generated(100, 20, True), generated(120, 20, True)])
        self.start_run()
        self.control.wait_for(lambda: set(self.webkit_processes()) - set(at_rest), what="the new run's processes")
        self.run_to_its_end("the second run's end")
        self.assertEqual(self.export()["total_unique"], 40)
        logs = [line.split("] ", 1)[-1] for line in self.snapshot()["recent_logs"]]
        self.assertEqual(logs.count(QR_LOG), 1)
        self.back_to(at_rest)

    def test_scheduled_run_without_login_ends_waiting(self):
        self.start_run("scheduled")
        snap = self.wait_snapshot(lambda s: s["stage"] == "waiting_login", "the expired stage")
        self.assertEqual(snap["stage_title"], "抖音连接已过期，等待重新扫码")
        self.assertEqual(snap["stage_subtitle"], "定时同步检测到登录已失效，请点击主界面「同步抖音收藏」重新扫码一次。")
        self.control.wait_for(lambda: self.login_window() is None, what="the closed login window")
        logs = [line.split("] ", 1)[-1] for line in self.snapshot()["recent_logs"]]
        self.assertNotIn(QR_LOG, logs)
        # The run is over: a new start is not refused.
        self.start_run()
        self.wait_snapshot(lambda s: s["stage"] == "waiting_login" and s["stage_title"] != snap["stage_title"],
                           "a new run's QR stage")

    def test_security_check_pauses_and_paging_goes_on_after_it(self):
        # A page that arrives while the check is shown is dropped, so there are pages to spare.
        self.site.scenario([generated(i * 10, 10, True) for i in range(6)])
        self.qr_login()
        self.wait_snapshot(lambda s: s["total_unique"] >= 10, "the first page")
        self.site.captcha(True)
        snap = self.wait_snapshot(lambda s: s["stage"] == "scenario_risk_paused", "the paused stage")
        self.assertEqual(snap["last_risk_reason"], "抖音弹出安全滑块，等待人工确认")
        self.assertEqual(snap["active_scenario"], "risk_paused")
        self.control.wait_for(lambda: (self.login_window() or {}).get("visible"), what="the shown check window")
        self.site.captcha(False)
        self.control.wait_for(lambda: self.login_window() is None or not self.login_window()["visible"],
                              what="the hidden window")
        snap = self.wait_snapshot(lambda s: s["total_unique"] >= 30, "paging after the check", timeout=90)
        self.assertIsNone(snap["active_scenario"])
        self.assertGreaterEqual(snap["risk_events"], 1)

    def test_empty_reply_pauses_and_the_next_served_page_resumes(self):
        # The page tries again by itself after the empty reply; no dialog ever shows, so no
        # "risk_cleared" comes: the page it serves next ends the pause.
        self.site.scenario([{"body": ""}, generated(0, 20, True), generated(20, 20, True)], scroll_check=True)
        self.qr_login()
        paused = self.wait_snapshot(lambda s: s["risk_events"] >= 1, "the pause")
        self.assertEqual(paused["last_risk_reason"], "EMPTY_RESPONSE_BODY")
        snap = self.wait_snapshot(lambda s: s["total_unique"] >= 30, "paging after the pause", timeout=90)
        self.assertIsNone(snap["active_scenario"])
        logs = [line.split("] ", 1)[-1] for line in snap["recent_logs"]]
        self.assertIn("验证已通过，窗口重新收起。", logs)
        done = self.wait_snapshot(lambda s: s["stage"] == "error", "the registration's ending")
        self.assertEqual(done["last_error"], "尚未登录晓笺账号，请先登录或输入 6 位设备短码")

    def test_a_scroll_nudge_the_page_misses_is_sent_again(self):
        self.site.scenario([generated(0, 20, True), generated(20, 20, True)], ignore_nudges=1)
        self.qr_login()
        self.wait_snapshot(lambda s: s["total_unique"] >= 30, "the page after a repeated nudge", timeout=90)
        done = self.wait_snapshot(lambda s: s["stage"] == "error", "the registration's ending")
        self.assertEqual(done["last_error"], "尚未登录晓笺账号，请先登录或输入 6 位设备短码")
        self.assertEqual(len(self.site.list_requests()), 2)

    def test_a_page_that_never_loads_more_ends_the_run_and_keeps_its_items(self):
        self.site.scenario([generated(0, 20, True), generated(20, 20, True)], ignore_nudges=1000)
        self.qr_login()
        snap = self.wait_snapshot(lambda s: s["stage"] == "error", "the ended run", timeout=120)
        self.assertEqual(snap["stage_title"], "抖音收藏页没有继续加载，本次同步已结束")
        self.assertEqual(snap["last_error"], "抖音收藏页多次翻页没有回应，已保留收到的 20 条收藏")
        self.assertEqual(snap["total_unique"], 20)
        self.assertEqual(self.export()["total_unique"], 20)
        self.assertEqual(len(self.site.list_requests()), 1)
        self.control.wait_for(lambda: self.login_window() is None, what="the closed login window")
        # The run is over: a new start is not refused.
        self.start_run()
        self.wait_snapshot(lambda s: s["stage"] != "error", "a new run")

    def test_cancel_then_a_new_run(self):
        self.site.scenario([generated(0, 5, True), generated(5, 5, True), generated(10, 5, True)])
        self.qr_login()
        self.wait_snapshot(lambda s: s["total_unique"] >= 5, "the first page")
        snap = self.control.invoke("main", "cancel_sync")
        self.assertEqual(snap["stage"], "idle")
        self.assertEqual(snap["stage_title"], "已取消本次同步")
        self.control.wait_for(lambda: self.login_window() is None, what="the closed login window")
        served = len(self.site.list_requests())
        self.site.scenario([generated(200, 30, False)])
        self.start_run()
        snap = self.wait_snapshot(lambda s: s["total_unique"] == 30, "the new run's items", timeout=60)
        self.assertTrue(all(i["aweme_id"] >= "7000000000000000200" for i in snap["recent_items"]))
        self.assertEqual(len(self.site.list_requests()), served + 1)

    def test_login_window_closed_by_hand_ends_the_run(self):
        self.start_run()
        self.wait_snapshot(lambda s: s["stage"] == "waiting_login", "the QR stage")
        self.control.call("close_window", window=LOGIN)
        snap = self.wait_snapshot(lambda s: s["stage"] == "error", "the ended run")
        self.assertEqual(snap["stage_title"], "抖音连接窗口已关闭，本次同步已结束")
        self.start_run()
        self.wait_snapshot(lambda s: s["stage"] == "waiting_login", "a new run")


if __name__ == "__main__":
    unittest.main()
