#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a fixed number of inputs:
# the JSON decoders, and the crash files' readers with the report validation.
#   scripts/fuzz.sh [runs] [build-dir]
# Defaults: 200000 runs in build-fuzz/. Findings are written to the build
# folder's fuzz-findings/; the seed corpora in tests/fuzz are not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200000}"
build="${2:-build-fuzz}"

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQBK_BUILD_FUZZ=ON -DQBK_BUILD_BENCH=OFF -DQBK_BUILD_TESTS=ON
cmake --build "$build" --target fuzz_decoders fuzz_crash_files

findings="$build/fuzz-findings"
mkdir -p "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run() { # target seed-corpus
  local work="$build/fuzz-corpus/$1"
  mkdir -p "$work"
  "$build/tests/fuzz/$1" \
    -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -dict=tests/fuzz/json.dict -artifact_prefix="$findings/$1-" \
    "$work" "$2"
}
run fuzz_decoders tests/fuzz/corpus
run fuzz_crash_files tests/fuzz/corpus-crash
