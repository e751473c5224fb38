#!/usr/bin/env bash
# Runs a test inside a private session bus with a gnome-keyring daemon whose
# login keyring is new and unlocked (created with a throw-away password), in a throw-away home folder.
set -euo pipefail
if [ -z "${QBK_IN_KEYRING_BUS:-}" ]; then
  export QBK_IN_KEYRING_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
home="$(mktemp -d)"
trap 'kill "${GNOME_KEYRING_PID:-0}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'quillbrook-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets)"
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
export GNOME_KEYRING_CONTROL GNOME_KEYRING_PID
"$@"
