"""The tray of the real program, seen from outside as a desktop sees it.

With a stand-in StatusNotifierWatcher on the program's session bus, the test is the panel: it
receives the item's registration, reads the item's properties and the dbusmenu layout, and
sends the menu's click events. Without a watcher, the XEmbed icon docks into trayer on the
program's X display and xdotool clicks it. Without either, closing the main window minimises
it instead of hiding it.
"""

import json
import os
import subprocess
import threading
import time
import unittest
import warnings
from pathlib import Path

# gi's importer predates the current import protocol and says so on every import.
warnings.filterwarnings("ignore", category=ImportWarning)
try:
    import gi
except ImportError:
    # python3-gi is Debian's; a python3 from elsewhere earlier on PATH (same minor version)
    # finds it in Debian's package folder.
    import sys

    sys.path.append("/usr/lib/python3/dist-packages")
    import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness import BUILD_DIR, Program  # noqa: E402

HERE = Path(__file__).resolve().parent
SESSION_WRAPPER = HERE / "tray_session.sh"

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
START_TOOLTIP = "晓笺 · 砚光纸刊桌面同步"

WATCHER_XML = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
</node>"""


def tray_program():
    prog = Program(binary=SESSION_WRAPPER)
    prog.extra_env.update({
        "VESPERLY_TRAY_SESSION_FILE": str(prog.root / "session.json"),
        "VESPERLY_TRAY_PROGRAM": str(BUILD_DIR / "vesperly-desktop-test"),
    })
    return prog


def session_of(prog):
    """The bus address and display the program runs with (written by tray_session.sh)."""
    path = prog.root / "session.json"
    deadline = time.monotonic() + 20
    while not path.exists():
        if time.monotonic() > deadline:
            raise AssertionError("the session file was never written")
        time.sleep(0.05)
    return json.loads(path.read_text())


def wait(probe, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}; last: {last!r}")
        time.sleep(0.1)


def start_trayer(test, prog):
    """Starts trayer (an XEmbed system tray) on the program's display and waits until the
    program's tray icon has docked into it. Returns the environment that reaches that display."""
    session = session_of(prog)
    env = dict(os.environ, DISPLAY=session["display"])
    if session["xauthority"]:
        env["XAUTHORITY"] = session["xauthority"]
    trayer = subprocess.Popen(
        ["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "48",
         "--heighttype", "pixel", "--height", "48", "--SetDockType", "false", "--SetPartialStrut", "false",
         "--expand", "false"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(lambda: (trayer.terminate(), trayer.wait(timeout=10)))
    wait(lambda: prog.control.call("tray")["host"] == "xembed", "the icon docked into trayer")
    return env


class Panel:
    """A stand-in StatusNotifierWatcher and host on the program's session bus."""

    def __init__(self, address):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self.registered = []
        self.signals = []
        self._lock = threading.Lock()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.conn.register_object("/StatusNotifierWatcher", info, self._on_call, self._on_get, None)
        self.conn.signal_subscribe(None, None, None, None, None, Gio.DBusSignalFlags.NONE, self._on_signal)
        # The watcher's calls are served from the default main context, run on a thread of its own.
        self.loop = GLib.MainLoop()
        threading.Thread(target=self.loop.run, daemon=True).start()
        answer = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)))
        assert answer == (1,), answer

    def close(self):
        try:
            if not self.conn.is_closed():
                self.conn.close_sync(None)
        except GLib.Error:
            pass  # the bus went away with the program
        self.loop.quit()

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            with self._lock:
                self.registered.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _on_get(self, conn, sender, path, iface, name):
        return {"IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}.get(name, GLib.Variant("as", []))

    def _on_signal(self, conn, sender, path, iface, name, params):
        with self._lock:
            self.signals.append(name)

    def call(self, dest, path, iface, method, params=None, timeout_ms=15000):
        reply = self.conn.call_sync(dest, path, iface, method, params, None, Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack() if reply is not None else None

    def prop(self, service, path, iface, name):
        return self.call(service, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, name)))[0]

    def layout(self, service):
        revision, (root_id, _, children) = self.call(service, "/MenuBar", MENU, "GetLayout",
                                                     GLib.Variant("(iias)", (0, -1, [])))
        assert root_id == 0
        rows = []
        for child_id, props, grandchildren in children:
            assert grandchildren == []
            rows.append((child_id, props.get("type", "standard"), props.get("label", ""), props.get("enabled", True)))
        return revision, rows

    def click(self, service, menu_id):
        return self.call(service, "/MenuBar", MENU, "Event",
                         GLib.Variant("(isvu)", (menu_id, "clicked", GLib.Variant("s", ""), 0)))


