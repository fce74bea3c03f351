"""The scheduler, the morning bell and the daily issue in the real program.

The program runs with the stand-in cloud over HTTPS, a paired device in its throwaway keyring,
and a stand-in notification service that its session bus starts on demand (the notifier test
program in its serving mode, recording every notification it receives). The program's clock
is moved with the control socket's `clock` operation; the scheduler ticks every 30 s, so each
step waits for at most about one tick.
"""

import datetime
import json
import os
import tempfile
import time
import unittest
from pathlib import Path

from harness import BUILD_DIR, CloudStandIn, Program, make_certs

ISSUE = "/api/v3/issues/today"
PAIR = "/api/v3/auth/pair-redeem"
SHANGHAI = datetime.timezone(datetime.timedelta(hours=8))
TICK_WAIT = 75.0  # two scheduler periods and some slack on a busy machine


def clock_offset_to(target):
    """The offset that makes the program's clock read `target` now."""
    return int(round(target.timestamp() - time.time()))


class ScheduleAndBell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vesperly-schedule-it-")
        tmp = Path(cls.tmp.name)
        cls.certs = make_certs(tmp / "certs")
        cls.cloud = CloudStandIn(cls.certs)

        root = tmp / "run"
        # The session bus looks for services under $XDG_DATA_HOME/dbus-1/services.
        services = root / "xdg-data" / "dbus-1" / "services"
        services.mkdir(parents=True)
        cls.notifications = tmp / "notifications.jsonl"
        (services / "org.freedesktop.Notifications.service").write_text(
            "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
            f"Exec={BUILD_DIR / 'platform_notifier'} --serve {cls.notifications}\n")
        # A stand-in xdg-open first on PATH: records its arguments, one file per start.
        cls.opened = tmp / "opened"
        cls.opened.mkdir()
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        xdg_open = bin_dir / "xdg-open"
        xdg_open.write_text('#!/bin/sh\nf="$XDG_OPEN_RECORD_DIR/$$"\n'
                            'printf \'%s\\0\' "$@" > "$f.tmp" && mv "$f.tmp" "$f"\n')
        xdg_open.chmod(0o755)

        cls.app = Program(root=root, keep_root=True, cloud_base_url=cls.cloud.base, ca_file=cls.certs["ca"],
                          env={"PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                               "XDG_OPEN_RECORD_DIR": str(cls.opened)}).start()
        cls.control = cls.app.control
        cls.control.wait_for(lambda: cls.control.eval("main", "return !!(window.__VESPERLY__ && window.__VESPERLY__.core)"),
                             timeout=30, what="the page interface in main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.cloud.stop()
        cls.tmp.cleanup()

    # --- helpers ---------------------------------------------------------------------------

    def issue_requests(self):
        return [e for e in self.cloud.log() if e["method"] == "GET" and e["path"] == ISSUE]

    def received(self, id_prefix="vesperly-issue-"):
        if not self.notifications.exists():
            return []
        lines = [json.loads(line) for line in self.notifications.read_text().splitlines() if line.strip()]
        return [n for n in lines if n["hints"].get("x-vesperly-id", "").startswith(id_prefix)]

    def config_file(self):
        return json.loads((self.app.data_dir / "desktop-config.json").read_text())

    def logs(self):
        return [line.split("] ", 1)[1] for line in self.control.call("snapshot")["recent_logs"]]

    def pair(self):
        if self.control.call("snapshot")["device_token_stored"]:
            return
        self.cloud.script("POST", PAIR, {"status": 200, "json": {"ok": True, "sessionId": "sess-bell", "clientType": "desktop",
                                                           "expiresAt": 1, "token": "bell-token-1"}})
        self.control.invoke("main", "pair_device_with_code", {"code": "BELL42"}, timeout=60)
        self.assertTrue(self.control.call("snapshot")["device_token_stored"])

    # --- tests -----------------------------------------------------------------------------

    def test_bell_announces_the_issue_once_and_a_slot_starts_a_scheduled_run(self):
        self.pair()
        day = datetime.datetime.now(SHANGHAI).date()
        date = day.isoformat()
        self.cloud.script("GET", ISSUE, {"status": 200, "json": {"issue": {
            "issueDate": date, "issueNumber": 7, "headline": "雨夜读书", "newCount": 4, "freeHitCount": 1}}},
            sticky=True)

        # Into the bell window (08:00 to 10:00 in the default zone, UTC+8).
        bell = datetime.datetime.combine(day, datetime.time(8, 1), SHANGHAI)
        self.control.call("clock", offset_seconds=clock_offset_to(bell))
        got = self.control.wait_for(self.received, timeout=TICK_WAIT, interval=0.5, what="the bell's notification")
        self.assertEqual(len(got), 1, got)
        n = got[0]
        self.assertEqual(n["app_name"], "Vesperly Desktop")
        self.assertEqual(n["hints"]["x-vesperly-id"], f"vesperly-issue-{date}")
        self.assertEqual(n["summary"], "晓笺第 7 期已出刊")
        self.assertEqual(n["body"], "新收 4 篇 · 免单 1 篇\n雨夜读书（新收 4 篇）")

        # The fetch: the device's bearer, no device header.
        requests = self.issue_requests()
        self.assertEqual(len(requests), 1, requests)
        self.assertEqual(self.cloud.header(requests[0], "authorization"), "Bearer bell-token-1")
        self.assertEqual(self.cloud.header(requests[0], "x-vesperly-client"), "desktop")
        self.assertIsNone(self.cloud.header(requests[0], "x-vesperly-device"))

        # Recorded, saved and published.
        saved = self.control.wait_for(
            lambda: (lambda c: c if c["latest_daily_issue"] else None)(self.config_file()),
            timeout=10, what="the issue in desktop-config.json")
        self.assertEqual(saved["latest_daily_issue"]["issue_date"], date)
        self.assertEqual(saved["latest_daily_issue"]["web_url"], self.cloud.base + "/issue")
        self.assertEqual(list(saved["dedupe"]["notified_issues"]), [date])
        self.assertTrue(saved["dedupe"]["notified_issues"][date].endswith("+00:00"))
        snap = self.control.call("snapshot")
        self.assertEqual(snap["notified_issue_count"], 1)
        self.assertEqual(snap["last_notification_note"], "已推送「晓笺第 7 期已出刊」（libnotify）")
        updates = [e for e in self.control.events("main") if e["event"] == "capture-updated"]
        self.assertTrue(updates)

        # A slot a minute ago: the next tick starts a scheduled run. The same tick's bell check
        # finds today's date announced, although the 300 s since the fetch have passed.
        config = dict(snap["schedule"], primary_time="08:06")
        self.control.invoke("main", "update_schedule_config", {"config": config})
        slot = datetime.datetime.combine(day, datetime.time(8, 7), SHANGHAI)
        self.control.call("clock", offset_seconds=clock_offset_to(slot))
        self.control.wait_for(lambda: f"定时时钟触发：夜间主同步（{date}）" in self.logs(), timeout=TICK_WAIT,
                              interval=0.5, what="the slot's trigger line")
        self.control.wait_for(lambda: "开始同步任务（来源：scheduled）。" in self.logs(), timeout=20,
                              what="the run started with the trigger scheduled")
        self.assertEqual(len(self.issue_requests()), 1)
        self.assertEqual(len(self.received()), 1)

    def test_morning_test_notification_goes_through_libnotify(self):
        # Called by the page, whose answer keeps the record's key order.
        text = self.control.eval(
            "main", "return JSON.stringify(await window.__VESPERLY_INTERNALS__.invoke('test_morning_notification'))",
            timeout=60)
        result = json.loads(text)
        self.assertEqual(list(result), ["channel", "title", "body"])
        self.assertEqual(result["channel"], "libnotify")
        got = self.control.wait_for(lambda: self.received("vesperly-test-"), timeout=10, what="the test notification")
        self.assertEqual(len(got), 1, got)
        self.assertEqual(got[0]["summary"], result["title"])
        self.assertTrue(got[0]["body"].endswith("\n" + result["body"]), got[0])
        # The id carries the program's clock in milliseconds (it may have been moved by now).
        millis = int(got[0]["hints"]["x-vesperly-id"][len("vesperly-test-"):])
        self.assertGreater(millis, 0)
        snap = self.control.call("snapshot")
        self.assertEqual(snap["last_notification_note"], f"已试弹晨报通知「{result['title']}」（不影响今日真实去重记录）")
        self.assertIn("已触发晨报测试通知（通道：libnotify）。", self.logs())

    def test_open_daily_issue_sends_the_event_and_starts_the_browser(self):
        before = max([e["seq"] for e in self.control.events("main")] or [0])
        payload = json.loads(self.control.eval(
            "main", "return JSON.stringify(await window.__VESPERLY_INTERNALS__.invoke("
                    "'open_daily_issue_url', {openExternal: true}))"))
        self.assertEqual(list(payload), ["issue_date", "web_url"])
        self.assertTrue(payload["web_url"].startswith("https://"))
        events = self.control.wait_for(
            lambda: [e for e in self.control.events("main", before) if e["event"] == "open-daily-issue"],
            timeout=10, what="the open-daily-issue event")
        sent = events[0]["payload"]
        self.assertEqual(json.loads(sent) if isinstance(sent, str) else sent, payload)

        def starts():
            return [p.read_bytes().split(b"\0")[:-1] for p in self.opened.iterdir() if p.suffix != ".tmp"]

        got = self.control.wait_for(starts, timeout=10, what="the stand-in xdg-open")
        self.assertEqual(got, [[payload["web_url"].encode()]])

        # Without the flag: the event only.
        self.control.invoke("main", "open_daily_issue_url", {})
        time.sleep(1)
        self.assertEqual(len(starts()), 1)


if __name__ == "__main__":
    unittest.main()
