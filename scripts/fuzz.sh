#!/usr/bin/env bash
# Builds the libFuzzer target of the JSON decoders with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer on) and runs it for a fixed number of inputs.
#   scripts/fuzz.sh [runs] [build-dir]
# Defaults: 200000 runs in build-fuzz/. Findings are written to the build
# folder's fuzz-findings/; the seed corpus in tests/fuzz/corpus is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200000}"
build="${2:-build-fuzz}"

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQBK_BUILD_FUZZ=ON -DQBK_BUILD_BENCH=OFF
cmake --build "$build" --target fuzz_decoders

work="$build/fuzz-corpus"
findings="$build/fuzz-findings"
mkdir -p "$work" "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/tests/fuzz/fuzz_decoders" \
  -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -dict=tests/fuzz/json.dict -artifact_prefix="$findings/" \
  "$work" tests/fuzz/corpus
