#!/usr/bin/python3
# A window that says on standard output what reaches it, one line each:
#   ready                        once it is on the screen
#   press BUTTON X Y             a pointer button went down (window coordinates)
#   key NAME                     a key went down
#   fullscreen on|off            the desktop made it full screen or not
# Started with GDK_BACKEND=wayland it is a native Wayland window, with
# GDK_BACKEND=x11 an X11 one. It covers the whole screen (--fullscreen) or
# takes the size the desktop gives it; with --override-redirect=X,Y,W,H it
# is a window the desktop does not manage, at that place and size, over
# every managed window. F11 asks the desktop to turn full
# screen on or off, as in most programs.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    title = "click logger"
    fullscreen = False
    colour = "#336699"
    placed = None
    for arg in sys.argv[1:]:
        if arg == "--fullscreen":
            fullscreen = True
        elif arg.startswith("--title="):
            title = arg[len("--title="):]
        elif arg.startswith("--colour="):
            colour = arg[len("--colour="):]
        elif arg.startswith("--override-redirect="):
            placed = [int(v) for v in arg[len("--override-redirect="):].split(",")]
    if placed:
        window = Gtk.Window(type=Gtk.WindowType.POPUP, title=title)
        window.move(placed[0], placed[1])
        window.set_default_size(placed[2], placed[3])
    else:
        window = Gtk.Window(title=title)
        window.set_default_size(800, 600)
    area = Gtk.DrawingArea()
    area.set_can_focus(True)
    area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK)
    css = Gtk.CssProvider()
    css.load_from_data(("window { background-color: %s; }" % colour).encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)

    def pressed(_widget, event):
        say("press %d %d %d" % (event.button, int(event.x), int(event.y)))
        return True

    state = {"fullscreen": False}

    def key(_widget, event):
        say("key %s" % Gdk.keyval_name(event.keyval))
        if event.keyval == Gdk.KEY_F11:
            if state["fullscreen"]:
                window.unfullscreen()
            else:
                window.fullscreen()
        return True

    def changed(_widget, event):
        now = bool(event.new_window_state & Gdk.WindowState.FULLSCREEN)
        if now != state["fullscreen"]:
            state["fullscreen"] = now
            say("fullscreen %s" % ("on" if now else "off"))
        return False

    def mapped(_widget, _event):
        # Said a little after the window is mapped, so the desktop has
        # placed it and shown its first frame by then.
        GLib.timeout_add(500, lambda: say("ready") or False)
        return False

    window.connect("map-event", mapped)
    area.connect("button-press-event", pressed)
    window.connect("key-press-event", key)
    window.connect("window-state-event", changed)
    window.connect("destroy", Gtk.main_quit)
    window.add(area)
    if fullscreen:
        window.fullscreen()
    window.show_all()
    area.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
