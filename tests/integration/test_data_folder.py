"""The data folder from the environment, for real: the platform login is kept under the user's
own folders, never in the shared temporary folder. With neither HOME nor XDG_RUNTIME_DIR there
is no such folder, and both builds refuse to start with a clear message before they touch the
display, the bus or any file. (The resolution order and the folder modes are unit-tested.)"""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BUILD_DIR

MESSAGE = "cannot start: no per-user folder for the application data"


def tmp_folders():
    root = Path(tempfile.gettempdir())
    return {p.name for p in root.iterdir() if p.name.startswith("com.vesperly.desktop")}


class DataFolder(unittest.TestCase):
    def test_no_home_and_no_runtime_folder_refuses_to_start(self):
        before = tmp_folders()
        for binary in ("vesperly-desktop", "vesperly-desktop-test"):
            with self.subTest(binary=binary):
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
                done = subprocess.run([str(BUILD_DIR / binary)], env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(MESSAGE, done.stderr.decode("utf-8", "replace"))
        self.assertEqual(tmp_folders(), before, "nothing was made in the shared temporary folder")


if __name__ == "__main__":
    unittest.main()
