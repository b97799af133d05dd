#!/usr/bin/env bash
# Reproduces the "Calendar" figures of docs/performance.md: builds
# bench_calendar, generates a 20-year diary (gen_diary.py --preset 20y: 3
# owners x 7,300 entries) unless one is kept, and times the calendar window on
# it (offscreen, real widgets).
#
#   bench/run_calendar_bench.sh         (RUNS=21 DATA=/tmp/diary-calendar-bench BUILD=build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-21}
DATA=${DATA:-/tmp/diary-calendar-bench}
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target bench_calendar >/dev/null
mkdir -p "$DATA"
store="$DATA/日记数据_dict.txt"
[ -f "$store" ] || python3 tests/support/gen_diary.py "$store" --preset 20y
ls -l "$store" | awk '{printf "{\"store_bytes\": %s}\n", $5}'
"$BUILD/bench/bench_calendar" "$store" "$RUNS"
