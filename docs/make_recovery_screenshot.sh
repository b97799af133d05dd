#!/usr/bin/env bash
# Takes docs/recovery-question.png: the question a person sees at the start
# after a run that did not end cleanly; and docs/second-instance.png: the
# message of a second start while that program runs. A run of the program (the typing
# child of tst_recovery, offscreen) types into today's entry and is killed
# with SIGKILL; then the program starts on that home in Xvfb. Needs build/.
set -euo pipefail
cd "$(dirname "$0")/.."
home=$(mktemp -d)
data="$home/Orvo_fold/日记_Voranel_data"
mkdir -p "$data"
printf '%s' '{"\u5f20\u4e09": {"2024-11-17": {"\u6807\u9898": "\u6628\u5929", "\u5185\u5bb9": "\u65e7\u7684\u5185\u5bb9\n"}}}' \
    > "$data/日记数据_dict.txt"

coproc typing { QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home" exec build/tests/tst_recovery --view-child "$home" 2>/dev/null; }
typing_pid=$typing_PID
while read -r line <&"${typing[0]}"; do
    case $line in
        done) break ;;
        [0-9]) printf 'n' >&"${typing[1]}" ;;
    esac
done
kill -KILL "$typing_pid"
wait "$typing_pid" 2>/dev/null || true
test -s "$data/日记数据_dict.journal"

Xvfb :96 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
sleep 1
(cd assets && DISPLAY=:96 HOME="$home" XDG_RUNTIME_DIR="$home" ../build/voranel-diary) &
program=$!
sleep 3
DISPLAY=:96 import -window root docs/recovery-question.png
(cd assets && DISPLAY=:96 HOME="$home" XDG_RUNTIME_DIR="$home" ../build/voranel-diary) &
second=$!
sleep 3
DISPLAY=:96 import -window root docs/second-instance.png
kill $second $program
