"""A notification server of our own, as a desktop would run one: it owns the name
org.freedesktop.Notifications on the session bus and records what it is asked to show.

Run as a program (python3 fake_notifications.py) it serves until killed: it prints
"serving" once it owns the name, then one JSON object per Notify call, one per line,
flushed: {"app_name", "app_icon", "summary", "body", "hints", "expire_timeout"}.
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

# What the server says it can do: a body, read as markup (as GNOME's and KDE's do).
CAPABILITIES = ["body", "body-markup"]


def serve():
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    shown = [0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (CAPABILITIES,)))
        elif method == "Notify":
            app_name, _, app_icon, summary, body, _, hints, expire = params.unpack()
            print(json.dumps({"app_name": app_name, "app_icon": app_icon, "summary": summary,
                              "body": body, "hints": hints, "expire_timeout": expire},
                             ensure_ascii=False), flush=True)
            shown[0] += 1
            invocation.return_value(GLib.Variant("(u)", (shown[0],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "charvex tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0],
                                   on_call, None, None)

    def on_name(connection, name):
        print("serving", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(serve())
