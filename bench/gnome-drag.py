#!/usr/bin/python3
# The moving window of gnome_drag_bench, in one of three ways:
#   window TITLE            a native GTK window (640 x 400, its own title bar)
#                           that prints "ready" once it shows and then waits
#   drag X Y DX SECONDS     mutter's remote desktop pointer presses at X, Y
#                           (a title bar), then moves DX pixels right and back
#                           again and again at 60 steps a second for SECONDS,
#                           back to the start and lets go: the desktop drags the window as it
#                           does a person's; prints "done"
#   self X Y DX SECONDS     an X11 window (through XWayland) that moves itself
#                           the same way, for where no drag can be driven
# Mutter offers absolute motion only within a screen-cast stream, so the
# pointer is first pushed into the bottom-right corner, where the screen's
# edge stops it, and moved from there.
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

RATE = 60


def window(title, x=None, y=None, dx=0, seconds=0):
    win = Gtk.Window(title=title)
    bar = Gtk.HeaderBar(title=title, show_close_button=True)
    win.set_titlebar(bar)
    win.set_default_size(640, 400)
    win.connect("destroy", Gtk.main_quit)
    # Where a press lands in the window says where the desktop put it.
    win.connect("button-press-event",
                lambda _w, e: print("press %d %d" % (e.x, e.y), flush=True))
    if x is not None:
        win.move(x, y)
    win.show_all()
    started = []

    def step():
        now = time.monotonic()
        if not started:
            started.append(now)
        t = now - started[0]
        if t > seconds:
            print("done", flush=True)
            Gtk.main_quit()
            return False
        # Right and back, DX pixels each way, once every two seconds.
        phase = (t % 2.0) / 2.0
        offset = dx * (2 * phase if phase < 0.5 else 2 - 2 * phase)
        win.move(x + int(offset), y)
        return True

    def shown():
        print("ready", flush=True)
        if seconds > 0:
            GLib.timeout_add(int(1000 / RATE), step)
        return False

    GLib.timeout_add(500, shown)
    Gtk.main()


def main():
    words = sys.argv[1:]
    if len(words) == 2 and words[0] == "window":
        window(words[1])
    elif len(words) == 5 and words[0] == "self":
        x, y, dx = (int(v) for v in words[1:4])
        window("drag target", x, y, dx, float(words[4]))
    else:
        sys.exit("usage: gnome-drag.py window TITLE | self X Y DX SECONDS")


if __name__ == "__main__":
    main()
