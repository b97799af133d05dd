#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it on this machine
# the way a person gets it: lintian on the .deb (errors fail, warnings are
# listed); apt-get installs it; the desktop entry and the AppStream metainfo
# validate; the installed program answers --version, starts offscreen from /
# with a temporary home folder, finds its own files in its installed data
# folder, and saves the diary on SIGTERM; apt-get removes it, and none of its
# files is left. Runs apt-get as root, through sudo otherwise. However the
# check ends, the package is removed again and the machine is as before.
set -euo pipefail
cd "$(dirname "$0")/.."

name=voranel-diary
share=/usr/share/$name
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

fail()
{
    echo "check-package: $*" >&2
    exit 1
}
is_installed() { dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; }

# A copy a person installed is theirs: never replace or remove it.
if is_installed; then
    fail "$name is installed on this machine already; remove it first"
fi

bash scripts/package.sh
debs=(build-package/"$name"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in build-package/, found: ${debs[*]}"
deb=$PWD/${debs[0]}
version=$(dpkg-deb -f "$deb" Version)

tmp=$(mktemp -d)
program=
cleanup()
{
    if [ -n "$program" ]; then
        kill -KILL "$program" 2>/dev/null || true
    fi
    if is_installed; then
        "${sudo[@]}" apt-get remove -y "$name" >/dev/null 2>&1 || "${sudo[@]}" dpkg --remove "$name" || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

echo "== the package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Section Depends Recommends
echo
echo "== lintian"
lintian --pedantic --display-info --fail-on error "$deb" 2>&1 | { grep -v "running with root privileges" || true; } |
    tee "$tmp/lintian.txt"
echo "lintian: $(grep -c '^E:' "$tmp/lintian.txt" || true) errors, $(grep -c '^W:' "$tmp/lintian.txt" || true) warnings"

echo "== what the package holds"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/contents.txt"
for f in /usr/bin/$name $share/tb.ico $share/Solvena.png $share/help.txt \
    /usr/share/applications/$name.desktop /usr/share/metainfo/org.voranel.diary.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/$name.png /usr/share/icons/hicolor/128x128/apps/$name.png \
    /usr/share/icons/hicolor/256x256/apps/$name.png /usr/share/icons/hicolor/scalable/apps/$name.svg \
    /usr/share/man/man1/$name.1.gz /usr/share/doc/$name/copyright /usr/share/doc/$name/changelog.gz; do
    grep -qxF "$f" "$tmp/contents.txt" || fail "the package lacks $f"
done
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
for size in 48 128 256; do
    [ "$(identify -format '%wx%h' "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png")" = "${size}x${size}" ] ||
        fail "the ${size}x${size} icon has another size"
done
for option in '\-\-help' '\-\-version'; do
    zcat "$tmp/root/usr/share/man/man1/$name.1.gz" | grep -qF -- "$option" || fail "the manual page lacks $option"
done
# The metainfo names the desktop entry the package holds.
appstreamcli validate-tree --no-net --pedantic "$tmp/root"

echo "== apt-get install"
"${sudo[@]}" apt-get install -y "$deb"
is_installed || fail "$name is not installed after apt-get install"
dpkg -L "$name" | sort >"$tmp/installed.txt"

echo "== desktop entry and metainfo as installed"
desktop-file-validate /usr/share/applications/$name.desktop >"$tmp/desktop.txt" 2>&1 || true
cat "$tmp/desktop.txt"
[ ! -s "$tmp/desktop.txt" ] || fail "desktop-file-validate found faults in the desktop entry"
appstreamcli validate --no-net --pedantic /usr/share/metainfo/org.voranel.diary.metainfo.xml

echo "== $name --version"
[ "$(command -v $name)" = /usr/bin/$name ] || fail "$name is not /usr/bin/$name on the PATH"
out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY $name --version)
echo "$out"
[ "$out" = "$name $version" ] || fail "--version printed \"$out\", expected \"$name $version\""

echo "== a start from / on the offscreen platform, ended by SIGTERM"
# One owner with an entry of long ago (no reminder, no question at start),
# stored with raw Chinese text: the program writes its own escaped form.
home=$tmp/home
data=$home/Orvo_fold/日记_Voranel_data
mkdir -p "$data" "$home/run"
chmod 700 "$home/run"
printf '%s' '{"张三": {"2000-01-01": {"标题": "旧日记", "内容": "第一天\n"}}}' >"$data/日记数据_dict.txt"
(
    cd /
    exec env HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 \
        strace -f -qq -o "$tmp/trace.txt" -e trace=%file,rt_sigaction \
        sh -c 'echo $$ >"$0"; exec '"$name" "$tmp/pid" >"$tmp/program.log" 2>&1
) &
tracer=$!
# Ready once its termination handler is in place and the welcome screen shows
# the default picture (drawn inside the event loop).
ready=false
for _ in $(seq 600); do
    if [ -s "$tmp/pid" ] && grep -q 'rt_sigaction(SIGTERM, {sa_handler=0x' "$tmp/trace.txt" 2>/dev/null &&
        grep -q "\"$share/Solvena.png\", O_RDONLY" "$tmp/trace.txt"; then
        ready=true
        break
    fi
    kill -0 "$tracer" 2>/dev/null || break
    sleep 0.1
done
program=$(cat "$tmp/pid" 2>/dev/null || true)
if [ "$ready" != true ]; then
    cat "$tmp/program.log"
    fail "the program did not show its window with the default picture from $share within a minute"
fi
kill -TERM "$program"
status=0
wait "$tracer" || status=$?
program=
cat "$tmp/program.log"
[ "$status" -eq 0 ] || fail "the program ended with status $status after SIGTERM"
if grep -qiE 'file not found|no such file' "$tmp/program.log"; then
    fail "the program's log reports a missing file"
fi
# Its own files came from the installed data folder, after a look in /.
for f in tb.ico Solvena.png; do
    grep -qE "\"$share/$f\".* = [0-9]" "$tmp/trace.txt" || fail "$share/$f was not read"
    grep -qE "\"/$f\".*ENOENT" "$tmp/trace.txt" || fail "/$f (the working folder's) was not looked for first"
done
store=$(cat "$data/日记数据_dict.txt")
expected='{"\u5f20\u4e09": {"2000-01-01": {"\u6807\u9898": "\u65e7\u65e5\u8bb0", "\u5185\u5bb9": "\u7b2c\u4e00\u5929\n"}}}'
[ "$store" = "$expected" ] || fail "the store was not written on SIGTERM: $store"
[ -s "$data/日记数据_dict(备份).txt" ] || fail "no backup snapshot was taken on SIGTERM"
echo "the store was written and a snapshot taken"

echo "== apt-get remove"
"${sudo[@]}" apt-get remove -y "$name"
! is_installed || fail "$name is still installed after apt-get remove"
left=0
while IFS= read -r f; do
    if [ -e "$f" ] && [ ! -d "$f" ]; then
        echo "left behind: $f" >&2
        left=1
    fi
done <"$tmp/installed.txt"
for d in $share /usr/share/doc/$name; do
    if [ -e "$d" ]; then
        echo "left behind: $d" >&2
        left=1
    fi
done
[ "$left" -eq 0 ] || fail "files of the package are left after apt-get remove"
echo "check-package: all checks passed ($(grep -c '^W:' "$tmp/lintian.txt" || true) lintian warnings)"
