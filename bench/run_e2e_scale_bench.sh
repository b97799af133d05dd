#!/usr/bin/env bash
# Reproduces the "Through the real program" figures of docs/performance.md:
# builds the program and bench_e2e_scale in build-bench/, then runs the
# end-to-end scenario in Xvfb on a 1-year and a 20-year diary (3 owners, one
# entry a day of 1-3 KB of Chinese text, a backup history of 51 snapshots, a
# day of 200 photos of 4000x3000), RUNS times each, once with the history's
# index in place (as any earlier close leaves it) and once without (the close
# checks the whole history first). The generated data (about 10 GB for the
# 20-year diary) is deleted at the end.
#
#   bench/run_e2e_scale_bench.sh        (RUNS=3 DATA=/tmp/diary-e2e-bench by default)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
BUILD=${BUILD:-build-bench}
export DATA=${DATA:-/tmp/diary-e2e-bench}

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_e2e_scale voranel-diary -j2 >/dev/null
for size in year 20y; do
    for index in 1 0; do
        INDEX=$index "$BUILD/bench/bench_e2e_scale" "$size" "$RUNS"
    done
done
