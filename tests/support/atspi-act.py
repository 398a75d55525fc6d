#!/usr/bin/python3
# Reads and works the windows of a desktop's programs over its accessibility
# bus, as a screen reader does, run as the desktop's own user (whose session
# bus starts the accessibility bus):
#
#   atspi-act.py press APP ROLE NAME      presses the control once it can be
#   atspi-act.py showing APP ROLE NAME    waits until the node shows
#   atspi-act.py choose-screen            the screen-share dialog: the first
#                                         screen, then Share
#   atspi-act.py cancel-screen            the screen-share dialog: Cancel
#   atspi-act.py names APP ROLE           every name of that role, a line each
#
# APP is an application's accessible name, ROLE an AT-SPI role name ("push
# button", "label"). NAME matches a node's whole name, or its words once the
# mnemonic's underline and a repeated label are dropped ("_Share Share" is
# "Share"). Waits up to VEL_ATSPI_SECONDS (30) seconds; prints "done" and
# ends with 0, or prints what it saw and ends with 1.
import os
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The Action interface's calls are deprecated in name only.
warnings.filterwarnings("ignore", category=DeprecationWarning)

DIALOG_APP = "xdg-desktop-portal-gnome"
DIALOG_TITLE = "Screen Share"


def walk(node, depth=0):
    if depth > 40 or node is None:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_name() == name:
                return app
        except Exception:
            pass
    return None


def has(node, state):
    try:
        return node.get_state_set().contains(state)
    except Exception:
        return False


def named(node, wanted):
    try:
        name = node.get_name() or ""
    except Exception:
        return False
    if name == wanted:
        return True
    words = name.replace("_", "").split()
    half = len(words) // 2
    return " ".join(words) == wanted or (half > 0 and words[:half] == words[half:] and " ".join(words[:half]) == wanted)


def find(root, role, name, showing=False):
    """The first node of the role and name below root; with showing, the
    first of them that shows (a window may hold one scrolled out of view)."""
    for node in walk(root):
        try:
            if node.get_role_name() == role and named(node, name) and (
                    not showing or has(node, Atspi.StateType.SHOWING)):
                return node
        except Exception:
            pass
    return None


def act(node):
    try:
        return node.get_action_iface().do_action(0)
    except Exception:
        return False


def dialog():
    app = application(DIALOG_APP)
    if app is None:
        return None
    for node in walk(app):
        try:
            if node.get_role() == Atspi.Role.FRAME and node.get_name() == DIALOG_TITLE and has(
                    node, Atspi.StateType.SHOWING):
                return node
        except Exception:
            pass
    return None


def attempt(command, args):
    if command in ("press", "showing"):
        app = application(args[0])
        node = find(app, args[1], args[2], showing=True) if app else None
        if node is None:
            return False
        if command == "showing":
            return True
        return has(node, Atspi.StateType.SENSITIVE) and act(node)
    if command == "names":
        app = application(args[0])
        if app is None:
            return False
        for node in walk(app):
            try:
                if node.get_role_name() == args[1] and node.get_name():
                    print(node.get_name())
            except Exception:
                pass
        return True
    frame = dialog()
    if frame is None:
        return False
    if command == "cancel-screen":
        return act(find(frame, "push button", "Cancel"))
    # The Share button stays insensitive until a screen is chosen in the list.
    for node in walk(frame):
        if node.get_role() == Atspi.Role.LIST:
            node.get_selection_iface().select_child(0)
            break
    share = find(frame, "push button", "Share")
    return share is not None and has(share, Atspi.StateType.SENSITIVE) and act(share)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    end = time.monotonic() + float(os.environ.get("VEL_ATSPI_SECONDS", "30"))
    while True:
        if attempt(command, args):
            print("done", flush=True)
            return 0
        if time.monotonic() > end:
            break
        time.sleep(0.2)
    seen = [application(DIALOG_APP if command.endswith("-screen") else args[0])]
    print("not found; the application's names:", flush=True)
    for node in walk(seen[0]):
        try:
            if node.get_name():
                print("  %s: %s (%s)" % (node.get_role_name(), node.get_name(),
                                         ",".join(s.value_nick for s in node.get_state_set().get_states())))
        except Exception:
            pass
    return 1


if __name__ == "__main__":
    sys.exit(main())
