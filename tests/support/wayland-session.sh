#!/usr/bin/env bash
# Starts a headless Wayland desktop with XWayland for a test, as the desktop's
# own user would have it, and stays in the foreground until it ends:
#
#   wayland-session.sh sway|gnome|kde FOLDER [MONITORS]
#
# MONITORS (1 or 2; sway and GNOME) side by side, each 1920x1080, the
# second to the right of the first.
# Once the desktop takes clients it writes FOLDER/session.env (NAME=value
# lines: DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
# and SWAYSOCK on sway); its logs go to FOLDER/*.log. On kde the desktop is
# KWin alone (kwin_wayland), Plasma's compositor. Compositors refuse to
# run as root, so a root caller runs the desktop as the user vellora-wl (made
# here when missing). Run it as the leader of a process group of its own
# (setsid): ending that group ends the desktop and everything it started;
# each process also carries VEL_WAYLAND_SESSION=FOLDER in its environment, so
# one that left the group can still be found.
set -euo pipefail

kind=${1:?sway, gnome or kde}
folder=${2:?a folder for the session}
monitors=${3:-1}
user=vellora-wl

mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
runtime=$folder/runtime
home=$folder/home
mkdir -p "$runtime" "$home"
chmod 0700 "$runtime"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # XWayland puts its socket here; made by root as X servers expect it.
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  if ! getent passwd "$user" >/dev/null; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  fi
  chown "$user:" "$runtime" "$home"
  chmod 0755 "$folder"
  as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
fi

# The desktop's environment: nothing of the caller's display, bus or runtime.
base_env=(
  "PATH=/usr/local/bin:/usr/bin:/bin"
  "HOME=$home"
  "USER=$user"
  "LOGNAME=$user"
  "XDG_RUNTIME_DIR=$runtime"
  "XDG_CONFIG_HOME=$home/.config"
  "XDG_DATA_HOME=$home/.local/share"
  "XDG_CACHE_HOME=$home/.cache"
  "VEL_WAYLAND_SESSION=$folder"
  "LANG=C.UTF-8"
  "NO_AT_BRIDGE=1"
)

ready() {
  # Written whole before it is renamed, so a reader never sees half of it.
  printf '%s\n' "$@" >"$folder/session.env.part"
  mv "$folder/session.env.part" "$folder/session.env"
}

# Waits up to $1 seconds for the command after it to succeed; says what it
# waits for, so a log cut short by the caller's own limit names the step.
wait_for() {
  local limit=$1
  shift
  echo "waiting up to $limit s for: $*" >&2
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

x_display_up() { [ -S "/tmp/.X11-unix/X${1#:}" ]; }

case $kind in
sway)
  cat >"$folder/sway.conf" <<EOF
