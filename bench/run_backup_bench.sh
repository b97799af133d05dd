#!/usr/bin/env bash
# Reproduces the "Backup history" figures of docs/performance.md: builds
# bench_backup, generates a store (by default a ten-year one: 3 owners x 3,650
# entries x ~1 KB of Chinese text) and a backup history of SNAPSHOTS (50)
# snapshots of it (written directly by the generator), then measures, in fresh
# processes and with the peak memory from /usr/bin/time:
#
#   - the close of the main window (snapshot + store write) in C++ on that
#     history (50 snapshots: the snapshot is appended) and on one snapshot more
#     (51: the history is more than full and starts afresh with the new
#     snapshot), each with the index beside the history (as after any close of
#     the program) and without it (a history changed behind the program's back:
#     checked in full first), RUNS times each;
#   - the same two closes done with Python's json module (load the history,
#     start afresh when it holds more than 50, add the diary, dump the history,
#     dump the store), PY_RUNS times each;
#   - the listing of the restore window (through the index and by one pass over
#     the file) and the restore of the newest snapshot;
#   - the close of the 51 snapshots when nothing else holds the old file, as
#     in the program, so that freeing it is counted too (on a file system
#     mounted with online discard that costs time in proportion to the file):
#     with the file in the page cache (as after a check in full) and without
#     (as when the index spared every read of it), FREED_RUNS times each (a
#     copy of the history each time).
#
# The generated files are deleted at the end (KEEP=1 keeps them). REUSE=1 uses
# the store and the history DATA already holds (history.kept beside the store,
# as gen_diary.py writes it), generates nothing and keeps them: with 51
# snapshots in it, RUNS=0 PY_RUNS=0 measures the closes that start afresh
# again and again on one generated history, e.g. for the twenty-year diary
#
#   d=/tmp/diary-close-bench/home/Orvo_fold/日记_Voranel_data; mkdir -p "$d"
#   tests/support/gen_diary.py "$d/日记数据_dict.txt" --preset 20y
#   tests/support/gen_diary.py "$d/history.kept" --preset 20y --snapshots 51
#   REUSE=1 DATA=/tmp/diary-close-bench RUNS=0 PY_RUNS=0 FREED_RUNS=9 \
#       BASE=../base/build/bench/bench_backup bench/run_backup_bench.sh
#
# BASE=path/to/another/bench_backup (an older build) measures the closes that
# free the old file with that build too, in the same runs, alternating which
# goes first: the figures of a change and of the code before it side by side.
# A close here prints the person's wait (snapshot + store write) and, apart,
# the freeing of the replaced history before the process exits.
#
#   bench/run_backup_bench.sh     (RUNS=5 PY_RUNS=RUNS FREED_RUNS=3 DATA=/tmp/diary-backup-bench by default)
#
# A count of 0 leaves that part out (RUNS=0 PY_RUNS=0: only the listing, the
# restore and the closes that free the old file).
#
# The diary's size comes from the environment (gen_diary.py's arguments):
# OWNERS=3 ENTRIES=3650 TEXT_BYTES=1024 by default, TEXT_BYTES_MAX (unset: every
# text TEXT_BYTES long; set: each text's size drawn from TEXT_BYTES to it),
# SNAPSHOTS=50 (1 to 50). The one-year and twenty-year diaries of
# docs/performance.md:
#
#   ENTRIES=365 TEXT_BYTES_MAX=3072 bench/run_backup_bench.sh
#   ENTRIES=7300 TEXT_BYTES_MAX=3072 RUNS=5 PY_RUNS=3 bench/run_backup_bench.sh
#
# The twenty-year history is about 4.7 GB; Python's json.load of it takes
# minutes and about 9 GB of memory, and the run needs about 10 GB of disk.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
PY_RUNS=${PY_RUNS:-$RUNS}
FREED_RUNS=${FREED_RUNS:-3}
DATA=${DATA:-/tmp/diary-backup-bench}
BUILD=${BUILD:-build-bench}
KEEP=${KEEP:-0}
REUSE=${REUSE:-0}
BASE=${BASE:-}
[ "$REUSE" != 1 ] || KEEP=1
OWNERS=${OWNERS:-3}
ENTRIES=${ENTRIES:-3650}
TEXT_BYTES=${TEXT_BYTES:-1024}
TEXT_BYTES_MAX=${TEXT_BYTES_MAX:-}
SNAPSHOTS=${SNAPSHOTS:-50}
if [ "$SNAPSHOTS" -lt 1 ] || [ "$SNAPSHOTS" -gt 50 ]; then
    echo "SNAPSHOTS must be from 1 to 50 (the close then makes one more)" >&2
    exit 2
fi

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_backup -j2 >/dev/null
bench="$BUILD/bench/bench_backup"

