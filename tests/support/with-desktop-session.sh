#!/usr/bin/env bash
# Runs a command on a desktop of its own: a new Xvfb display and a private
# session bus, both stopped when the command ends (also when it fails or is
# killed). The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS and
# QT_QPA_PLATFORM=xcb; tray hosts, notification daemons and the like are
# its own to start (on that display and that bus).
#
#   with-desktop-session.sh [--screen WxH] command args...
set -euo pipefail

screen=1280x800
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
for tool in Xvfb dbus-daemon setpriv; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-desktop-session.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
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

# Starts a daemon that writes one line, where it can be reached, to its
# descriptor 3 once it is ready, and waits (bounded) for that line rather than
# for a fixed time; sets $reached. Its output goes to a file (a daemon holding
# the test's pipes keeps ctest waiting). The kernel kills it should this
# script be killed before its trap can run.
start_daemon() {
  local name="$1"
  shift
  mkfifo "$work/$name.ready"
  setpriv --pdeathsig KILL "$@" 3>"$work/$name.ready" >"$work/$name.log" 2>&1 &
  pids="$! $pids"
  reached=""
  if ! read -r -t 30 reached <"$work/$name.ready" || [ -z "$reached" ]; then
    echo "with-desktop-session.sh: $name did not start:" >&2
    cat "$work/$name.log" >&2
    exit 1
  fi
}

start_daemon display Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset
display=":$reached"
start_daemon bus dbus-daemon --session --nofork --nopidfile --print-address=3
export DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$reached" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XAUTHORITY
"$@"