def main_visible(prog):
    for w in prog.control.call("windows"):
        if w["label"] == "main":
            return w["visible"]
    raise AssertionError("no main window")


class TrayWithAWatcher(unittest.TestCase):
    def test_registration_properties_menu_and_items(self):
        with tray_program() as prog:
            session = session_of(prog)
            # The watcher comes after the program: the item must register once it appears.
            panel = Panel(session["bus"])
            self.addCleanup(panel.close)
            wait(lambda: panel.registered, "the item's registration")
            service = panel.registered[0][1]
            self.assertTrue(service.startswith("org.kde.StatusNotifierItem-"), service)
            wait(lambda: prog.control.call("tray")["host"] == "status_notifier", "the status_notifier host")

            self.assertEqual(panel.prop(service, "/StatusNotifierItem", ITEM, "Id"), "vesperly-tray")
            self.assertTrue(panel.prop(service, "/StatusNotifierItem", ITEM, "ItemIsMenu"))
            self.assertEqual(panel.prop(service, "/StatusNotifierItem", ITEM, "Menu"), "/MenuBar")
            tooltip = panel.prop(service, "/StatusNotifierItem", ITEM, "ToolTip")
            snapshot = prog.control.call("snapshot")
            # The start-up text, unless a refresh (a scheduler tick) came first.
            self.assertIn(tooltip[2], (START_TOOLTIP, "晓笺 · " + snapshot["stage_title"]))
            self.assertEqual(tooltip[2], prog.control.call("tray")["tooltip"])

            (width, height, pixels), = panel.prop(service, "/StatusNotifierItem", ITEM, "IconPixmap")
            pixels = bytes(pixels)
            self.assertEqual((width, height, len(pixels)), (36, 36, 36 * 36 * 4))
            at = (6 * 36 + 17) * 4
            self.assertEqual(tuple(pixels[at:at + 4]), (255, 198, 74, 56), "ARGB of the knob")
            self.assertEqual(tuple(pixels[0:4]), (0, 0, 0, 0))

            _, rows = panel.layout(service)
            self.assertEqual([r[1] for r in rows], ["standard"] * 3 + ["separator"] + ["standard"] * 3
                             + ["separator", "standard"])
            labels = [r[2] for r in rows]
            self.assertEqual(labels[0], "上次同步：尚未完成同步")
            self.assertEqual(labels[1], "上次新收 0 篇 · 免单 0 篇")
            self.assertEqual(labels[2], "下次定时：" + snapshot["next_schedule_display"])
            self.assertEqual(labels[4:7], ["立即同步", "打开晓笺主窗", "暂停自动同步"])
            self.assertEqual(labels[8], "退出")
            self.assertEqual([r[3] for r in rows], [False, False, False, True, True, True, True, True, True])
            control_items = prog.control.call("tray")["items"]
            self.assertEqual([i["text"] for i in control_items if i["id"] != "separator"],
                             [label for (_, kind, label, _) in rows if kind != "separator"])

            # The pause item, clicked by the panel.
            since = max([e["seq"] for e in prog.control.events("main")] or [0])
            panel.click(service, 7)
            config = json.loads((prog.data_dir / "desktop-config.json").read_text())
            self.assertIs(config["schedule"]["enabled"], False)
            updates = [e for e in prog.control.events("main", since) if e["event"] == "capture-updated"]
            self.assertTrue(updates, "main received no capture-updated")
            self.assertIs(updates[-1]["payload"]["schedule"]["enabled"], False)
            wait(lambda: panel.layout(service)[1][6][2] == "恢复自动同步", "the resume label in the exported menu")
            wait(lambda: panel.prop(service, "/StatusNotifierItem", ITEM, "ToolTip")[2] == "晓笺 · 自动同步已暂停",
                 "the paused tooltip")
            # Signals reach the panel on its own thread, after the replies above may have: waited for.
            wait(lambda: "LayoutUpdated" in panel.signals, "LayoutUpdated at the panel")
            wait(lambda: "NewToolTip" in panel.signals, "NewToolTip at the panel")
            self.assertEqual(prog.control.call("snapshot")["recent_logs"], snapshot["recent_logs"],
                             "the tray's pause writes no log line")

            # With a host showing the tray, the close button hides main; the open item shows it.
            prog.control.call("close_window", window="main")
            wait(lambda: not main_visible(prog), "main hidden by its close button")
            panel.click(service, 6)
            wait(lambda: main_visible(prog), "main shown by the open item")

            # Quit: the process ends with exit code 0.
            try:
                panel.click(service, 9)
            except GLib.Error:
                pass  # the program may be gone before its reply leaves
            self.assertEqual(prog.proc.wait(timeout=30), 0, prog.log())

    def test_control_socket_tray_ops(self):
        with tray_program() as prog:
            view = prog.control.call("tray")
            self.assertEqual(len(view["items"]), 9)
            self.assertEqual(view["items"][3], {"id": "separator", "text": "", "enabled": False})
            self.assertEqual(view["items"][6], {"id": "tray_toggle_pause", "text": "暂停自动同步", "enabled": True})
            self.assertIsNone(prog.control.call("tray_click", item="tray_toggle_pause"))
            view = prog.control.call("tray")
            self.assertEqual(view["tooltip"], "晓笺 · 自动同步已暂停")
            self.assertEqual(view["items"][6]["text"], "恢复自动同步")
            resp = prog.control.request("tray_click", item="tray_nonsense")
            self.assertFalse(resp["ok"])
            self.assertIsNone(prog.control.call("tray_click", item="tray_quit"))
            self.assertEqual(prog.proc.wait(timeout=30), 0, prog.log())


