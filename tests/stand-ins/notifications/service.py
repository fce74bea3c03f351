"""Stand-in desktop notification service for tests: owns org.freedesktop.Notifications on the
bus given by its address and holds every call unanswered until a line "release" arrives on
stdin; from then on it answers the held calls and every later one.

    python3 service.py BUS_ADDRESS

Prints "ready" once it owns the name, and "call METHOD" for every call it receives.
Python 3 with PyGObject (python3-gi) only."""

import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

REPLIES = {
    "GetCapabilities": GLib.Variant("(as)", (["body"],)),
    "Notify": GLib.Variant("(u)", (7,)),
    "CloseNotification": None,
    "GetServerInformation": GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")),
}


def main():
    loop = GLib.MainLoop()
    bus = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    held = []
    state = {"released": False}

    def answer(method, invocation):
        invocation.return_value(REPLIES.get(method))

    def on_call(_conn, _sender, _path, _iface, method, _params, invocation):
        print(f"call {method}", flush=True)
        if state["released"]:
            answer(method, invocation)
        else:
            held.append((method, invocation))

    info = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call, None, None)

    def on_stdin(channel, _cond):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        if line.strip() == "release":
            state["released"] = True
            while held:
                answer(*held.pop(0))
            print("released", flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True),
                                   lambda *_: (print("lost", flush=True), loop.quit()))
    loop.run()


if __name__ == "__main__":
    main()