gen=(--owners "$OWNERS" --entries "$ENTRIES" --text-bytes "$TEXT_BYTES")
[ -z "$TEXT_BYTES_MAX" ] || gen+=(--text-bytes-max "$TEXT_BYTES_MAX")
home="$DATA/home"
folder="$home/Orvo_fold/日记_Voranel_data"
store="$folder/日记数据_dict.txt"
history="$folder/日记数据_dict(备份).txt"
# A second name of the generated history's file. A close that appends writes
# into that file (both names see it); one that starts afresh renames a new
# file over the history's name and leaves this one alone, so the full history
# is back with one link instead of a new copy of gigabytes.
kept="$folder/history.kept"
results=$(mktemp)
cleanup() {
    rm -f "$results"
    if [ "$KEEP" != 1 ]; then rm -rf "$DATA"; fi
}
trap cleanup EXIT
load_start=$(cut -d" " -f1-3 /proc/loadavg)
mkdir -p "$folder"
rm -f "$history".* "$folder"/.*.freeing-*
held=$SNAPSHOTS # snapshots in the history as found (REUSE) or generated
if [ "$REUSE" = 1 ]; then
    ln -f "$kept" "$history"
    held=$("$bench" list "$home" | python3 -c 'import json, sys; print(json.load(sys.stdin)["keys"])')
else
    rm -f "$kept"
    python3 tests/support/gen_diary.py "$store" "${gen[@]}"
    python3 tests/support/gen_diary.py "$history" "${gen[@]}" --snapshots "$SNAPSHOTS"
    ln "$history" "$kept"
fi
size=$(stat -c %s "$history")
more=$((SNAPSHOTS + 1))

# timed BEFORE[:TAG] CMD...: runs CMD (which prints one JSON line) under
# /usr/bin/time and adds the peak resident memory it reports, BEFORE (the
# snapshots in the history before the operation) and TAG to the line.
timed() {
    local before=$1 out rss
    shift
    out=$(mktemp)
    rss=$(mktemp)
    /usr/bin/time -f %M -o "$rss" "$@" >"$out"
    python3 -c 'import json, sys
d = json.loads(open(sys.argv[1]).read())
d["time_maxrss_kb"] = int(open(sys.argv[2]).read().split()[-1])
before, _, tag = sys.argv[3].partition(":")
d["before"] = int(before)
if tag:
    d["tag"] = tag
print(json.dumps(d))' "$out" "$rss" "$before" >>"$results"
    rm -f "$out" "$rss"
}

# The generated history (SNAPSHOTS snapshots) under its name, without index.
generated() {
    ln -f "$kept" "$history"
    "$bench" reset "$history" "$size"
}
# One pass over the file writes the index, as after any close of the program.
index() { "$bench" list "$home" >/dev/null; }
# One snapshot more than generated, with the index (a close that appends).
grown() {
    generated
    "$bench" close "$home" >/dev/null
}

for _ in $(seq "$RUNS"); do
    generated
    cat "$history" "$store" >/dev/null # a warm page cache
    index
    timed "$SNAPSHOTS" "$bench" close "$home" # appended: one snapshot more, index written
    timed "$more" "$bench" list "$home"       # the keys through the index
    rm -f "$history.index"
    timed "$more" "$bench" list "$home"       # the keys by one pass over the whole file
    timed "$more" "$bench" close "$home"      # indexed; starts afresh when more than 50
    ln -f "$kept" "$history"                  # back to one snapshot more, but a changed file:
    rm -f "$history.index"                    # no index, checked in full before the close
    timed "$more" "$bench" close "$home"
    generated
    timed "$SNAPSHOTS" "$bench" close "$home" # the generated history, checked in full, then the close
done
for _ in $(seq "$PY_RUNS"); do
    generated
    timed "$SNAPSHOTS" python3 bench/py_backup_bench.py close "$home"
    # Python writes the history in place: give it a file of its own (a copy of
    # the one with a snapshot more), so that the kept one survives.
    grown
    rm -f "$history" "$history.index"
    cp "$kept" "$history"
    timed "$more" python3 bench/py_backup_bench.py close "$home"
