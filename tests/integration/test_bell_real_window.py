"""The daily bell card of the account page in the real main window, driving the real program:
a bell time chosen on the card is written into desktop-config.json (and only the bell time of
the schedule changes), and the card's test bell reaches the desktop notifier, which shows the
notification through the notification service of the test machine's session bus."""

import json
import unittest

from harness import BUILD_DIR, RealWindowTest, signed_in

ME = {"user": {"id": "u-bell-rw", "serial": 21}, "mode": "invite", "quota": {"credits": 80}}
CHANNEL = {"id": "fs-rw", "kind": "feishu", "name": "飞书群消息", "enabled": True,
           "endpointMask": "https://open.feishu.cn/…9f"}

# Presses the bell card's button with exactly this label; `label` is bound with call_js. When
# there is no such enabled button, says what the page shows instead.
PRESS = """
const b = [...document.querySelectorAll('.bell-card button')].find((x) => x.textContent.trim() === label);
if (b && !b.disabled) {
  b.click();
  return true;
}
const main = document.getElementById('main');
return { hash: location.hash, card: !!document.querySelector('.bell-card'), disabled: !!b,
         page: (main ? main.textContent : document.body.textContent).slice(0, 200) };
"""

# Records every toast the page shows from now on, so a short-lived toast is not missed.
RECORD_TOASTS = """
window.__bellToasts = [];
new MutationObserver(() => {
  const t = document.querySelector('.toast.show span');
  const text = t ? t.textContent : '';
  const list = window.__bellToasts;
  if (text && list[list.length - 1] !== text) list.push(text);
}).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
return true;
"""

CARD_READY = """
const card = document.querySelector('.bell-card');
return !!card && card.textContent.includes('已加密保存（https://open.feishu.cn/…9f）');
"""


class BellCardInRealWindow(RealWindowTest):
    tmp_prefix = "vesperly-bell-rw-"

    @classmethod
    def prepare(cls):
        # The session bus starts the stand-in notification service on demand; it records every
        # notification it is handed.
        services = cls.root / "xdg-data" / "dbus-1" / "services"
        services.mkdir(parents=True)
        cls.notifications = cls.tmp / "notifications.jsonl"
        (services / "org.freedesktop.Notifications.service").write_text(
            "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
            f"Exec={BUILD_DIR / 'platform_notifier'} --serve {cls.notifications}\n")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app.wait_for_main_page()

    def setUp(self):
        self.cloud.reset()
        self.cloud.answer({**signed_in(ME), "/api/v3/auth/devices": {"devices": []},
                           "/api/v3/push/channels": {"channels": [CHANNEL]}})
        self.reopen("/me")
        self.control.wait_for(lambda: self.control.eval("main", CARD_READY), timeout=30, what="the bell card with its channel")
        # the card keeps the snapshot the page was given; wait for it before pressing
        self.control.wait_for(lambda: self.control.eval(
            "main", "return !!document.querySelector('[data-row=\"desktop\"]')"), timeout=30, what="the desktop row")
        self.control.eval("main", RECORD_TOASTS)

    def press(self, label):
        # A run once found the test bell's button gone right after the card showed its channel
        # and the desktop row, so the button is looked for until it is there, and a failure
        # says what the page showed instead.
        seen = []

        def pressed():
            got = self.js(PRESS, label=label)
            seen[:] = [got]
            return got is True

        try:
            self.control.wait_for(pressed, timeout=20, what=f"an enabled button {label}")
        except AssertionError:
            self.fail(f"no enabled button {label}; the page showed {seen}")

    def toast_seen(self, text, timeout=20):
        self.control.wait_for(lambda: text in (self.control.eval("main", "return window.__bellToasts") or []),
                              timeout=timeout, what=f"the toast {text}")

    def config_schedule(self):
        path = self.app.data_dir / "desktop-config.json"
        return json.loads(path.read_text())["schedule"] if path.exists() else None

    def received(self, prefix):
        if not self.notifications.exists():
            return []
        lines = [json.loads(line) for line in self.notifications.read_text().splitlines() if line.strip()]
        return [n for n in lines if n["hints"].get("x-vesperly-id", "").startswith(prefix)]

    def test_choosing_a_bell_time_changes_the_desktop_config(self):
        before = self.control.call("snapshot")["schedule"]
        target = "12:30" if before["morning_bell_time"] != "12:30" else "21:30"
        self.cloud.script("PATCH", f"/api/v3/push/channels/{CHANNEL['id']}", {"status": 200, "json": {}})
        self.press(target)
        self.toast_seen(f"每日晓笺已调至 {target}")
        written = self.control.wait_for(
            lambda: (lambda s: s if s and s["morning_bell_time"] == target else None)(self.config_schedule()),
            timeout=20, what="the bell time in desktop-config.json")
        self.assertEqual(written, {**before, "morning_bell_time": target})
        self.assertEqual(self.control.call("snapshot")["schedule"], written)
        patches = self.control.wait_for(
            lambda: [e for e in self.cloud.log() if e["method"] == "PATCH"], timeout=20, what="the channel's PATCH")
        self.assertEqual([(e["path"], json.loads(e["body"])) for e in patches],
                         [(f"/api/v3/push/channels/{CHANNEL['id']}", {"scheduleTime": target})])

    def test_the_test_bell_shows_a_desktop_notification(self):
        already = len(self.received("vesperly-test-"))
        self.press("试响一次")
        self.toast_seen("已弹出桌面原生晨报测试通知")
        got = self.control.wait_for(lambda: self.received("vesperly-test-")[already:], timeout=20,
                                    what="the test notification at the notification service")
        self.assertEqual(len(got), 1, got)
        self.assertEqual(got[0]["app_name"], "Vesperly Desktop")
        # the notifier answered, so no channel was tried
        self.assertEqual([e for e in self.cloud.log() if e["path"].endswith("/test")], [])


if __name__ == "__main__":
    unittest.main()
