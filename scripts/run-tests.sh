#!/usr/bin/env bash
# Sets up a fresh machine, builds the client and runs every test.
#   scripts/run-tests.sh [build-dir] [extra CMake arguments...]
# Examples:
#   scripts/run-tests.sh                      # build/ , RelWithDebInfo
#   scripts/run-tests.sh build-asan -DQBK_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
