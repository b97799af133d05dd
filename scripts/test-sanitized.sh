#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole test suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDIARY_SANITIZE=ON -DDIARY_WARNINGS_AS_ERRORS=ON
cmake --build build-asan --parallel "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-asan
# Leak checking on the core's tests; the window tests run on Qt's platform
# plugins, whose libraries keep allocations for the life of the process.
core='^tst_(dates|queries|store|backup|journal|instance_lock|picture_paths|folder_move)$'
ctest --output-on-failure --timeout 900 -j "$(nproc)" -R "$core"
# The kills at every syscall of the close run alone: a sanitized close beside
# another test's disk load has been seen to make one system call more in its
# counting run than in the runs it then kills.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ctest --output-on-failure --timeout 900 -j "$(nproc)" \
    -E "$core|^tst_recovery_kills\$"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ctest --output-on-failure --timeout 900 -R '^tst_recovery_kills$'
