"""Desktop services that never answer: the two commands that call them over D-Bus
(test_morning_notification through the notification service, disconnect_device through the
secret service) must leave the main loop running while the call waits, and still give their
usual answers once the service answers. The stand-in notification service holds every call
until it is released; the secret service is the run's own keyring daemon, stopped meanwhile.
The figure that matters is the largest main-loop stall of the test build's probe timer."""

import os
import queue
import signal
import subprocess
import threading
import time
import unittest

from harness import ROOT, STAND_INS, Program
from test_hardening_config import program_pid
from test_hardening_keyring import session_bus_of

# Python with Debian's PyGObject, whatever python3 runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"
MAX_STALL_MS = 1000.0

START_CALL = """
window.__answer = undefined;
window.__VESPERLY_INTERNALS__.invoke(cmd, {}).then((v) => { window.__answer = { ok: v }; },
                                                   (e) => { window.__answer = { err: String(e) }; });
return true;
"""


class NotificationStandIn:
    def __init__(self, bus):
        self.lines = queue.Queue()
        self.proc = subprocess.Popen([SYSTEM_PYTHON, str(STAND_INS / "notifications" / "service.py"), bus],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def expect(self, prefix, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"the stand-in notification service never printed {prefix!r}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line

    def release(self):
        self.proc.stdin.write("release\n")
        self.proc.stdin.flush()
        self.expect("released")

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=5)
        self.proc.stdout.close()


def keyring_pid(app):
    needle = f"VESPERLY_HARNESS_RUN={app.marker}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(f"/proc/{entry}/exe")) != "gnome-keyring-daemon":
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    raise AssertionError("the run's keyring daemon was not found")


class HungDesktopServices(unittest.TestCase):
    def setUp(self):
        self.app = Program().start()
        self.c = self.app.control
        self.c.wait_for(lambda: self.c.eval("main", "return !!window.__VESPERLY_INTERNALS__"), timeout=60,
                        what="the main page")

    def tearDown(self):
        self.app.stop()

    def start_call(self, command):
        self.c.call("stall_stats", reset=True)
        self.assertTrue(self.c.eval("main", f"const cmd = {command!r};\n" + START_CALL))

    def answer(self):
        return self.c.eval("main", "return window.__answer === undefined ? null : window.__answer")

    def assert_loop_runs_while_waiting(self, what):
        # The probe ticks every 5 ms: 200 ticks are a second of the main loop's life with the call
        # still unanswered. A loop blocked in the call answers none of this until the D-Bus time-out.
        self.c.wait_for(lambda: self.c.call("stall_stats", timeout=60)["ticks"] >= 200, timeout=60,
                        what="probe ticks")
        self.assertIsNone(self.answer(), f"{what}: answered before the service did")
        self.assertEqual(self.c.call("ping"), "pong")
        stalls = self.c.call("stall_stats")
        print(f"\n{what}: largest main-loop stall {stalls['max_stall_ms']:.1f} ms over {stalls['ticks']} ticks "
              f"while the service held the call")
        self.assertLess(stalls["max_stall_ms"], MAX_STALL_MS)

    def test_notification_service_that_does_not_answer(self):
        service = NotificationStandIn(session_bus_of(program_pid(self.app)))
        try:
            self.start_call("test_morning_notification")
            service.expect("call ")
            self.assert_loop_runs_while_waiting("test_morning_notification")
            service.release()
            r = self.c.wait_for(self.answer, timeout=30, what="the notification answer")
            self.assertIn("ok", r, r)
            self.assertEqual(r["ok"]["channel"], "libnotify")
            self.assertTrue(r["ok"]["title"])
            snap = self.c.call("snapshot")
            self.assertIn(r["ok"]["title"], snap["last_notification_note"])
            self.assertTrue(snap["recent_logs"][-1].endswith("已触发晨报测试通知（通道：libnotify）。"), snap["recent_logs"][-1])
        finally:
            service.stop()

    def test_secret_service_that_does_not_answer(self):
        pid = keyring_pid(self.app)
        os.kill(pid, signal.SIGSTOP)
        try:
            self.start_call("disconnect_device")
            self.assert_loop_runs_while_waiting("disconnect_device")
        finally:
            os.kill(pid, signal.SIGCONT)
        r = self.c.wait_for(self.answer, timeout=30, what="the disconnect answer")
        self.assertIn("ok", r, r)
        self.assertFalse(r["ok"]["device_token_stored"])
        self.assertTrue(r["ok"]["recent_logs"][-1].endswith("已解除本机授权并从系统凭据库移除凭据。"), r["ok"]["recent_logs"][-1])


if __name__ == "__main__":
    unittest.main()
