#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts the loopback office
# service with a demo office and the client against it.
#
#   bash scripts/demo.sh [--installed] [--duration <seconds>] [--out <folder>]
#
# The client's build settings for this run (<folder>/Info.json) point at the
# demo service, pin its key and trust the root certificate it made at start;
# the build's own settings are left as they are. The client runs in a
# private session bus with a throw-away keyring and home folder, so your own
# keyring, settings and any installed client are never touched; with a
# display, quillbrook-tray-bridge shows its tray icon on your desktop's
# StatusNotifier host, which is on your own bus.
#
# --installed runs the installed package's client (/usr/bin/quillbrook, with
# the settings of /usr/share/quillbrook/Info.json) in place of the build's;
# only the service is built (in build-package/ when scripts/package.sh made
# it, else in build/).
#
# With a display: pair with the printed code (or type "approve" for the setup
# QR code), then send signals from this terminal ("signal 2 seated ada": Room
# 2, patient seated, for Dr. Ada Reyes); "quit" or "Quit Quillbrook" ends it.
# Without one: the client runs under Xvfb, the service approves its setup QR
# code by itself and sends a few signals, and pictures of the panel and the
# main window go to <folder>/screenshots every few seconds; the run ends after
# --duration seconds (60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$root/build/demo"
seconds=60
installed=0
while [ $# -gt 0 ]; do
  case "$1" in
    --installed) installed=1; shift ;;
    --duration) seconds="${2:?--duration needs a number of seconds}"; shift 2 ;;
    --out) out="${2:?--out needs a folder}"; shift 2 ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "demo.sh: --duration takes whole seconds" >&2; exit 2 ;; esac
case "$out" in /*) ;; *) out="$root/$out" ;; esac

if [ "$installed" = 1 ] && { ! dpkg-query -W -f='${Status}' quillbrook 2>/dev/null | grep -q "install ok installed" \
                             || [ ! -x /usr/bin/quillbrook ]; }; then
  echo "demo.sh: the quillbrook package is not installed; make it and install it first:" >&2
  echo "  bash scripts/package.sh && apt install ./build-package/quillbrook_*_amd64.deb" >&2
  exit 1
fi

bash scripts/install-deps.sh
if [ "$installed" = 1 ]; then
  client=/usr/bin/quillbrook
  settings=/usr/share/quillbrook/Info.json
  # Only the service: in the package's build folder when there is one.
  if [ -f build-package/build.ninja ]; then
    service_build=build-package
  else
    service_build=build
    if [ ! -f build/build.ninja ]; then
      cmake --preset default
    fi
  fi
  cmake --build "$service_build" --target quillbrook-peer
  echo "The installed client $client (package quillbrook $(dpkg-query -W -f='${Version}' quillbrook)) runs against the demo office service."
else
  if [ ! -f build/build.ninja ]; then
    cmake --preset default
  fi
  cmake --build --preset default --target quillbrook quillbrook-peer quillbrook-tray-bridge
  service_build=build
  client="$root/build/bin/quillbrook"
  settings="$root/build/bin/Info.json"
fi
service="$root/$service_build/bin/quillbrook-peer"

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

rm -rf "$out"
mkdir -p "$out"
if [ "$headless" = 1 ]; then mkdir -p "$out/screenshots"; fi

peer_pid=""
client_pid=""
cleanup() {
  # Only what was started here: the client's own process group (the client,
  # its bus and its keyring daemon), then the service.
  if [ -n "$client_pid" ]; then kill -TERM -- "-$client_pid" 2>/dev/null || true; wait "$client_pid" 2>/dev/null || true; fi
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

peer_args=(--demo --ca-file "$out/root.pem" --pin-file "$out/pin.txt" --url-file "$out/url.txt")
if [ "$headless" = 1 ]; then
  # Nobody at the terminal: the service answers for the office.
  "$service" "${peer_args[@]}" --approve-pairing-after 6 --auto-signals 6 </dev/null \
    > >(tee "$out/service.log") &
else
  # The service reads its commands from this terminal.
  "$service" "${peer_args[@]}" <&0 &
fi
peer_pid=$!
for _ in $(seq 100); do [ -s "$out/url.txt" ] && break; sleep 0.1; done
if [ ! -s "$out/url.txt" ]; then
  echo "demo.sh: the demo office service did not start" >&2
  exit 1
fi
url="$(head -n1 "$out/url.txt")"
pin="$(head -n1 "$out/pin.txt")"

# This run's build settings: the client's, pointed at the demo service; the
# pictures only without a display.
shots=()
if [ "$headless" = 1 ]; then shots=("$out/screenshots"); fi
bash scripts/demo-settings.sh "$settings" "$out/Info.json" "$url" "$pin" "$out/root.pem" "${shots[@]}"
export QBK_INFO_FILE="$out/Info.json"

if [ "$headless" = 1 ]; then
  echo "No display: the client runs under Xvfb for $seconds s; screenshots go to $out/screenshots"
  # timeout ends the client with SIGTERM, which it answers by quitting.
  # The bus inside the display, so that a notification daemon it starts
  # draws on that display.
  xvfb-run -a -s "-screen 0 1280x800x24" tests/support/with-keyring.sh \
    timeout "$seconds" "$client" >"$out/client.log" 2>&1 || true
  shots=$(find "$out/screenshots" -name '*.png' | wc -l)
  echo
  echo "$shots screenshots in $out/screenshots (panel-NNN.png, window-NNN.png, screen-NNN.png; state.json beside them)"
  echo "Client log: $out/client.log; service log: $out/service.log"
  if grep -q '"paired": true' "$out/screenshots/state.json" 2>/dev/null \
     && grep -q '"office": "Maple Street Dental"' "$out/screenshots/state.json"; then
    echo "The client was paired to the demo office \"Maple Street Dental\"."
    if grep -q '"connection": "connected"' "$out/screenshots/state.json"; then
      echo "Its live connection was open at the last picture."
    else
      echo "Its live connection was not open at the last picture; see $out/client.log" >&2
    fi
  else
    echo "The client did not pair with the demo office; see $out/client.log" >&2
    exit 1
  fi
else
  # A process group of its own, so that the end of the demo reaches the
  # client inside its bus (SIGTERM, which it answers by quitting). The
  # desktop's tray host lives on the desktop's bus: the bridge shows the
  # client's tray icon there.
  QBK_DESKTOP_BUS="${DBUS_SESSION_BUS_ADDRESS:-}" QBK_TRAY_BRIDGE="$root/build/bin/quillbrook-tray-bridge" \
    setsid tests/support/with-keyring.sh tests/support/with-tray-bridge.sh "$client" \
    >"$out/client.log" 2>&1 &
  client_pid=$!
  # Either end stops the demo: "quit" here, or "Quit Quillbrook" in the client.
  wait -n "$peer_pid" "$client_pid" || true
  echo "Demo ended. Client log: $out/client.log"
fi
