#!/usr/bin/env bash
# Installs every Debian package the diary needs to build, run, test and
# package (scripts/package.sh and its check).
# Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n
    qt6-charts-dev libqt6opengl6-dev
    libgl-dev
    libsimdjson-dev libtsl-ordered-map-dev
    libicu-dev libnova-dev libopencc-dev
    fonts-noto-cjk
    fonts-symbola poppler-utils
    fcitx5-frontend-qt6
    xvfb xauth x11-utils imagemagick librsvg2-bin libxcb1-dev libxcb-xtest0-dev libxcb-damage0-dev
    libbenchmark-dev python3 ripgrep
    clang libclang-rt-14-dev
    dpkg-dev file lintian desktop-file-utils appstream strace
)

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
