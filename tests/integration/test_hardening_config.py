"""Fault injection on the configuration file with the real program: kill -9 at random moments
while the schedule is toggled (each toggle saves desktop-config.json), a target that cannot be
written, and a file-size limit. After every kill the file must be whole and hold either the
settings before or after the toggle in flight; a save that fails must leave the program running
with its settings in memory.

VESPERLY_KILL_CYCLES (default 10) runs, each killed at a random moment within its first two
seconds of saves, give about 1,000 saves in all (the test prints the count)."""

import json
import os
import random
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import ControlError, Program

CYCLES = int(os.environ.get("VESPERLY_KILL_CYCLES", "10"))
MAX_SAVES_PER_CYCLE = 1000


def program_pid(app):
    """The pid of the program itself (not of its session wrappers)."""
    needle = f"VESPERLY_HARNESS_RUN={app.marker}".encode()
    binary = str(app.binary.resolve())
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != binary:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    raise AssertionError("the program's process was not found")


def read_config(path):
    """The file as bytes and as a value; fails the test when it is not one whole JSON object."""
    raw = Path(path).read_bytes()
    value = json.loads(raw.decode("utf-8"))
    if not isinstance(value, dict):
        raise AssertionError(f"desktop-config.json is not an object: {raw[:200]!r}")
    return raw, value


def without_enabled(config):
    c = json.loads(json.dumps(config))
    c["schedule"].pop("enabled")
    return c


class KillDuringSaves(unittest.TestCase):
    def test_kill_at_random_moments_leaves_old_or_new_settings(self):
        rng = random.Random(int(os.environ.get("VESPERLY_KILL_SEED", "0")) or None)
        root = Path(tempfile.mkdtemp(prefix="vesperly-kill-"))
        app = Program(root=root, keep_root=True)
        config_path = app.data_dir / "desktop-config.json"
        saves = 0
        reference = None  # the settings other than the flag, as the first save wrote them
        try:
            app.start()
            app.control.invoke("main", "toggle_schedule_paused")
            app.control.invoke("main", "toggle_schedule_paused")
            _, reference = read_config(config_path)
            reference = without_enabled(reference)
            for cycle in range(CYCLES):
                _, before = read_config(config_path)
                enabled = before["schedule"]["enabled"]
                acked = []
                stop = threading.Event()

                def toggle_loop():
                    # Toggles as fast as the socket answers; each answer is a finished save.
                    for _ in range(MAX_SAVES_PER_CYCLE):
                        if stop.is_set():
                            return
                        try:
                            snap = app.control.invoke("main", "toggle_schedule_paused", timeout=10)
                        except Exception:
                            return
                        acked.append(snap["schedule"]["enabled"])

                worker = threading.Thread(target=toggle_loop, daemon=True)
                started = time.monotonic()
                worker.start()
                # A random moment while the saves run (they take some milliseconds each).
                time.sleep(rng.uniform(0.02, 2.0))
                os.kill(program_pid(app), signal.SIGKILL)
                stop.set()
                worker.join(15)
                self.assertFalse(worker.is_alive(), "a control call did not return after the kill")
                saves += len(acked) + 1

                raw, after = read_config(config_path)
                last_acked = acked[-1] if acked else enabled
                # The file holds the last answered toggle or the one in flight when the kill came.
                self.assertIn(after["schedule"]["enabled"], (last_acked, not last_acked),
                              f"cycle {cycle}: {raw!r}")
                self.assertEqual(without_enabled(after), reference, f"cycle {cycle}: {raw!r}")
                self.assertFalse(config_path.with_name("desktop-config.json.bad").exists())

                app.restart()
                snap = app.control.call("snapshot")
                self.assertEqual(snap["schedule"]["enabled"], after["schedule"]["enabled"],
                                 "the program did not start with the saved settings")
                self.assertLess(time.monotonic() - started, 120)
            print(f"\nkill -9 during saves: {CYCLES} kills, about {saves} saves")
        finally:
            app.owns_root = True
            app.stop()


class SaveFailures(unittest.TestCase):
    def setUp(self):
        self.app = Program().start()
        self.config_path = self.app.data_dir / "desktop-config.json"
        self.app.control.invoke("main", "toggle_schedule_paused")  # the file now exists
        self.on_disk = read_config(self.config_path)[1]

    def tearDown(self):
        self.app.stop()

    def assert_runs_with_settings_in_memory(self, enabled):
        c = self.app.control
        self.assertEqual(c.call("ping"), "pong")
        self.assertEqual(c.call("snapshot")["schedule"]["enabled"], enabled)

    def test_target_that_cannot_be_written(self):
        # Root writes through permission bits; a folder in the place of the temporary file
        # makes every save fail whoever runs the test.
        blocker = self.config_path.with_name("desktop-config.json.tmp")
        blocker.mkdir()
        try:
            enabled = self.on_disk["schedule"]["enabled"]
            for _ in range(3):
                snap = self.app.control.invoke("main", "toggle_schedule_paused")
                enabled = not enabled
                self.assertEqual(snap["schedule"]["enabled"], enabled)
            self.assert_runs_with_settings_in_memory(enabled)
            self.assertEqual(read_config(self.config_path)[1], self.on_disk, "the old file must stay as it was")
        finally:
            blocker.rmdir()
        # Once the folder is writable again the next save writes the settings in memory.
        snap = self.app.control.invoke("main", "toggle_schedule_paused")
        self.assertEqual(read_config(self.config_path)[1]["schedule"]["enabled"], snap["schedule"]["enabled"])

    def test_file_size_limit(self):
        pid = program_pid(self.app)
        # Smaller than the file: every save hits the limit part-way (like a full disk).
        # Only the soft limit: lowering the hard one could not be undone without privileges.
        subprocess.run(["prlimit", f"--pid={pid}", "--fsize=64:"], check=True)
        enabled = self.on_disk["schedule"]["enabled"]
        for _ in range(3):
            snap = self.app.control.invoke("main", "toggle_schedule_paused")
            enabled = not enabled
            self.assertEqual(snap["schedule"]["enabled"], enabled)
        self.assert_runs_with_settings_in_memory(enabled)
        self.assertEqual(read_config(self.config_path)[1], self.on_disk, "the old file must stay whole")
        self.assertFalse(self.config_path.with_name("desktop-config.json.tmp").exists())
        subprocess.run(["prlimit", f"--pid={pid}", "--fsize=unlimited:"], check=True)
        snap = self.app.control.invoke("main", "toggle_schedule_paused")
        self.assertEqual(read_config(self.config_path)[1]["schedule"]["enabled"], snap["schedule"]["enabled"],
                         "once the limit is gone the next save writes the settings in memory")


if __name__ == "__main__":
    unittest.main()
