#!/usr/bin/env bash
# Reproduces the "Statistics" figures of docs/performance.md: builds
# bench_statistics, generates a 20-year diary (gen_diary.py --preset 20y: 3
# owners x 7,300 entries) unless one is kept, and times the statistics window
# and its word ranking on it (offscreen, real widgets).
#
#   bench/run_statistics_bench.sh       (RUNS=11 DATA=/tmp/diary-statistics-bench BUILD=build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-11}
DATA=${DATA:-/tmp/diary-statistics-bench}
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target bench_statistics >/dev/null
mkdir -p "$DATA"
store="$DATA/日记数据_dict.txt"
[ -f "$store" ] || python3 tests/support/gen_diary.py "$store" --preset 20y
ls -l "$store" | awk '{printf "{\"store_bytes\": %s}\n", $5}'
"$BUILD/bench/bench_statistics" "$store" "$RUNS"
