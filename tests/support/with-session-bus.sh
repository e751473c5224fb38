#!/usr/bin/env bash
# Runs a test inside a private session bus of its own.
set -euo pipefail
exec dbus-run-session -- "$@"
