"""A stand-in file manager for tests: owns org.freedesktop.FileManager1 on the
session bus and prints the URIs of every ShowItems call."""

import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
  <method name="ShowFolders"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
</interface></node>"""


def on_call(connection, sender, path, interface, method, params, invocation):
    uris, _startup = params.unpack()
    print(f"{method} {' '.join(uris)}", flush=True)
    invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: sys.exit(1))
GLib.MainLoop().run()
