#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a fixed number of inputs:
# the JSON decoders, the crash files' readers with the report validation, and
# the update image's signature parser and check.
#   scripts/fuzz.sh [runs] [preset]
# Defaults: 200000 runs with the preset "fuzz" (build-fuzz/; CI uses
# "ci-fuzz", the same with warnings as errors). Findings are written to the build
# folder's fuzz-findings/; the seed corpora in tests/fuzz are not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200000}"
preset="${2:-fuzz}"
build=build-fuzz

cmake --preset "$preset"
cmake --build --preset "$preset" --target fuzz_decoders fuzz_crash_files fuzz_image_signature

findings="$build/fuzz-findings"
mkdir -p "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run() { # target "seed corpora" [libFuzzer options...]
  local target="$1"
  local -a seeds
  read -ra seeds <<<"$2"
  shift 2
  local work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  "$build/tests/fuzz/$target" \
    -runs="$runs" -timeout=10 -rss_limit_mb=4096 "$@" \
    -artifact_prefix="$findings/$target-" \
    "$work" "${seeds[@]}"
}
run fuzz_decoders tests/fuzz/corpus -max_len=65536 -dict=tests/fuzz/json.dict
run fuzz_crash_files tests/fuzz/corpus-crash -max_len=65536 -dict=tests/fuzz/json.dict
# The image signature is seeded with the generated images and with the real
# signatures of the update tests (a program's superblob of 183,210 bytes, a
# signed disk image), copied to a folder of their own; inputs may grow to
# 256 KiB so that real-size signatures are mutated whole.
real="$build/fuzz-seeds/fuzz_image_signature"
rm -rf "$real"
mkdir -p "$real"
cp tests/update/fixtures/*.signature tests/update/fixtures/*.dmg "$real/"
run fuzz_image_signature "tests/fuzz/corpus-signature $real" -max_len=262144
