#!/usr/bin/env bash
# Takes docs/screenshot.png: the main window at start-up on a 1280×800 screen
# (Xvfb), with one owner who has no entry for today (the welcome screen and
# the default picture). Needs a built program in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
home=$(mktemp -d)
mkdir -p "$home/Orvo_fold/日记_Voranel_data"
printf '%s' '{"\u5f20\u4e09": {}}' > "$home/Orvo_fold/日记_Voranel_data/日记数据_dict.txt"
Xvfb :97 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
sleep 1
(cd assets && DISPLAY=:97 HOME="$home" XDG_RUNTIME_DIR="$home" QT_IM_MODULE=compose ../build/voranel-diary) &
program=$!
sleep 4
DISPLAY=:97 import -window root docs/screenshot.png
kill $program
