"""The reader page in the real main window (WebKitGTK under Xvfb), its cloud calls going through
the desktop's own request proxy to a stand-in cloud: a note opens, a chip jumps to its evidence
row, and a margin note written on a phrase of a key point is stored and mirrored to the cloud."""

import json
import unittest
from pathlib import Path

from harness import WATCH_POLICY, RealWindowTest, signed_in

FIXTURES = json.loads((Path(__file__).resolve().parents[2] / "web/tests/fixtures/reader-docs.json").read_text("utf-8"))
READY = FIXTURES["ready"]
AWEME = READY["content"]["aweme_id"]
ME = {"user": {"id": "u-real", "serial": 11}, "mode": "invite", "quota": {"credits": 5}}

# Clicks the first evidence chip of the first key point; answers with the chip's time text.
CLICK_CHIP = """
const chip = document.querySelector('.rd-point .anc');
if (!chip) return null;
const time = chip.querySelector('b').textContent;
chip.click();
return time;
"""

FLASHING_ROW = """
const row = document.querySelector('.ev-row.flash');
return row ? { id: row.id, time: row.querySelector('.ev-time').textContent } : null;
"""

# Selects `phrase` inside the block `key` and lets go of the mouse there, as a drag would end.
SELECT = """
const block = document.querySelector(`[data-block="${key}"]`);
const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const at = n.data.indexOf(phrase);
  if (at < 0) continue;
  const range = document.createRange();
  range.setStart(n, at);
  range.setEnd(n, at + phrase.length);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  n.parentElement.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
  return true;
}
return false;
"""

CLICK_BUTTON = """
const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === label);
if (!b) return false;
b.click();
return true;
"""

# React reads what the native setter wrote once the input event fires.
TYPE_NOTE = """
const input = document.querySelector('.mg-input');
if (!input) return false;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
input.dispatchEvent(new Event('input', { bubbles: true }));
return true;
"""


class ReaderInRealWindow(RealWindowTest):
    tmp_prefix = "vesperly-reader-it-"

    @classmethod
    def script_cloud(cls):
        cls.cloud.answer({**signed_in(ME, FIXTURES["library"]), f"/api/v3/items/{AWEME}": READY,
                          "/api/v3/notes": {"notes": []}})
        cls.cloud.answer({f"/api/v3/reading/{READY['collectionId']}": {"ok": True}}, method="PATCH")
        cls.cloud.script("POST", "/api/v3/notes", {"status": 200, "json": {"note": {"id": "n-real"}}})

    def test_open_a_note_jump_to_evidence_and_write_a_margin_note(self):
        self.app.wait_for_main_page()
        self.js(WATCH_POLICY)
        self.js("location.hash = route; return true;", route=f"#/read/{AWEME}")
        self.control.wait_for(
            lambda: self.js("return document.querySelector('.rd-title')?.textContent ?? null;") == "先写验收标准，再让 AI 动手",
            what="the note's title")
        self.control.wait_for(lambda: self.js("return !!document.querySelector('.ev-panel');"), what="the evidence panel")

        time = self.js(CLICK_CHIP)
        self.assertTrue(time)
        row = self.control.wait_for(lambda: self.js(FLASHING_ROW), what="the jumped-to row flashing")
        self.assertEqual(row["time"], time)
        self.assertTrue(row["id"].startswith("ev-"), row)

        phrase = "定义完成的样子"
        self.assertTrue(self.js(SELECT, key="tk:0", phrase=phrase))
        self.control.wait_for(lambda: self.js("return !!document.querySelector('[role=toolbar][aria-label=\"纸页眉批与划线\"]');"),
                              what="the selection bar")
        self.assertTrue(self.js(CLICK_BUTTON, label="写一句眉批"))
        self.control.wait_for(lambda: self.js(TYPE_NOTE, text="周会前再读一遍"), what="the note input")
        self.assertTrue(self.js(CLICK_BUTTON, label="落纸"))
        self.control.wait_for(
            lambda: self.js("return document.querySelector('.mg-item-note')?.textContent ?? null;") == "周会前再读一遍",
            what="the listed margin note")

        posted = self.control.wait_for(
            lambda: [e for e in self.cloud.log() if e["method"] == "POST" and e["path"] == "/api/v3/notes"],
            what="the note mirrored to the cloud")
        self.assertEqual(json.loads(posted[0]["body"]), {
            "collectionId": READY["collectionId"], "refId": "tk:0", "quoteText": phrase,
            "commentText": "周会前再读一遍", "color": "brass"})
        stored = self.control.wait_for(
            lambda: (self.js("return JSON.parse(localStorage.getItem('vyv3:margins') || '{}');")
                     .get("u-real", {}).get(AWEME) or [None])[0],
            what="the stored mark")
        self.control.wait_for(
            lambda: (self.js("return JSON.parse(localStorage.getItem('vyv3:margins') || '{}');")
                     ["u-real"][AWEME][0].get("remoteId")) == "n-real",
            what="the cloud id in the store")
        self.assertEqual(stored["target"], "tk:0")
        self.assertEqual(stored["phrase"], phrase)
        self.assertEqual(self.js("return window.__policy.events"), [])


if __name__ == "__main__":
    unittest.main()
