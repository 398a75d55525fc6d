#!/usr/bin/python3
# A pointer and keyboard of its own on a GNOME Shell desktop, through
# mutter's remote desktop API, doing what its arguments say, in order:
#   click X Y        left button pressed and released at X, Y (screen pixels)
#   key KEYSYM       a key pressed and released (an X keysym number, 0x...)
#   chord K1,K2,...  keys held down in order, then let go in reverse: a
#                    shortcut such as Control_L,Alt_L,Super_L,d
#   drag X Y DX S    left button pressed at X, Y (a title bar), then moved DX
#                    pixels right and back again and again, 60 steps a
#                    second, for S seconds, back to X, Y and let go: the
#                    desktop drags the window as it does a person's
# It prints "done" once all of it was sent, and ends with status 1 and the
# reason on standard error otherwise. The remote desktop session lives as
# long as this program: mutter ends it when its caller leaves the bus.
# Mutter offers absolute motion only within a screen-cast stream, so the
# pointer is first pushed into a corner, where the screen's edge stops it,
# and then moved from there.
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS = "org.gnome.Mutter.RemoteDesktop"
LEFT_BUTTON = 0x110  # BTN_LEFT
SHIFT = 0xFFE1  # Shift_L
# The one virtual monitor of the tests' desktop.
WIDTH, HEIGHT = 1920, 1080


def drag(move_to, motion, button, x, y, dx, seconds):
    rate = 60
    move_to(x, y)
    time.sleep(0.2)
    button(True)
    # Past the toolkit's drag threshold in small steps, as a hand moves.
    at = 0.0
    for _ in range(6):
        time.sleep(0.03)
        motion(2, 0)
        at += 2
    step = dx / rate  # a sweep each way a second
    direction = 1
    start = tick = time.monotonic()
    while time.monotonic() - start < seconds:
        tick += 1.0 / rate
        if (direction > 0 and at + step > dx) or (direction < 0 and at - step < 0):
            direction = -direction
        motion(direction * step, 0)
        at += direction * step
        delay = tick - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    # Back to where the press began, so the window ends where it was.
    while at > 0:
        back = min(step, at)
        motion(-back, 0)
        at -= back
        time.sleep(1.0 / rate)
    time.sleep(0.1)
    button(False)
    time.sleep(0.1)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, args=None, reply=None):
        return bus.call_sync(BUS, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 5000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", BUS, "CreateSession",
                   None, "(o)").unpack()[0]
    iface = BUS + ".Session"
    call(session, iface, "Start")

    def move_to(x, y):
        # The bottom-right corner: the top-left one opens the overview.
        call(session, iface, "NotifyPointerMotionRelative",
             GLib.Variant("(dd)", (100000.0, 100000.0)))
        call(session, iface, "NotifyPointerMotionRelative",
             GLib.Variant("(dd)", (float(x - (WIDTH - 1)), float(y - (HEIGHT - 1)))))

    def motion(dx, dy):
        call(session, iface, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(dx), float(dy))))

    def button(pressed):
        call(session, iface, "NotifyPointerButton",
             GLib.Variant("(ib)", (LEFT_BUTTON, pressed)))

    def key(keysym, pressed):
        call(session, iface, "NotifyKeyboardKeysym",
             GLib.Variant("(ub)", (keysym, pressed)))

    words = sys.argv[1:]
    # mutter's new virtual keyboard loses its first key: a Shift, which
    # changes nothing on its own, goes first.
    if "key" in words or "chord" in words:
        key(SHIFT, True)
        key(SHIFT, False)
        time.sleep(0.3)
    while words:
        if words[0] == "click" and len(words) >= 3:
            move_to(int(words[1]), int(words[2]))
            # mutter finds the surface under the pointer on its next frame;
            # a press sent at once could go where the pointer was before.
            time.sleep(0.15)
            button(True)
            button(False)
            time.sleep(0.05)
            words = words[3:]
        elif words[0] == "key" and len(words) >= 2:
            keysym = int(words[1], 0)
            key(keysym, True)
            time.sleep(0.02)
            key(keysym, False)
            words = words[2:]
        elif words[0] == "drag" and len(words) >= 5:
            drag(move_to, motion, button, int(words[1]), int(words[2]), int(words[3]), float(words[4]))
            words = words[5:]
        elif words[0] == "chord" and len(words) >= 2:
            keysyms = [int(k, 0) for k in words[1].split(",")]
            for keysym in keysyms:
                key(keysym, True)
                time.sleep(0.02)
            for keysym in reversed(keysyms):
                key(keysym, False)
            words = words[2:]
        else:
            sys.exit("mutter-pointer.py: cannot do " + " ".join(words))
    call(session, iface, "Stop")
    print("done", flush=True)


if __name__ == "__main__":
    main()
