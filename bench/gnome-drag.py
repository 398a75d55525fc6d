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
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

BUS = "org.gnome.Mutter.RemoteDesktop"
LEFT_BUTTON = 0x110  # BTN_LEFT
WIDTH, HEIGHT = 1920, 1080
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


def drag(x, y, dx, seconds):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, args=None, reply=None):
        return bus.call_sync(BUS, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 5000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", BUS, "CreateSession",
                   None, "(o)").unpack()[0]
    iface = BUS + ".Session"
    call(session, iface, "Start")

    def motion(mx, my):
        call(session, iface, "NotifyPointerMotionRelative",
             GLib.Variant("(dd)", (float(mx), float(my))))

    def button(pressed):
        call(session, iface, "NotifyPointerButton",
             GLib.Variant("(ib)", (LEFT_BUTTON, pressed)))

    motion(100000.0, 100000.0)
    motion(x - (WIDTH - 1), y - (HEIGHT - 1))
    time.sleep(0.2)
    button(True)
    # Past the toolkit's drag threshold in small steps, as a hand moves.
    for _ in range(6):
        time.sleep(0.03)
        motion(2, 0)
    start = time.monotonic()
    at = 12.0
    step = dx / RATE  # a full sweep each way per second
    direction = 1
    tick = start
    while time.monotonic() - start < seconds:
        tick += 1.0 / RATE
        if (direction > 0 and at + step > dx) or (direction < 0 and at - step < 0):
            direction = -direction
        motion(direction * step, 0)
        at += direction * step
        delay = tick - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    # Back to where the press began, so the window ends where it was.
    while at > 0:
        back = min(abs(step), at)
        motion(-back, 0)
        at -= back
        time.sleep(1.0 / RATE)
    time.sleep(0.1)
    button(False)
    time.sleep(0.1)
    call(session, iface, "Stop")
    print("done", flush=True)


def main():
    words = sys.argv[1:]
    if len(words) == 2 and words[0] == "window":
        window(words[1])
    elif len(words) == 5 and words[0] in ("drag", "self"):
        x, y, dx = (int(v) for v in words[1:4])
        seconds = float(words[4])
        if words[0] == "drag":
            drag(x, y, dx, seconds)
        else:
            window("drag target", x, y, dx, seconds)
    else:
        sys.exit("usage: gnome-drag.py window TITLE | drag|self X Y DX SECONDS")


if __name__ == "__main__":
    main()
