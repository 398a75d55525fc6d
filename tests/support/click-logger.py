#!/usr/bin/python3
# A window that says on standard output what reaches it, one line each:
#   ready                        once it is on the screen
#   press BUTTON X Y             a pointer button went down (window coordinates)
#   key NAME                     a key went down
# Started with GDK_BACKEND=wayland it is a native Wayland window, with
# GDK_BACKEND=x11 an X11 one. It covers the whole screen (--fullscreen) or
# takes the size the desktop gives it.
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
    for arg in sys.argv[1:]:
        if arg == "--fullscreen":
            fullscreen = True
        elif arg.startswith("--title="):
            title = arg[len("--title="):]
        elif arg.startswith("--colour="):
            colour = arg[len("--colour="):]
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

    def key(_widget, event):
        say("key %s" % Gdk.keyval_name(event.keyval))
        return True

    def mapped(_widget, _event):
        # Said a little after the window is mapped, so the desktop has
        # placed it and shown its first frame by then.
        GLib.timeout_add(500, lambda: say("ready") or False)
        return False

    window.connect("map-event", mapped)
    area.connect("button-press-event", pressed)
    window.connect("key-press-event", key)
    window.connect("destroy", Gtk.main_quit)
    window.add(area)
    if fullscreen:
        window.fullscreen()
    window.show_all()
    area.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
