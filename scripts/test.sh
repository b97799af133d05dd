#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DDIARY_WARNINGS_AS_ERRORS=ON
cd build
ctest --output-on-failure --timeout 600 -j "$(nproc)"