done
grown
timed "$more" "$bench" restore "$home" # the listing through the index, then the newest snapshot back
# The close that starts afresh when no other name holds the old history: the
# old file is freed during the close, its pages in the page cache too.
freed_close() { # BENCH TAG [uncached]
    rm -f "$history" "$history.index"
    cp "$kept" "$history"
    sync "$history"
    index
    [ -z "${3:-}" ] || python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$history"
    timed "$more:$2" "$1" close "$home"
}
builds=("$bench:")
[ -z "$BASE" ] || builds+=("$BASE:-base")
for run in $(seq "$FREED_RUNS"); do
    order=("${builds[@]}")
    if [ $((run % 2)) = 0 ] && [ ${#builds[@]} = 2 ]; then order=("${builds[1]}" "${builds[0]}"); fi
    for b in "${order[@]}"; do freed_close "${b%%:*}" "freed${b#*:}"; done
    for b in "${order[@]}"; do freed_close "${b%%:*}" "freed-uncached${b#*:}" uncached; done
done
load_end=$(cut -d" " -f1-3 /proc/loadavg)

python3 - "$results" "$size" "$store" "$SNAPSHOTS" "$load_start" "$load_end" "$held" <<'PY'
import json, os, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
size, store_size, n = int(sys.argv[2]), os.path.getsize(sys.argv[3]), int(sys.argv[4])
held = int(sys.argv[7])
med = statistics.median
def pick(op, impl, before, **kw):
    return [r for r in rows if r["op"] == op and r["impl"] == impl and r["before"] == before
            and all(r.get(k) == v for k, v in kw.items())]
for r in rows:  # each close did what its history asks for
    if r["op"] == "close" and r["snapshots"] != (r["before"] + 1 if r["before"] <= 50 else 1):
        sys.exit(f"a close of {r['before']} snapshots left {r['snapshots']}: {r}")
def mb(kb): return kb / 1024
def runs(rs, key="seconds"): return ", ".join(f"{r[key]:.3f}" for r in sorted(rs, key=lambda r: r[key]))
print(f"history {size / 1e6:,.0f} MB ({held} snapshots), store {store_size / 1e6:.1f} MB; load average (1, 5, 15 min)"
      f" at the start {sys.argv[5]}, at the end {sys.argv[6]}")
print("close (snapshot + store write), medians; peak memory of the process, start-up load included:")
for before in (n, n + 1):
    what = "appends" if before <= 50 else "starts afresh"
    py = pick("close", "Python", before)
    p = med(r["seconds"] for r in py) if py else 0
    groups = [("with index   ", [r for r in pick("close", "C++", before, indexed=True) if "tag" not in r]),
              ("without index", [r for r in pick("close", "C++", before, indexed=False) if "tag" not in r])]
    if before > 50:
        groups += [("freed, cached", pick("close", "C++", before, tag="freed")),
                   ("freed, not cached", pick("close", "C++", before, tag="freed-uncached")),
                   ("freed, cached, BASE", pick("close", "C++", before, tag="freed-base")),
                   ("freed, not cached, BASE", pick("close", "C++", before, tag="freed-uncached-base"))]
    for label, cc in groups:
        if not cc:
            continue
        c = med(r["seconds"] for r in cc)
        print(f"  {before:2d} snapshots ({what}), {label}: C++ {c:8.3f} s"
              f" (snapshot {med(r['backup_seconds'] for r in cc):.3f} + store write {med(r['store_write_seconds'] for r in cc):.3f}),"
              f" peak {mb(med(r['time_maxrss_kb'] for r in cc)):.1f} MB ({mb(med(r['rss_before_kb'] for r in cc)):.1f} before the close);"
              + (f" {p / c:6.1f}x faster than Python;" if py else "") + f" {len(cc)} runs: {runs(cc)}")
        if "freeing_seconds" in cc[0]:
            ex = [dict(r, exit=r["seconds"] + r["freeing_seconds"]) for r in cc]
            print(f"      then freeing the replaced history {med(r['freeing_seconds'] for r in cc):.3f} s;"
                  f" to the exit {med(r['exit'] for r in ex):.3f} s: {runs(ex, 'exit')}")
    if not py:
        continue
    print(f"  {before:2d} snapshots ({what}), Python json   : {p:8.3f} s (history {med(r['backup_seconds'] for r in py):.3f}"
          f" + store {med(r['store_write_seconds'] for r in py):.3f}), peak {mb(med(r['time_maxrss_kb'] for r in py)):.1f} MB;"
          f" {len(py)} runs: {runs(py)}")
li, lc = pick("list", "C++", n + 1, indexed=True), pick("list", "C++", n + 1, indexed=False)
if li and lc:
    print(f"listing of {lc[0]['keys']} keys: through the index {med(r['seconds'] for r in li) * 1000:.2f} ms,"
          f" peak {mb(med(r['time_maxrss_kb'] for r in li)):.1f} MB; by one pass {med(r['seconds'] for r in lc):.3f} s"
          f" ({med(r['cpu_seconds'] for r in lc):.3f} s of processor), peak {mb(med(r['time_maxrss_kb'] for r in lc)):.1f} MB")
r = pick("restore", "C++", n + 1)[0]
print(f"restore of the newest snapshot (after the listing through the index): {r['seconds']:.3f} s,"
      f" peak {mb(r['time_maxrss_kb']):.1f} MB")
print("  (freed: the close of the history's last name, which frees the old file as in the program,"
      " with the file in the page cache or not)")
PY
