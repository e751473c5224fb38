#!/usr/bin/env bash
# Runs a command on a Wayland session of its own: a headless weston
# compositor and a private session bus, both stopped when the command ends
# (also when it fails or is killed). The command sees WAYLAND_DISPLAY,
# XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS, and no X display: there is
# no XWayland, so Qt's Wayland platform is the only one it can use.
#
#   with-wayland-session.sh command args...
set -euo pipefail

for tool in weston dbus-daemon setpriv; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-wayland-session.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
pids=""
cleanup() {
  # Only the processes started here, by their ids.
  for pid in $pids; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $pids; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="wayland-qbk"
# Output to a file: a daemon holding the test's pipes keeps ctest waiting.
# The kernel kills it should this script be killed before its trap runs.
setpriv --pdeathsig KILL weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
pids="$weston_pid"
# Ready once its socket is there (bounded; weston says so on no descriptor).
for _ in $(seq 400); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; then
  echo "with-wayland-session.sh: weston did not start:" >&2
  cat "$work/weston.log" >&2
  exit 1
fi

mkfifo "$work/bus.ready"
setpriv --pdeathsig KILL dbus-daemon --session --nofork --nopidfile --print-address=3 \
  3>"$work/bus.ready" >"$work/bus.log" 2>&1 &
pids="$! $pids"
bus=""
if ! read -r -t 30 bus <"$work/bus.ready" || [ -z "$bus" ]; then
  echo "with-wayland-session.sh: the session bus did not start:" >&2
  cat "$work/bus.log" >&2
  exit 1
fi

export WAYLAND_DISPLAY="$socket" DBUS_SESSION_BUS_ADDRESS="$bus" XDG_SESSION_TYPE=wayland
unset DISPLAY XAUTHORITY QT_QPA_PLATFORM
"$@"
