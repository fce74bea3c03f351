"""The real program with its keyring locked underneath it: pairing a device must end with the
token store's error text (never a crash, never a call left hanging on an unlock prompt), the
snapshot must not claim a stored token, and the main loop must keep running meanwhile."""

import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import CloudStandIn, Program, call_js, make_certs
from test_hardening_config import program_pid

PAIR = "/api/v3/auth/pair-redeem"

INVOKE_WITH_DEADLINE = """
const answer = window.__VESPERLY_INTERNALS__.invoke(cmd, args).then((v) => ({ ok: v }), (e) => ({ err: String(e) }));
const late = new Promise((resolve) => setTimeout(() => resolve({ none: true }), 30000));
return await Promise.race([answer, late]);
"""


def session_bus_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        for entry in f.read().split(b"\0"):
            if entry.startswith(b"DBUS_SESSION_BUS_ADDRESS="):
                return entry.split(b"=", 1)[1].decode()
    raise AssertionError("the program has no session bus address")


class LockedKeyring(unittest.TestCase):
    def test_pairing_with_a_locked_keyring(self):
        with tempfile.TemporaryDirectory(prefix="vesperly-locked-") as tmp:
            certs = make_certs(Path(tmp) / "certs")
            cloud = CloudStandIn(certs)
            app = Program(cloud_base_url=cloud.base, ca_file=certs["ca"])
            try:
                app.start()
                c = app.control
                c.wait_for(lambda: c.eval("main", "return !!window.__VESPERLY_INTERNALS__"), timeout=60,
                           what="the main page")
                bus = session_bus_of(program_pid(app))
                locked = subprocess.run(
                    ["gdbus", "call", "--address", bus, "--dest", "org.freedesktop.secrets",
                     "--object-path", "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                     "['/org/freedesktop/secrets/aliases/default']"],
                    capture_output=True, text=True, timeout=20)
                self.assertEqual(locked.returncode, 0, locked.stderr)

                cloud.script("POST", PAIR, {"status": 200, "json": {"ok": True, "sessionId": "s-1", "clientType": "desktop",
                                                                    "expiresAt": 1, "token": "tok-locked"}})

                c.call("stall_stats", reset=True)
                started = time.monotonic()
                r = c.eval("main", call_js(INVOKE_WITH_DEADLINE, cmd="pair_device_with_code", args={"code": "AB12CD"}),
                           timeout=60)
                elapsed = time.monotonic() - started
                stalls = c.call("stall_stats")
                print(f"\nlocked keyring: pairing answered in {elapsed:.1f} s: {r}; "
                      f"largest main-loop stall {stalls['max_stall_ms']:.1f} ms")
                self.assertNotIn("none", r, "the pairing call was left hanging")
                self.assertIn("err", r, r)
                self.assertTrue(r["err"].startswith("系统凭据库"), r["err"])
                snap = c.call("snapshot")
                self.assertFalse(snap["device_token_stored"])
                self.assertIsNone(snap["cloud"]["device_id"])
                self.assertEqual(c.call("ping"), "pong")
                # A hang of the main loop (a blocking prompt, a D-Bus call on the UI thread) would
                # show here; the figure printed above is the measurement.
                self.assertLess(stalls["max_stall_ms"], 1000.0)
            finally:
                app.stop()
                cloud.stop()


if __name__ == "__main__":
    unittest.main()
