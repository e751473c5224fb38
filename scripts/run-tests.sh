#!/usr/bin/env bash
# Sets up a fresh machine, builds the client with one CMake preset and runs
# every test.
#   scripts/run-tests.sh [preset] [extra CMake arguments...]
# Examples:
#   scripts/run-tests.sh                  # preset "default": build/, RelWithDebInfo
#   scripts/run-tests.sh sanitize         # build-asan/, AddressSanitizer and UBSan
#   scripts/run-tests.sh ci               # what CI runs: warnings are errors
# The presets are in CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true

bash scripts/install-deps.sh
cmake --preset "$preset" "$@"
cmake --build --preset "$preset" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --preset "$preset" --parallel "$(nproc)"
