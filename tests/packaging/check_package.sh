#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it: lintian
# reports no error and no warning (the notes it still has are printed), the
# dependencies were found from the shared libraries, the files lie in their
# places and the post-install script tells about the dialout group.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

deb=$("$ROOT/scripts/package.sh" | tail -n 1) || { echo "FAIL: scripts/package.sh" >&2; exit 1; }
[[ -f $deb ]] || { echo "FAIL: no package: $deb" >&2; exit 1; }
echo "package: $deb"

# Informational tags are shown, not failed on.
lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges'
[[ ${PIPESTATUS[0]} == 0 ]] || fail "lintian reports errors or warnings"

depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libsimpleini1; do
  [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in \
  ./usr/bin/zelvo-modbus ./usr/bin/zelvo-modbus-viewer \
  ./usr/share/applications/de.zelvo.ModbusViewer.desktop \
  ./usr/share/metainfo/de.zelvo.ModbusViewer.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/de.zelvo.ModbusViewer.svg \
  ./usr/share/icons/hicolor/16x16/apps/de.zelvo.ModbusViewer.png \
  ./usr/share/icons/hicolor/256x256/apps/de.zelvo.ModbusViewer.png \
  ./usr/share/man/man1/zelvo-modbus.1.gz ./usr/share/man/man1/zelvo-modbus-viewer.1.gz \
  ./usr/share/bash-completion/completions/zelvo-modbus \
  ./usr/share/doc/zelvo-modbus-viewer/copyright ./usr/share/doc/zelvo-modbus-viewer/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

postinst=$(dpkg-deb --info "$deb" postinst) || fail "the package has no postinst"
grep -q dialout <<<"$postinst" || fail "postinst does not mention the dialout group"
# On first installation it says so; on an upgrade it stays quiet.
[[ $(sh -c "$postinst" postinst configure) == *dialout* ]] || fail "postinst configure prints no note"
[[ -z $(sh -c "$postinst" postinst configure 0.1) ]] || fail "postinst speaks on an upgrade"

[[ $status == 0 ]] && echo "package checked"
exit $status
