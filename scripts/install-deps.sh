#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: it does nothing when everything is already present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # libraries the build links against
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libqt6svg6 libqt6dbus6 libqt6network6 libqt6opengl6-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libssl-dev libicu-dev
  # the loopback office service's QR codes, and the QR decoder of their test
  libqrencode-dev libzbar-dev
  # loaded at run time by the client, the tests and the demo
  qt6-qpa-plugins fonts-dejavu-core libsecret-1-0 libsecret-tools dbus dbus-x11
  gnome-keyring libglib2.0-bin xvfb xauth openssl
  # the demo edits its build settings with jq
  jq
  # the desktop tests: a tray host, pointer clicks, a notification daemon
  trayer xdotool dunst util-linux x11-utils
  # the accessibility test: the AT-SPI bus and a screen reader's library
  at-spi2-core python3-pyatspi
  # the load of scripts/stress-tests.sh
  stress-ng
  # the Debian package (scripts/package.sh): its tools and its checks
  dpkg-dev desktop-file-utils appstream lintian
  # a StatusNotifier host (its settings daemon comes with it), a headless
  # Wayland compositor and Qt's Wayland platform
  xfce4-panel weston qt6-wayland
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
