"""The clipboard from the real main window (WebKitGTK under Xvfb): the interface copies share
texts and links with navigator.clipboard.writeText, and another X client reads them back from
the X clipboard."""

import os
import subprocess
import unittest

from harness import Program, call_js

WRITE = """
try {
  await navigator.clipboard.writeText(text);
  return 'written';
} catch (e) {
  return 'refused: ' + String(e);
}
"""


class Clipboard(unittest.TestCase):
    def test_write_text_reaches_the_x_clipboard(self):
        with Program() as app:
            app.wait_for_main_page(timeout=60)
            env = dict(os.environ, **app.display_env())

            def clipboard():
                done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True,
                                      timeout=10)
                return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None

            for text in ("晓笺 · 今日纸刊 https://example.test/issue/1", "第二段\n换行与 emoji 📰 也原样保留"):
                self.assertEqual(app.control.eval("main", call_js(WRITE, text=text)), "written")
                app.control.wait_for(lambda: clipboard() == text, timeout=20, what="the text on the X clipboard")


if __name__ == "__main__":
    unittest.main()
