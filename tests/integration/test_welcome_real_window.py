"""The welcome page's sign-in in the real main window (WebKitGTK under Xvfb) against a stand-in
cloud over HTTPS: a signed-out start lands on the welcome page, a six-digit code typed with
blanks and dashes goes through the desktop's sign-in proxy, which sends it as the desktop,
keeps the device token in the keyring and hands the page the reply without it; the next
account call carries the stored bearer."""

import json
import unittest

from harness import RealWindowTest

ME = {"user": {"id": "u-welcome", "serial": 21}, "mode": "invite", "quota": {"credits": 500}}
TOKEN = "dev-token-welcome-7"
PAIR_REDEEM = "/api/v3/auth/pair-redeem"

# Types into a React-controlled input the way a keyboard would: the native setter, then the
# input event React listens to.
TYPE_INTO = """
const input = document.querySelector(selector);
if (!input) return false;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
input.dispatchEvent(new Event('input', { bubbles: true }));
return true;
"""

CLICK_BUTTON = """
const dialog = document.querySelector('[role="dialog"]');
const scope = inDialog ? dialog : document;
if (!scope) return false;
const button = [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === label && !b.disabled);
if (!button) return false;
button.click();
return true;
"""

# The width of a sample in each family at two weights, drawn on a canvas, which picks its face
# as the page's text does. A family named "var:--x" is the style sheet's stack --x.
FACE_WIDTHS = """
const c = document.createElement('canvas').getContext('2d');
const css = getComputedStyle(document.documentElement);
const out = {};
for (const family of families) {
  const stack = family.startsWith('var:') ? css.getPropertyValue(family.slice(4)).trim() : family;
  if (!stack) return null;
  out[family] = [400, 700].map((weight) => {
    c.font = `${weight} 24px ${stack}`;
    return Math.round(c.measureText('Vesperly 私人纸刊 0123 “读”').width * 100) / 100;
  });
}
return out;
"""


class WelcomeInRealWindow(RealWindowTest):
    tmp_prefix = "vesperly-welcome-it-"

    @classmethod
    def script_cloud(cls):
        # signed out until the sign-in went through, signed in from then on
        cls.cloud.script("GET", "/api/v3/auth/me", {"status": 401, "json": {"error": "AUTH_REQUIRED"}},
                         {"status": 200, "json": ME}, sticky=True)
        cls.cloud.answer({"/api/v3/library": {"total": 0, "items": []},
                          "/api/v3/issues/today": {"ok": True, "issue": None}})
        cls.cloud.script("POST", PAIR_REDEEM, {"status": 200, "json": {"ok": True, "token": TOKEN}})

    def test_a_pairing_code_signs_the_desktop_in_through_its_sign_in_proxy(self):
        self.app.wait_for_main_page()
        self.control.wait_for(
            lambda: self.js("return [location.hash, (document.querySelector('h1.page-title') || {}).textContent];")
            == ["#/welcome", "把吃灰的收藏夹，读成自己的精装纸刊。"],
            what="the welcome page for a signed-out start")
        self.assertFalse(self.control.call("snapshot")["device_token_stored"])

        self.assertTrue(self.js(CLICK_BUTTON, label="6 位设备互认码登录", inDialog=False))
        self.control.wait_for(lambda: self.js(TYPE_INTO, selector='input[placeholder="000 000"]', text="12 34-56"),
                              what="the pairing code field")
        self.assertTrue(self.js(CLICK_BUTTON, label="登录", inDialog=True))

        self.control.wait_for(lambda: self.js("return location.hash") == "#/issue", what="the daily issue after sign-in")
        self.control.wait_for(lambda: self.control.call("snapshot")["device_token_stored"],
                              what="the device token in the keyring")

        sent = [e for e in self.cloud.log() if e["method"] == "POST" and e["path"] == PAIR_REDEEM]
        self.assertEqual(len(sent), 1)
        body = json.loads(sent[0]["body"])
        # the proxy sends the code the page cleaned, as the desktop, asking for a token
        self.assertEqual(body["code"], "123456")
        self.assertEqual(body["clientType"], "desktop")
        self.assertIs(body["returnToken"], True)
        self.assertIsNone(self.cloud.header(sent[0], "Authorization"))

        # the account call after the sign-in carries the stored bearer
        self.control.wait_for(
            lambda: any(e["path"] == "/api/v3/auth/me" and self.cloud.header(e, "Authorization") == f"Bearer {TOKEN}"
                        for e in self.cloud.log()),
            what="an account call with the stored bearer")

        # the page never held the token
        stored = self.js("""
            const all = (s) => Object.keys(s).map((k) => k + '=' + s.getItem(k)).join('\\n');
            return all(localStorage) + '\\n' + all(sessionStorage) + '\\n' + location.href + '\\n' + document.body.innerHTML;
        """)
        self.assertNotIn(TOKEN, stored)

    def test_b_the_interface_draws_its_faces_found_at_the_first_name_of_each_stack(self):
        self.app.wait_for_main_page()
        families = ["var:--serif", "var:--sans", "'Noto Serif CJK SC'", "'Noto Sans CJK SC'", "monospace",
                    "'Songti SC', monospace", "'PingFang SC', monospace", "'Noto Serif SC', monospace"]
        widths = self.control.wait_for(lambda: self.js(FACE_WIDTHS, families=families), what="the style sheet")
        serif, sans, mono = widths["'Noto Serif CJK SC'"], widths["'Noto Sans CJK SC'"], widths["monospace"]
        self.assertEqual(len({tuple(serif), tuple(sans), tuple(mono)}), 3, widths)
        # the stacks draw the faces they reach on this machine ...
        self.assertEqual(widths["var:--serif"], serif)
        self.assertEqual(widths["var:--sans"], sans)
        # ... which their first names, faces of other desktops, already lead to in the web process
        self.assertEqual(widths["'Songti SC', monospace"], serif)
        self.assertEqual(widths["'PingFang SC', monospace"], sans)
        self.assertEqual(widths["'Noto Serif SC', monospace"], serif)


if __name__ == "__main__":
    unittest.main()
