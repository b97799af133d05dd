#!/usr/bin/env bash
# Builds the program for release in build-package/, with Debian's hardening
# flags, and makes the Debian package build-package/voranel-diary_<version>_<arch>.deb
# (see packaging/). Install it with `apt-get install ./build-package/voranel-diary_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DDIARY_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build build-package --parallel "$(nproc)"
rm -f build-package/voranel-diary_*.deb
(cd build-package && cpack -G DEB)
ls build-package/voranel-diary_*.deb
