#!/usr/bin/env bash
# Builds the Debian package: packs the programs of the normal tree build/
# (which scripts/setup.sh compiles with Debian's hardening flags) with
# cpack -G DEB into build/deb. Prints the path of the .deb as its last line.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"

install_missing_packages
# The programs, their manual pages, icons and documents: what cpack installs.
build_main_tree zelvo-modbus zelvo-modbus-viewer zelvo-modbus_man zelvo-modbus-viewer_man zelvo_icons zelvo_changelog

OUT="$ROOT/build/deb"
mkdir -p "$OUT"
rm -f "$OUT"/*.deb
(cd "$ROOT/build" && cpack -G DEB -B "$OUT" >/dev/null)
ls "$OUT"/*.deb
