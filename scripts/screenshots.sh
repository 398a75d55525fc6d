#!/usr/bin/env bash
# Renders the windows' pieces on a virtual screen into build/screenshots/ for a
# person to look at: kit.png (the kit gallery), kit-menu.png (with a choice
# menu open), main-<state>.png (the main window for fixed hub states) and
# codes*.png (the floating codes card) and settings-<state>.png (every tab of
# the settings window, its Updates card in each phase of the updater, its dialogs)
# and shell-<state>.png (a device's request window from the tray, the question
# before quitting).
# Builds what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out="$build_dir/screenshots"

BUILD_TARGET=kit-gallery bash scripts/build.sh >/dev/null
BUILD_TARGET=main-window-shots bash scripts/build.sh >/dev/null
BUILD_TARGET=settings-window-shots bash scripts/build.sh >/dev/null
BUILD_TARGET=shell-window-shots bash scripts/build.sh >/dev/null
mkdir -p "$out"

# Xvfb picks a free display itself and writes its number to the pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
read -r -t 20 display <&3 || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }

run() {
  env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$(mktemp -d)" \
    timeout 60 "$build_dir/tests/kit-gallery" --screenshot "$@" >/dev/null
}
run "$out/kit.png"
run "$out/kit-menu.png" --open Screen
echo "$out/kit.png"
echo "$out/kit-menu.png"
env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$(mktemp -d)" \
  timeout 120 "$build_dir/tests/main-window-shots" "$out"
env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$(mktemp -d)" \
  timeout 300 "$build_dir/tests/settings-window-shots" "$out"
env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$(mktemp -d)" \
  timeout 60 "$build_dir/tests/shell-window-shots" "$out"
