#!/usr/bin/env bash
# Builds the Debian package: a Release build of its own with Debian's build flags (hardening
# included), laid out for /usr (install/package.cmake) and packed by CPack into
# BUILD_DIR/zbg_<version>_<arch>.deb, whose path is the last line printed.
#   scripts/package.sh [BUILD_DIR]      BUILD_DIR defaults to build-package
#
#   sudo apt install ./build-package/zbg_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build="${1:-build-package}"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
# Built as Debian builds its packages, without -Werror: the warning gate is the test build's, and
# at -O2 GCC 12 reports false overlaps in std::string code (its bug 105329).
env -u CI cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DZBG_INSTALL_LAYOUT=package -DZBG_BUILD_TESTS=OFF -DZBG_BUILD_TOOLS=OFF -DZBG_BUILD_BENCH=OFF -DZBG_SANITIZE=OFF -DZBG_TSAN=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -f "$build"/zbg_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >cpack.log) || {
    cat "$build/cpack.log" >&2
    exit 1
}
deb="$(ls "$build"/zbg_*.deb)"
echo "package: $(realpath "$deb")"
