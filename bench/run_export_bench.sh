#!/usr/bin/env bash
# Reproduces the "Export" figures of docs/performance.md: one owner's year
# with 200 twelve-megapixel photos as a PDF book (and as an HTML folder), and
# a 20-year owner (7,300 entries of 1-3 KB) as a PDF book without pictures,
# with the one-year text as a comparison; each export in a fresh process
# (time, pages, size, peak memory). Data is generated into DATA (deleted at
# the end unless KEEP=1).
#
#   bench/run_export_bench.sh        (BUILD=build-bench DATA=/tmp/diary-export-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
DATA=${DATA:-/tmp/diary-export-bench}
KEEP=${KEEP:-0}

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_export -j2 >/dev/null
bin="$BUILD/bench/bench_export"
owner=张伟  # gen_diary.py's first owner

mkdir -p "$DATA/year" "$DATA/20y"
if [ ! -f "$DATA/year/日记数据_dict.txt" ]; then
    python3 tests/support/gen_diary.py "$DATA/year/日记数据_dict.txt" --preset year --owners 1
    "$bin" --make-photos 200 "$DATA/year" "$owner" 2015-01-01
fi
[ -f "$DATA/20y/日记数据_dict.txt" ] || python3 tests/support/gen_diary.py "$DATA/20y/日记数据_dict.txt" --preset 20y --owners 1

out=$(mktemp -d)
"$bin" "$DATA/year/日记数据_dict.txt" "$owner" "$DATA/year" "$out/year-photos.pdf"
"$bin" "$DATA/year/日记数据_dict.txt" "$owner" "$DATA/year" "$out/year-photos-html" --format html
"$bin" "$DATA/year/日记数据_dict.txt" "$owner" "$DATA/year" "$out/year-text.pdf" --no-pictures
"$bin" "$DATA/20y/日记数据_dict.txt" "$owner" "$DATA/20y" "$out/20y-text.pdf" --no-pictures
rm -rf "$out"
[ "$KEEP" = 1 ] || rm -rf "$DATA"