xwayland force
output HEADLESS-1 mode 1920x1080 position 0 0
output HEADLESS-2 mode 1920x1080 position 1920 0
default_border none
default_floating_border none
focus_follows_mouse no
seat seat0 xcursor_theme default 24
exec env > $runtime/sway-child.env
EOF
  env -i "${base_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=$monitors \
    WLR_LIBINPUT_NO_DEVICES=1 XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland \
    "${as_user[@]}" sway --config "$folder/sway.conf" >"$folder/sway.log" 2>&1 &
  desktop=$!
  wait_for 30 test -s "$runtime/sway-child.env" || {
    echo "sway did not start; see $folder/sway.log" >&2
    kill "$desktop" 2>/dev/null || true
    exit 1
  }
  sleep 0.2
  get() { sed -n "s/^$1=//p" "$runtime/sway-child.env" | head -n1; }
  display=$(get DISPLAY)
  wayland=$(get WAYLAND_DISPLAY)
  swaysock=$(get SWAYSOCK)
  wait_for 30 x_display_up "$display" || {
    echo "XWayland did not start under sway; see $folder/sway.log" >&2
    kill "$desktop"
    exit 1
  }
  # XWayland admits only its own user; the tests' programs run as root.
  if [ ${#as_user[@]} -gt 0 ]; then
    env -i "${base_env[@]}" "DISPLAY=$display" "${as_user[@]}" timeout 30 xhost +si:localuser:root >/dev/null || {
      echo "sway's XWayland did not answer xhost within 30 s; see $folder/sway.log" >&2
      kill "$desktop"
      exit 1
    }
  fi
  ready "DISPLAY=$display" "WAYLAND_DISPLAY=$wayland" "XDG_RUNTIME_DIR=$runtime" "SWAYSOCK=$swaysock" \
    "XDG_CURRENT_DESKTOP=sway" "XDG_SESSION_TYPE=wayland" "VEL_SESSION_USER=$user"
  wait "$desktop"
  ;;
gnome)
  # logind's folders: without them the session's services take the machine
  # for one without seats and end.
  if [ "$(id -u)" -eq 0 ]; then mkdir -p /run/systemd/seats /run/systemd/users /run/systemd/sessions; fi
  # A system bus of the desktop's own, open to it.
  cat >"$folder/system.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$runtime/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF
  env -i "${base_env[@]}" "${as_user[@]}" dbus-daemon --nofork --config-file="$folder/system.conf" \
    >"$folder/system-bus.log" 2>&1 &
  wait_for 20 test -S "$runtime/system_bus_socket" || {
    echo "the desktop's system bus did not start; see $folder/system-bus.log" >&2
    exit 1
  }
  # Inside the session bus: its address for the test, then the shell.
  cat >"$folder/inside.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/session-bus.part"
mv "$XDG_RUNTIME_DIR/session-bus.part" "$XDG_RUNTIME_DIR/session-bus"
exec gnome-shell --headless --wayland $VEL_MONITORS
EOF
  chmod 0755 "$folder/inside.sh"
  # The stock session bus, which starts the desktop's services (its portals
  # among them) on demand, open also to the tests' own programs, which run as
  # root: a bus admits only its owner unless told otherwise.
  sed 's|<allow own="\*"/>|<allow own="*"/><allow user="*"/>|' /usr/share/dbus-1/session.conf >"$folder/session.conf"
  grep -q '<allow user="\*"/>' "$folder/session.conf" || {
    echo "the stock session.conf has no default policy to open" >&2
    exit 1
  }
  virtual_monitors="--virtual-monitor 1920x1080"
  [ "$monitors" -lt 2 ] || virtual_monitors="$virtual_monitors --virtual-monitor 1920x1080"
  env -i "${base_env[@]}" "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$runtime/system_bus_socket" "VEL_MONITORS=$virtual_monitors" \
    XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome GSETTINGS_BACKEND=memory \
    "${as_user[@]}" dbus-run-session --config-file="$folder/session.conf" -- "$folder/inside.sh" \
    >"$folder/gnome-shell.log" 2>&1 &
  desktop=$!
  # mutter names its displays once they take clients.
  found() {
    grep -q "Using public X11 display" "$folder/gnome-shell.log" 2>/dev/null &&
      grep -q "Using Wayland display name" "$folder/gnome-shell.log" 2>/dev/null
  }
  wait_for 60 found || {
    echo "GNOME Shell did not start; see $folder/gnome-shell.log" >&2
    kill "$desktop" 2>/dev/null || true
    exit 1
  }
  display=$(sed -n "s/.*Using public X11 display \(:[0-9]*\).*/\1/p" "$folder/gnome-shell.log" | head -n1)
  wayland=$(sed -n "s/.*Using Wayland display name '\([^']*\)'.*/\1/p" "$folder/gnome-shell.log" | head -n1)
  wait_for 30 x_display_up "$display" || {
    echo "XWayland did not start under GNOME Shell; see $folder/gnome-shell.log" >&2
    kill "$desktop"
    exit 1
  }
  # The shell takes its D-Bus names once its start-up is done.
  shell_up() {
    env -i "${base_env[@]}" "DBUS_SESSION_BUS_ADDRESS=$(cat "$runtime/session-bus")" "${as_user[@]}" \
      gdbus call --session --timeout 10 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.gnome.Mutter.RemoteDesktop 2>/dev/null | grep -q true
  }
  wait_for 60 shell_up || {
    echo "GNOME Shell offered no remote desktop; see $folder/gnome-shell.log" >&2
    kill "$desktop"
    exit 1
  }
  # mutter's XWayland admits only clients that show its cookie.
  xauthority=$(ls "$runtime"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
  ready "DISPLAY=$display" "WAYLAND_DISPLAY=$wayland" "XDG_RUNTIME_DIR=$runtime" "XAUTHORITY=$xauthority" \
    "DBUS_SESSION_BUS_ADDRESS=$(cat "$runtime/session-bus")" \
    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$runtime/system_bus_socket" \
    "XDG_CURRENT_DESKTOP=GNOME" "XDG_SESSION_TYPE=wayland" "VEL_SESSION_USER=$user"
  wait "$desktop"
  ;;
kde)
  # The installed kwin_wayland carries a file capability (to raise its
  # scheduling limits) that a process under setpriv may not take, and exec
  # fails; a plain copy runs the same.
  mkdir -p "$folder/kwin"
  cp /usr/bin/kwin_wayland "$folder/kwin/kwin_wayland"
  chmod 0755 "$folder/kwin" "$folder/kwin/kwin_wayland"
  # KWin starts the programs named after its options with the session's
  # environment (DISPLAY, XAUTHORITY) once XWayland is up; this one tells us.
  cat >"$folder/kwin/started.sh" <<'EOF'
#!/bin/sh
env >"$XDG_RUNTIME_DIR/kwin-child.env.part"
mv "$XDG_RUNTIME_DIR/kwin-child.env.part" "$XDG_RUNTIME_DIR/kwin-child.env"
EOF
  chmod 0755 "$folder/kwin/started.sh"
  # KWin locks an idle screen after minutes, and its locker (a Plasma
  # program that is not here) then takes every key and click.
  mkdir -p "$home/.config"
  printf '[Daemon]\nAutolock=false\nLockOnResume=false\n' >"$home/.config/kscreenlockerrc"
  # KWin's screenshots go only to programs a desktop file names as allowed,
  # found by their executable: the tests' reader runs in a copy of python3
  # of its own, since the system's python3 has a desktop file that does not.
  cp "$(readlink -f /usr/bin/python3)" "$folder/kwin/screenshot-python"
  chmod 0755 "$folder/kwin/screenshot-python"
  mkdir -p "$home/.local/share/applications"
  cat >"$home/.local/share/applications/vellora-test-screenshots.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test screenshots
Exec=$folder/kwin/screenshot-python
NoDisplay=true
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
EOF
  if [ ${#as_user[@]} -gt 0 ]; then chown -R "$user:" "$home/.config" "$home/.local"; fi
  # The fake input that clicks for the tests is offered only to trusted
  # programs (named by desktop files) unless KWin is told not to check.
  env -i "${base_env[@]}" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE \
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "${as_user[@]}" dbus-run-session -- "$folder/kwin/kwin_wayland" \
    --virtual --xwayland --width 1920 --height 1080 --socket wayland-0 "$folder/kwin/started.sh" \
    >"$folder/kwin.log" 2>&1 &
  desktop=$!
  wait_for 60 test -s "$runtime/kwin-child.env" || {
    echo "KWin did not start; see $folder/kwin.log" >&2
    kill "$desktop" 2>/dev/null || true
    exit 1
  }
  get() { sed -n "s/^$1=//p" "$runtime/kwin-child.env" | head -n1; }
  display=$(get DISPLAY)
  wait_for 30 x_display_up "$display" || {
    echo "XWayland did not start under KWin; see $folder/kwin.log" >&2
    kill "$desktop"
    exit 1
  }
  xauthority=$(get XAUTHORITY)
  # XWayland admits only its own user; the tests' programs run as root.
  if [ ${#as_user[@]} -gt 0 ]; then
    env -i "${base_env[@]}" "DISPLAY=$display" "XAUTHORITY=$xauthority" "${as_user[@]}" \
      timeout 30 xhost +si:localuser:root >/dev/null || {
      echo "KWin's XWayland did not answer xhost within 30 s; see $folder/kwin.log" >&2
      kill "$desktop"
      exit 1
    }
  fi
  ready "DISPLAY=$display" "WAYLAND_DISPLAY=$(get WAYLAND_DISPLAY)" "XDG_RUNTIME_DIR=$runtime" \
    "XAUTHORITY=$xauthority" "DBUS_SESSION_BUS_ADDRESS=$(get DBUS_SESSION_BUS_ADDRESS)" \
    "XDG_CURRENT_DESKTOP=KDE" "XDG_SESSION_TYPE=wayland" "VEL_SESSION_USER=$user"
  wait "$desktop"
  ;;
*)
  echo "wayland-session.sh: sway, gnome or kde, not $kind" >&2
  exit 2
  ;;
esac
