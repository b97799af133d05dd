#!/usr/bin/env bash
# Reproduces the "Store load and write" figures of docs/performance.md:
# builds bench_store, generates the store (by default 3 owners x 3,650 entries
# x ~1 KB of Chinese text, ~23 MB in the writing form), then measures the
# start-up load (one fresh process per run, C++ and Python alternating) and the
# store write, and prints medians and peak memory. The generated store is
# deleted at the end (KEEP=1 keeps it, and a kept one is used again).
#
#   bench/run_store_bench.sh            (RUNS=9 DATA=/tmp/diary-bench by default)
#
# The diary's size comes from the environment (gen_diary.py's arguments):
# OWNERS=3 ENTRIES=3650 TEXT_BYTES=1024 by default, TEXT_BYTES_MAX (unset: every
# text TEXT_BYTES long; set: each text's size drawn from TEXT_BYTES to it).
# The one-year and twenty-year diaries of docs/performance.md:
#
#   ENTRIES=365 TEXT_BYTES_MAX=3072 bench/run_store_bench.sh
#   ENTRIES=7300 TEXT_BYTES_MAX=3072 bench/run_store_bench.sh
#
# BEFORE names other build folders (space-separated, each with
# bench/bench_store built, e.g. from an earlier revision in a git worktree):
# their start-up loads run in the same loop, alternating with this build's and
# Python's, so that a busy machine weighs on all of them alike.
#
#   BEFORE="/work/old/build-bench" bench/run_store_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-9}
DATA=${DATA:-/tmp/diary-bench}
BUILD=${BUILD:-build-bench}
KEEP=${KEEP:-0}
OWNERS=${OWNERS:-3}
ENTRIES=${ENTRIES:-3650}
TEXT_BYTES=${TEXT_BYTES:-1024}
TEXT_BYTES_MAX=${TEXT_BYTES_MAX:-}
BEFORE=${BEFORE:-}

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_store -j2 >/dev/null

gen=(--owners "$OWNERS" --entries "$ENTRIES" --text-bytes "$TEXT_BYTES")
name="store-${OWNERS}x${ENTRIES}x${TEXT_BYTES}"
if [ -n "$TEXT_BYTES_MAX" ]; then
    gen+=(--text-bytes-max "$TEXT_BYTES_MAX")
    name+="-${TEXT_BYTES_MAX}"
fi
mkdir -p "$DATA"
store="$DATA/$name.txt"
results=$(mktemp)
cleanup() {
    rm -f "$results"
    if [ "$KEEP" != 1 ]; then rm -f "$store"; rmdir "$DATA" 2>/dev/null || true; fi
}
trap cleanup EXIT
echo "load average at start: $(cut -d" " -f1-3 /proc/loadavg)"
[ -s "$store" ] || python3 tests/support/gen_diary.py "$store" "${gen[@]}"
cat "$store" >/dev/null   # warm page cache for both sides
for _ in $(seq "$RUNS"); do
    "$BUILD/bench/bench_store" load "$store" >>"$results"
    for before in $BEFORE; do
        "$before/bench/bench_store" load "$store" | sed "s|\"impl\": \"C++\"|\"impl\": \"$before\"|" >>"$results"
    done
    python3 bench/py_store_bench.py load "$store" >>"$results"
done
"$BUILD/bench/bench_store" parse "$store" "$RUNS" >>"$results"
"$BUILD/bench/bench_store" write "$store" "$RUNS" >>"$results"
python3 bench/py_store_bench.py write "$store" 5 >>"$results"

python3 - "$results" "$store" <<'PY'
import json, os, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
size = os.path.getsize(sys.argv[2]) / 1e6
def pick(op, impl): return [r for r in rows if r["op"] == op and r["impl"] == impl]
cl, pl = pick("load", "C++"), pick("load", "Python")
c = statistics.median(r["seconds"] for r in cl)
p = statistics.median(r["seconds"] for r in pl)
crss = statistics.median(r["maxrss_kb"] for r in cl) / 1024
prss = statistics.median(r["maxrss_kb"] for r in pl) / 1024
base = statistics.median(r["rss_before_kb"] for r in cl) / 1024
print(f"store file: {size:.1f} MB, {cl[0]['entries']} entries; {len(cl)} runs each; load avg {os.getloadavg()[0]:.1f}"
      f" (1, 5, 15 min: {', '.join(f'{x:.1f}' for x in os.getloadavg())})")
print(f"start-up load   C++ {c*1000:7.1f} ms   Python json.load {p*1000:7.1f} ms   ratio {p/c:.1f}x")
print(f"  all runs C++    {sorted(round(r['seconds']*1000) for r in cl)}")
print(f"  all runs Python {sorted(round(r['seconds']*1000) for r in pl)}")
print(f"peak memory     C++ {crss:7.1f} MB (of which {base:.1f} MB before the load)   Python {prss:7.1f} MB")
for impl in dict.fromkeys(r["impl"] for r in rows if r["op"] == "load" and r["impl"] not in ("C++", "Python")):
    bl = pick("load", impl)
    b = statistics.median(r["seconds"] for r in bl)
    brss = statistics.median(r["maxrss_kb"] for r in bl) / 1024
    print(f"  before: {impl}")
    print(f"    start-up load {b*1000:7.1f} ms (this build {c/b:.2f}x of it), ratio to Python {p/b:.1f}x, peak memory {brss:.1f} MB")
    print(f"    all runs      {sorted(round(r['seconds']*1000) for r in bl)}")
pr = pick("parse", "C++")[0]
print(f"parse alone, repeated in one process (warm memory): {pr['median_seconds']*1000:.1f} ms")
w = pick("write", "C++")[0]; pw = pick("write", "Python")[0]
print(f"store write     C++ atomic (temp file, fdatasync, rename, folder fsync) {w['atomic_median_seconds']*1000:.1f} ms = {w['atomic_mb_per_s']:.0f} MB/s")
print(f"                C++ into a plain file (no sync, no rename) {w['file_median_seconds']*1000:.1f} ms = {w['file_mb_per_s']:.0f} MB/s")
print(f"                C++ encoding alone {w['encode_median_seconds']*1000:.1f} ms = {w['encode_mb_per_s']:.0f} MB/s; same bytes as the file: {w['file_matches']}")
print(f"                Python json.dump to a file (no sync) {pw['median_seconds']*1000:.1f} ms = {pw['mb_per_s']} MB/s")
print(f"peak memory of the write process: C++ {w['maxrss_kb'] / 1024:.1f} MB (load included), Python {pw['maxrss_kb'] / 1024:.1f} MB")
PY