class TrayWithoutAWatcher(unittest.TestCase):
    def test_xembed_icon_docks_and_a_double_click_shows_main(self):
        with tray_program() as prog:
            env = start_trayer(self, prog)

            prog.control.call("close_window", window="main")
            wait(lambda: not main_visible(prog), "main hidden by its close button")

            def xdotool(*args):
                return subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True, text=True,
                                      timeout=20).stdout

            # trayer holds only our icon: its middle is the icon's.
            window = xdotool("search", "--sync", "--onlyvisible", "--class", "trayer").split()[0]
            geometry = dict(line.strip().split(": ", 1) for line in xdotool("getwindowgeometry", window).splitlines()[1:])
            x, y = (int(v) for v in geometry["Position"].split()[0].split(","))
            w, h = (int(v) for v in geometry["Geometry"].split("x"))
            xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "--repeat", "2", "--delay", "60", "1")
            wait(lambda: main_visible(prog), "main shown by a double click on the icon")

    def test_without_any_tray_the_close_button_minimises(self):
        with tray_program() as prog:
            # Give a watcher or tray every chance to answer; there is none.
            time.sleep(1.0)
            self.assertEqual(prog.control.call("tray")["host"], "none")
            prog.control.call("close_window", window="main")
            time.sleep(1.0)
            self.assertTrue(main_visible(prog), "with no tray to bring it back, main must not be hidden")


if __name__ == "__main__":
    unittest.main()
