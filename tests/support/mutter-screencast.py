#!/usr/bin/python3
# The screen of a GNOME Shell desktop as a PipeWire stream, through mutter's
# own screen-cast API (org.gnome.Mutter.ScreenCast), which asks no one: the
# primary monitor with the pointer drawn in. It prints "node N" once mutter
# has made the stream N, and keeps the session until it is ended; it ends
# with status 1 and the reason on standard error otherwise.
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS = "org.gnome.Mutter.ScreenCast"
CURSOR_EMBEDDED = 1


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, args=None, reply=None):
        return bus.call_sync(BUS, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 10000, None)

    session = call("/org/gnome/Mutter/ScreenCast", BUS, "CreateSession",
                   GLib.Variant("(a{sv})", ({},)), "(o)").unpack()[0]
    stream = call(session, BUS + ".Session", "RecordMonitor",
                  GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", CURSOR_EMBEDDED)})),
                  "(o)").unpack()[0]

    def added(_connection, _sender, _path, _interface, _signal, parameters, _data):
        print("node %d" % parameters.unpack()[0], flush=True)

    bus.signal_subscribe(BUS, BUS + ".Stream", "PipeWireStreamAdded", stream, None,
                         Gio.DBusSignalFlags.NONE, added, None)
    call(session, BUS + ".Session", "Start")
    GLib.MainLoop().run()


if __name__ == "__main__":
    try:
        main()
    except GLib.Error as error:
        print(error.message, file=sys.stderr)
        sys.exit(1)
