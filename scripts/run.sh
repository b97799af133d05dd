#!/usr/bin/env bash
# Sets everything up, builds, and starts the diary with assets/ as its
# working folder (window icon, default picture, help document).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd assets
exec ../build/voranel-diary
