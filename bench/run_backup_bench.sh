#!/usr/bin/env bash
# Reproduces the "Backup history" figures of docs/performance.md: builds
# bench_backup, generates a ten-year store (3 owners x 3,650 entries x ~1 KB of
# Chinese text) and a backup history of 50 snapshots of it (~1.2 GB, written
# directly by the generator), then measures, RUNS times each and in fresh
# processes, the close of the main window (snapshot + store write) in C++ and
# the same work with Python's json module, and the listing of the restore
# window; peak memory from /usr/bin/time. The generated files are deleted at
# the end (KEEP=1 keeps them).
#
#   bench/run_backup_bench.sh          (RUNS=5 DATA=/tmp/diary-backup-bench by default)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
DATA=${DATA:-/tmp/diary-backup-bench}
BUILD=${BUILD:-build-bench}
KEEP=${KEEP:-0}

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_backup -j2 >/dev/null
bench="$BUILD/bench/bench_backup"

home="$DATA/home"
folder="$home/Orvo_fold/日记_Voranel_data"
store="$folder/日记数据_dict.txt"
history="$folder/日记数据_dict(备份).txt"
results=$(mktemp)
cleanup() {
    rm -f "$results"
    if [ "$KEEP" != 1 ]; then rm -rf "$DATA"; fi
}
trap cleanup EXIT
mkdir -p "$folder"
rm -f "$history".*
python3 bench/gen_diary.py "$store" --owners 3 --entries 3650 --text-bytes 1024
python3 bench/gen_diary.py "$history" --owners 3 --entries 3650 --text-bytes 1024 --snapshots 50
size=$(stat -c %s "$history")

# timed CMD...: runs CMD (which prints one JSON line) under /usr/bin/time and
# adds the peak resident memory it reports to the line.
timed() {
    local out rss
    out=$(mktemp)
    rss=$(mktemp)
    /usr/bin/time -f %M -o "$rss" "$@" >"$out"
    python3 -c 'import json, sys
d = json.loads(open(sys.argv[1]).read())
d["time_maxrss_kb"] = int(open(sys.argv[2]).read().split()[-1])
print(json.dumps(d))' "$out" "$rss" >>"$results"
    rm -f "$out" "$rss"
}

cat "$history" "$store" >/dev/null   # a warm page cache for both sides
for _ in $(seq "$RUNS"); do
    "$bench" reset "$history" "$size"   # 50 snapshots, no index
    "$bench" list "$home" >/dev/null    # one pass over the file writes the index, as after any close
    timed "$bench" close "$home"        # 51 snapshots
    timed "$bench" list "$home"         # the 51 keys through the index
    rm -f "$history.index"
    timed "$bench" list "$home"         # the 51 keys by one pass over the whole file
    "$bench" reset "$history" "$size"
    timed python3 bench/py_backup_bench.py close "$home"
done
# A history changed behind the program's back: checked in full before the append.
"$bench" reset "$history" "$size"
timed "$bench" close "$home"
timed "$bench" restore "$home"

python3 - "$results" "$history" "$store" "$size" <<'PY'
import json, os, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
med = statistics.median
def pick(op, impl, **kw):
    return [r for r in rows if r["op"] == op and r["impl"] == impl and all(r.get(k) == v for k, v in kw.items())]
cc = pick("close", "C++", indexed=True)
pc = pick("close", "Python")
c, p = med(r["seconds"] for r in cc), med(r["seconds"] for r in pc)
cm, pm = med(r["time_maxrss_kb"] for r in cc) / 1024, med(r["time_maxrss_kb"] for r in pc) / 1024
print(f"history {int(sys.argv[4]) / 1e6:.0f} MB (50 snapshots), store {os.path.getsize(sys.argv[3]) / 1e6:.1f} MB; "
      f"{len(cc)} runs each; load avg {os.getloadavg()[0]:.1f}")
print(f"close           C++ {c:7.3f} s   Python {p:7.3f} s   ratio {p / c:5.1f}x")
print(f"  C++ snapshot {med(r['backup_seconds'] for r in cc):.3f} s + store write {med(r['store_write_seconds'] for r in cc):.3f} s;"
      f" Python history {med(r['backup_seconds'] for r in pc):.3f} s + store {med(r['store_write_seconds'] for r in pc):.3f} s")
print(f"  all runs C++    {sorted(round(r['seconds'], 3) for r in cc)}")
print(f"  all runs Python {sorted(round(r['seconds'], 2) for r in pc)}")
print(f"peak memory     C++ {cm:7.1f} MB   Python {pm:7.1f} MB   ratio {cm / pm:.3f}"
      f"  (C++ before the close: {med(r['rss_before_kb'] for r in cc) / 1024:.1f} MB)")
lc, li = pick("list", "C++", indexed=False), pick("list", "C++", indexed=True)
print(f"listing, no index (one pass) {med(r['seconds'] for r in lc):.3f} s ({med(r['cpu_seconds'] for r in lc):.3f} s of processor),"
      f" peak {med(r['time_maxrss_kb'] for r in lc) / 1024:.1f} MB;"
      f" through the index {med(r['seconds'] for r in li) * 1000:.2f} ms, peak {med(r['time_maxrss_kb'] for r in li) / 1024:.1f} MB;"
      f" keys {lc[0]['keys']}")
u = pick("close", "C++", indexed=False)[0]
print(f"close of a history without index (checked in full, then appended): {u['seconds']:.3f} s, peak {u['time_maxrss_kb'] / 1024:.1f} MB")
r = pick("restore", "C++")[0]
print(f"restore of the newest snapshot (after the listing): {r['seconds']:.3f} s, peak {r['time_maxrss_kb'] / 1024:.1f} MB")
PY
