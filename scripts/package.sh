#!/usr/bin/env bash
# Builds the Debian package: a build of the programs alone (no tests) in
# build/package with Debian's hardening flags, packed by cpack -G DEB.
# Prints the path of the .deb as its last line.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"

install_missing_packages

BUILD="$ROOT/build/deb"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Debian's flags, without the prefix map: it names this checkout's folder and
# would keep ccache from sharing objects between checkouts; the binaries are
# stripped, so no path it would rewrite stays in the package.
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
CXXFLAGS="$(sed -E 's/-f(file|debug)-prefix-map=[^ ]*//g' <<<"$CXXFLAGS")"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$BUILD"
rm -f "$BUILD"/*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
ls "$BUILD"/*.deb
