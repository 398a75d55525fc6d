#!/usr/bin/env bash
# Installs every Debian package Vellora needs to build, run and test.
# Run as root on Debian 12; safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev lld
  # libraries
  nlohmann-json3-dev libssl-dev libicu-dev libsecret-1-dev libavahi-client-dev libqrencode-dev qt6-base-dev
  libx11-dev libxrandr-dev libxtst-dev libxfixes-dev libxext-dev libxcomposite-dev libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev zlib1g-dev libheif-dev
  qt6-webengine-dev
  # Live view's capture: XCB with RandR, RENDER, Composite, MIT-SHM, XFixes and DAMAGE
  libxcb1-dev libxcb-randr0-dev libxcb-render0-dev libxcb-render-util0-dev libxcb-composite0-dev libxcb-shm0-dev
  libxcb-xfixes0-dev libxcb-damage0-dev
  # the overlay's input shape renewals, set from a connection of their own;
  # the tests watch the pictures that follow them
  libxcb-shape0-dev libxdamage-dev
  # the screen of a Wayland session: the ScreenCast portal's PipeWire stream
  # (and the daemon the tests run a private copy of)
  libpipewire-0.3-dev pipewire-bin
  # the self-updater: its HTTPS client and its archive reader
  libcurl4-openssl-dev libarchive-dev
  # scripts/sign-copy.sh, the release step that signs a built program
  openssl
  # the USB bridge's property lists
  libplist-dev libplist3
  # the windows' Qt Quick kit: its modules, the logo's SVG reader, and AT-SPI
  qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript libqt6svg6 at-spi2-core libatspi2.0-dev libfreetype-dev
  # fonts the drawing's text styles map to, and the colour emoji their marks fall back to
  fonts-dejavu-core fonts-liberation2 fonts-noto-color-emoji
  # the windows' text, rounded titles and symbols
  fonts-inter fonts-quicksand fonts-material-design-icons-iconfont
  # runtime services the desktop normally has
  dbus avahi-daemon
  # GNOME's keyboard shortcut schemas, which Settings adds Vellora's shortcuts to
  gnome-settings-daemon-common
  # the daemon that reaches iPhones and iPads on the cable
  usbmuxd
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev gnome-keyring util-linux iproute2 wrk nginx-light
  xvfb picom xdotool x11-utils chromium desktop-file-utils libglib2.0-bin
  # xwd, the screenshot tool the overlay must not disturb
  x11-apps
  # the library tests watch its system calls
  strace
  # a test that hangs reports every thread's stack before it is ended
  gdb
  # the slides remote's presentation program, played in its tests
  libreoffice-impress
  # the relay benchmark's yardstick
  socat
  # the Live view benchmark's yardstick (cjpeg)
  libjpeg-turbo-progs
  # window managers the overlay is tested under (xfwm4 reads its settings from xfconfd)
  openbox xfwm4 xfconf
  # Wayland desktops the overlay is tested in, headless, with XWayland: sway and
  # GNOME Shell; grim takes sway's screenshots, a GTK window through python3-gi
  # logs the clicks that reach a native window, and Qt's own Wayland platform
  # is there as on a desktop that has it, which the overlay must not take
  # (xhost lets the tests' programs, run as root, onto sway's XWayland); wtype
  # types the keys a sway binding takes
  sway xwayland grim wtype gnome-shell python3-gi gir1.2-gtk-3.0 qt6-wayland x11-xserver-utils
  # KDE Plasma's compositor, headless with XWayland: its layer shell takes
  # the overlay, its fake input clicks and types for the tests, its own
  # global shortcuts run a bound command and its screenshots read the screen
  kwin-wayland
  # gsd-media-keys, which grabs GNOME's own keyboard shortcuts and runs
  # their commands, as in every GNOME session
  gnome-settings-daemon
  # the desktop's own ScreenCast portal and its GNOME back end, with the PipeWire
  # daemon and the session manager that grants a portal's streams, for the one
  # test that answers the real dialog
  xdg-desktop-portal xdg-desktop-portal-gnome pipewire wireplumber
  # the tests answer that dialog over the accessibility bus, as a screen reader does
  gir1.2-atspi-2.0
  # the overlay's layer-shell client on wlroots desktops, and the tests' virtual mouse there
  libwayland-dev wayland-protocols
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (apt-get install needs it)" >&2
  exit 1
fi

# Node runs the controller page's tests; a machine may bring its own newer one.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # Without a sync after every file dpkg unpacks a fresh machine's thousand
  # packages in half the time; an install cut off by a power loss is simply
  # run again.
  apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi

# Compositors refuse to run as root: the tests run their desktops as this user.
getent passwd vellora-wl >/dev/null ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin vellora-wl

# The browser tests drive Debian's Chromium through playwright-core, pinned in
# tests/web/package-lock.json (no browser download: it uses /usr/bin/chromium).
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/tests/web/package-lock.json" ] && [ ! -d "$here/tests/web/node_modules/playwright-core" ]; then
  npm ci --prefix "$here/tests/web" --no-audit --no-fund
fi
