#!/bin/sh
# Idle resident memory of a store paired with the loopback office service
# holding the 2,000-signal office, beside a bare QApplication and the
# service alone, measured in the same run.
#   bench/idle_memory.sh [build folder]   (default: build)
set -eu
build=${1:-build}
program="$build/bench/bench_idle_memory"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bare=$("$program" bare | sed -n 's/^VmRSS //p')
peer=$("$program" peer | sed -n 's/^VmRSS //p')
store=$("$program" store | sed -n 's/^VmRSS //p')
echo "bare QApplication          ${bare} kB"
echo "loopback service alone     ${peer} kB"
echo "service and paired store   ${store} kB"
echo "store above the service    $((store - peer)) kB"
echo "store and service above bare $((store - bare)) kB"
