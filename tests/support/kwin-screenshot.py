#!/usr/bin/python3
# What KWin's screen shows, through its ScreenShot2 D-Bus service, written as
# a binary PPM (8-bit RGB rows), as grim writes it on sway:
#   kwin-screenshot.py FILE
# It ends with status 1 and the reason on standard error when KWin refused
# or sent no picture. KWin writes the raw picture into the pipe it is given
# and answers with its size, row stride and QImage format.
import os
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# QImage formats KWin sends: 32-bit words, alpha first, in host byte order.
ARGB32 = {4, 5, 6}  # RGB32, ARGB32, ARGB32_Premultiplied


def main():
    if len(sys.argv) != 2:
        print("usage: kwin-screenshot.py FILE", file=sys.stderr)
        return 2
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    data = bytearray()

    def drain():
        while True:
            chunk = os.read(read_end, 1 << 20)
            if not chunk:
                return
            data.extend(chunk)

    # KWin writes from a thread of its own once it answered; the reader
    # runs meanwhile so a full pipe never stops it.
    reader = threading.Thread(target=drain)
    reader.start()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
            "CaptureActiveScreen",
            GLib.Variant("(a{sv}h)", ({"native-resolution": GLib.Variant("b", True)}, 0)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 20000, fds, None)
    except GLib.Error as error:
        print("KWin took no screenshot: " + error.message, file=sys.stderr)
        fds = None
        reader.join(timeout=20)
        return 1
    fds = None  # closes our copy of the write end, so the reader sees its end
    reader.join(timeout=20)
    if reader.is_alive():
        print("KWin's picture never ended", file=sys.stderr)
        return 1
    results = reply.unpack()[0]
    width, height = results.get("width", 0), results.get("height", 0)
    stride, image_format = results.get("stride", 0), results.get("format", 0)
    if image_format not in ARGB32 or width <= 0 or height <= 0 or len(data) < stride * height:
        print(f"KWin sent a picture we cannot read: {results}, {len(data)} bytes", file=sys.stderr)
        return 1
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = memoryview(data)[y * stride:y * stride + width * 4]
        # Little-endian words: blue, green, red, alpha in memory.
        rgb[y * width * 3 + 0:(y + 1) * width * 3:3] = row[2::4]
        rgb[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
        rgb[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
    with open(sys.argv[1] + ".part", "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        out.write(rgb)
    os.rename(sys.argv[1] + ".part", sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
