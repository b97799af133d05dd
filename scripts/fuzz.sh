#!/usr/bin/env bash
# Fuzzing the readers of outside bytes (clang's libFuzzer).
#   scripts/fuzz.sh run <target> <seconds>   fuzz one target, growing fuzz/corpus/<target>
#   scripts/fuzz.sh replay                   run every target over its corpus once (no new fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDIARY_BUILD_FUZZ=ON -DDIARY_BUILD_TESTS=OFF >/dev/null
targets=$(sed -n 's/^add_diary_fuzzer(\(fuzz_[a-z_]*\).*/\1/p' fuzz/CMakeLists.txt)
cmake --build build-fuzz --parallel "$(nproc)" --target $targets
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
case "${1:-replay}" in
run)
    target=$2
    mkdir -p "fuzz/corpus/${target#fuzz_}" build-fuzz/found
    build-fuzz/fuzz/$target "fuzz/corpus/${target#fuzz_}" -max_total_time="${3:-600}" \
        -artifact_prefix=build-fuzz/found/ -max_len=65536 -timeout=10 -rss_limit_mb=2048
    ;;
replay)
    for t in $targets; do
        echo "replaying $t"
        build-fuzz/fuzz/$t -runs=0 "fuzz/corpus/${t#fuzz_}"
    done
    ;;
esac
