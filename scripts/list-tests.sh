#!/usr/bin/env bash
# Lists every test program's functions and data rows (-functions, -datatags)
# of a build into a folder, one file each: a restructuring compares the lists
# of the builds before and after it, which must hold the same tests.
#
#   scripts/list-tests.sh build /tmp/after; diff -r /tmp/before /tmp/after
set -euo pipefail
build=${1:?usage: list-tests.sh BUILD OUT}
out=${2:?usage: list-tests.sh BUILD OUT}
mkdir -p "$out"
find "$build/tests" -maxdepth 3 -type f -name 'tst_*' -perm -u+x | sort | while read -r t; do
    n=$(basename "$t")
    QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 timeout 60 "$t" -functions >"$out/$n.functions" 2>/dev/null || true
    QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 timeout 60 "$t" -datatags >"$out/$n.datatags" 2>/dev/null || true
done
