#!/usr/bin/env bash
# Reproduces the "Search results" figures of docs/performance.md: builds
# bench_search, generates a 20-year diary (gen_diary.py --preset 20y: 3 owners
# x 7,300 entries) unless one is kept, times 查找, its results list and
# 简繁通用 on it (offscreen, real widgets), and times `rg -F -c` over the same
# titles and texts written as plain UTF-8 (a file per owner) in the same run.
#
#   bench/run_search_bench.sh [NEEDLE...]   (RUNS=21 DATA=/tmp/diary-search-bench BUILD=build-bench)
#
# ripgrep comes from Debian (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-21}
DATA=${DATA:-/tmp/diary-search-bench}
BUILD=${BUILD:-build-bench}
if [ $# -eq 0 ]; then
    set -- 我们 的 无此一词 # in a few dozen entries, in nearly all, in none
fi
command -v rg >/dev/null || { echo "ripgrep is missing: bash scripts/setup.sh" >&2; exit 1; }
# A build folder configured already (with the benchmarks on) is used as it is.
[ -f "$BUILD/CMakeCache.txt" ] \
    || cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target bench_search >/dev/null
mkdir -p "$DATA"
store="$DATA/日记数据_dict.txt"
[ -f "$store" ] || python3 tests/support/gen_diary.py "$store" --preset 20y
ls -l "$store" | awk '{printf "{\"store_bytes\": %s}\n", $5}'
texts="$DATA/texts"
rm -rf "$texts"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_search" "$store" --dump "$texts"
du -b "$texts" | awk '{printf "{\"texts_bytes\": %s}\n", $1}'

# ripgrep first, on files the dump just wrote (in the page cache, as the
# program's diary is in memory): the median wall-clock time of RUNS runs,
# process start included, over one owner's file and over every owner's.
python3 - "$RUNS" "$texts" "$@" <<'PY'
import json, subprocess, sys, time, statistics
runs, texts, needles = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
for needle in needles:
    for scope, paths in (("one owner", [texts + "/owner0.txt"]), ("every owner", [texts])):
        times = []
        for _ in range(runs):
            t = time.perf_counter()
            out = subprocess.run(["rg", "-F", "-c", "--no-config", needle, *paths], capture_output=True, text=True)
            times.append(time.perf_counter() - t)
        lines = sum(int(l.rsplit(":", 1)[-1]) for l in out.stdout.split()) if out.stdout else 0
        print(json.dumps({"op": "rg -F -c, " + scope, "needle": needle, "ms": round(statistics.median(times) * 1000, 3),
                          "matching_lines": lines}, ensure_ascii=False))
PY
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_search" "$store" "$RUNS" "$@"
