#!/usr/bin/env bash
# Runs every test of one preset on a machine kept busy on purpose, to find the
# tests that pass on a quiet machine and fail under load (a lost race, a wait
# on the wall clock, a thread that quits with work still queued). Run it
# before a change to tests lands.
#
#   scripts/stress-tests.sh [preset] [ctest arguments...]
#
# Builds the preset (as scripts/run-tests.sh does), then runs ctest with twice
# as many tests at once as the machine has cores, in random order, each test
# again and again until it fails or has passed STRESS_REPEAT times (3 unless
# set), while stress-ng keeps every core busy. Extra arguments go to ctest:
#
#   scripts/stress-tests.sh ci-sanitize                    # the whole suite
#   STRESS_REPEAT=100 scripts/stress-tests.sh ci-sanitize -R tst_websocket_timing
#
# STRESS_JOBS (tests at once) and STRESS_HOGS (busy workers) override the
# defaults of twice the cores and one per core. At the end it prints the load
# average seen during the run. CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true

cores="$(nproc)"
jobs="${STRESS_JOBS:-$((2 * cores))}"
hogs="${STRESS_HOGS:-$cores}"
repeat="${STRESS_REPEAT:-3}"

bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}"

work="$(mktemp -d)"
hog=""
sampler=""
finish() {
  # Only the two processes started here, by their ids.
  for pid in $hog $sampler; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The load: stress-ng's CPU workers, for as long as the tests run.
if [ "$hogs" -gt 0 ]; then
  stress-ng --cpu "$hogs" --quiet >/dev/null 2>&1 &
  hog=$!
fi
# The one-minute load average, sampled every five seconds.
while :; do
  cut -d' ' -f1 /proc/loadavg >>"$work/load"
  sleep 5
done &
sampler=$!

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

started="$(date +%s)"
set +e
ctest --preset "$preset" --parallel "$jobs" --schedule-random \
  --repeat "until-fail:$repeat" "$@" 2>&1 | tee "$work/ctest.log"
status=${PIPESTATUS[0]}
set -e
ended="$(date +%s)"

cut -d' ' -f1 /proc/loadavg >>"$work/load"
# Every finished run is one line "Test #N: name .... Passed" (or Failed ...).
runs="$(grep -cE 'Test +#[0-9]+: ' "$work/ctest.log" || true)"
failed="$(grep -E 'Test +#[0-9]+: ' "$work/ctest.log" | grep -vc ' Passed ' || true)"
awk -v preset="$preset" -v jobs="$jobs" -v hogs="$hogs" -v repeat="$repeat" \
  -v seconds="$((ended - started))" -v runs="$runs" -v failed="$failed" '
  { sum += $1; n += 1; if ($1 > max) max = $1 }
  END {
    printf "stress-tests: preset %s, %d tests at once, %d busy workers, each test up to %d runs, %d s\n",
      preset, jobs, hogs, repeat, seconds
    printf "stress-tests: %d runs, %d failed; load average (1 min) mean %.1f, highest %.1f\n",
      runs, failed, sum / n, max
  }' "$work/load"
exit "$status"
