#!/usr/bin/env bash
# Runs a test inside a private session bus with a gnome-keyring daemon whose
# login keyring is new and unlocked (created with a throw-away password), in a throw-away home folder.
set -euo pipefail
if [ -z "${QBK_IN_KEYRING_BUS:-}" ]; then
  export QBK_IN_KEYRING_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
home="$(mktemp -d)"
keyring_pid=""
cleanup() {
  # Only the daemon started here; never a process group.
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
# In the foreground (so its pid is ours to stop) with its output away from
# the test's: a daemon holding the test's pipes keeps ctest waiting.
printf 'quillbrook-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
  echo "with-keyring.sh: the Secret Service did not appear on the session bus" >&2
  exit 1
fi
"$@"
