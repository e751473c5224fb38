#!/usr/bin/env bash
# Runs a command on a private session bus (the one it is started in) with
# quillbrook-tray-bridge between that bus and the desktop's (QBK_DESKTOP_BUS),
# so that a tray icon shown on the private bus appears on the desktop's
# StatusNotifier host. Without a desktop bus, a bridge or a host there, the
# command runs alone.
#
#   QBK_DESKTOP_BUS=<address> QBK_TRAY_BRIDGE=<program> with-tray-bridge.sh command args...
set -euo pipefail

bridge_pid=""
cleanup() {
  # Only the bridge started here, by its id.
  if [ -n "$bridge_pid" ]; then
    kill "$bridge_pid" 2>/dev/null || true
    wait "$bridge_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

if [ -n "${QBK_DESKTOP_BUS:-}" ] && [ -x "${QBK_TRAY_BRIDGE:-}" ]; then
  setpriv --pdeathsig KILL "$QBK_TRAY_BRIDGE" &
  bridge_pid=$!
  # Ready once it stands in for the watcher on this bus; gone at once when
  # the desktop has no host (bounded either way).
  for _ in $(seq 200); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
         --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true; then
      break
    fi
    kill -0 "$bridge_pid" 2>/dev/null || break
    sleep 0.05
  done
fi
"$@"
