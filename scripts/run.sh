#!/usr/bin/env bash
# The one command that sets everything up and starts Vellora. Arguments go to
# Vellora. On a machine without a display it brings up a virtual screen of its
# own (Xvfb with the picom compositor) for the overlay, and takes it down when
# Vellora ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The programs only; the tests and benchmarks build with scripts/test.sh and
# scripts/bench.sh.
BUILD_TARGET=programs bash scripts/build.sh
if [ ! -x build/bin/Vellora ]; then
  echo "Built the programs in build/, but build/bin/Vellora is missing." >&2
  exit 1
fi

# A display of the person's own, a wish for no window at all, or no way to
# make a screen: Vellora runs as it is.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ] ||
  ! command -v Xvfb >/dev/null 2>&1; then
  exec build/bin/Vellora "$@"
fi

vellora_pid=
picom_pid=
xvfb_pid=
work=$(mktemp -d)

# Ends one helper by its id and waits for it.
end_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  end_process "$vellora_pid"
  end_process "$picom_pid"
  end_process "$xvfb_pid"
  rm -rf "$work"
}

# A signal to this script stops Vellora first, cleanly; the exit trap then
# takes down the screen. Ctrl-C in a terminal reaches Vellora itself too; the
# screen's helpers run in sessions of their own, so it never reaches them and
# they outlive Vellora's shutdown.
interrupted=
on_signal() {
  interrupted=1
  # Before Vellora starts there is nothing to wait for.
  [ -n "$vellora_pid" ] || exit 130
  kill -TERM "$vellora_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap on_signal INT TERM HUP

# Xvfb picks a free display number itself and writes it to the descriptor it
# is given once it accepts connections.
mkfifo "$work/display"
setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension RANDR -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
display_number=
read -r -t 20 display_number <"$work/display" || true
if [ -z "$display_number" ]; then
  echo "Vellora could not start a virtual screen (Xvfb): $(tail -n 1 "$work/xvfb.log")" >&2
  exit 1
fi
export DISPLAY=":$display_number"
export QT_QPA_PLATFORM=xcb

if command -v picom >/dev/null 2>&1; then
  setsid picom --backend xrender --config /dev/null >"$work/picom.log" 2>&1 </dev/null &
  picom_pid=$!
fi

echo "No display found: Vellora runs on a virtual screen (Xvfb $DISPLAY); this script offers no way to look at it."
build/bin/Vellora "$@" &
vellora_pid=$!
status=0
# A trapped signal cuts the wait short; Vellora is then waited for again.
while :; do
  interrupted=
  wait "$vellora_pid" && status=0 || status=$?
  [ -n "$interrupted" ] || break
done
vellora_pid=
exit "$status"
