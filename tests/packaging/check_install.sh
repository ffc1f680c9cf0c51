#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR (as cmake --install does for a
# user or a package) and checks what the desktop and the user meet there:
# the desktop entry and metainfo pass their validators, the icons have their
# sizes, the manual pages render without warnings, the bash completion
# completes, and the installed programs run from there, without a display
# and without reaching back into the build tree.
#
#   check_install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$2" && pwd)
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

if ! DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr --strip >/dev/null; then
  echo "FAIL: cmake --install" >&2
  exit 1
fi
USR=$STAGE/usr
APP=de.zelvo.ModbusViewer

# Everything runs as a desktop would start it: a clean environment, no
# display, and a home of its own.
mkdir -p "$STAGE/home"
run() { env -i PATH="$USR/bin:/usr/bin:/bin" HOME="$STAGE/home" LC_ALL=C.UTF-8 "$@"; }

# --- the programs -----------------------------------------------------------
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
for program in zelvo-modbus zelvo-modbus-viewer; do
  version=$(run "$program" --version 2>&1) || fail "$program --version exits with $?"
  [[ $version == "$program $project_version"* ]] || fail "$program --version says '$version'"
  help=$(run "$program" --help 2>&1) || fail "$program --help exits with $?"
  [[ $help == *"Usage: $program "* ]] || fail "$program --help has no usage line: $help"
  for text in "$version" "$help"; do
    [[ $text == *"$BUILD"* || $text == *"$SOURCE"* ]] && fail "$program names the build tree: $text"
  done
  # Nothing ties the installed binary to the build tree: no run path, no path.
  readelf -d "$USR/bin/$program" | grep -qE 'RPATH|RUNPATH' && fail "$program has a run path"
  grep -qF "$BUILD" "$USR/bin/$program" && fail "$program holds the build tree's path"
done
run zelvo-modbus-viewer --no-such-option >/dev/null 2>&1
[[ $? == 2 ]] || fail "zelvo-modbus-viewer refuses an unknown option only with a display"

# --- desktop entry, metainfo, icons -------------------------------------------
desktop=$USR/share/applications/$APP.desktop
metainfo=$USR/share/metainfo/$APP.metainfo.xml
# Hints too: they name what a menu would get wrong.
validation=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $validation ]] ||
  fail "desktop-file-validate $APP.desktop: $validation"
appstreamcli validate --no-net --explain "$metainfo" >"$STAGE/appstream.log" 2>&1 ||
  { cat "$STAGE/appstream.log" >&2; fail "appstreamcli validate"; }
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[[ -x $USR/bin/${exec_line%% *} ]] || fail "the desktop entry starts '$exec_line', which is not installed"
[[ $(sed -n 's/^Icon=//p' "$desktop") == "$APP" ]] || fail "the desktop entry's icon is not $APP"
newest_release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[[ $newest_release == "$project_version" ]] ||
  fail "the metainfo's newest release is $newest_release, the project is $project_version"
changelog_version=$(zcat "$USR/share/doc/zelvo-modbus-viewer/changelog.gz" | head -n 1 | sed 's/.*(\(.*\)).*/\1/')
[[ $changelog_version == "$project_version" ]] ||
  fail "the changelog's newest entry is $changelog_version, the project is $project_version"

[[ -f $USR/share/icons/hicolor/scalable/apps/$APP.svg ]] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png=$USR/share/icons/hicolor/${size}x${size}/apps/$APP.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$png")"
done

# --- manual pages -------------------------------------------------------------
for program in zelvo-modbus zelvo-modbus-viewer; do
  page=$USR/share/man/man1/$program.1.gz
  [[ -f $page ]] || { fail "no manual page $program(1)"; continue; }
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man $program: $warnings"
  text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "man $program has no $section section"
  done
done
# The options come from the programs' own help.
zcat "$USR/share/man/man1/zelvo-modbus-viewer.1.gz" | grep -q -- 'screenshot' || fail "viewer page lacks --screenshot"
zcat "$USR/share/man/man1/zelvo-modbus.1.gz" | grep -q -- 'read\\-holding' || fail "tool page lacks read-holding"

# --- bash completion ------------------------------------------------------------
completion=$USR/share/bash-completion/completions/zelvo-modbus
# "words being typed|expected completions"
cases=(
  "zelvo-modbus read-h|read-holding"
  "zelvo-modbus --ver|--version"
  "zelvo-modbus read-holding --po|--port"
  "zelvo-modbus write-register --mode |rtu ascii"
  "zelvo-modbus device --protocol a|ascii"
  "zelvo-modbus device --mode r|rtu"
  "zelvo-modbus simulate --parity |none odd even"
  "zelvo-modbus diagnostics return-bus-m|return-bus-message-count"
  "zelvo-modbus read-holding --timeout |"
)
for case in "${cases[@]}"; do
  words=${case%%|*}
  expected=${case#*|}
  got=$(run bash --norc --noprofile -c '
    source "$1" || exit 3
    complete -p zelvo-modbus >/dev/null || exit 4
    read -r -a COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _zelvo_modbus
    echo "${COMPREPLY[*]}"' completion "$completion" "$words") || fail "completion script: exit $?"
  [[ $got == "$expected" ]] || fail "completing '$words' gives '$got', not '$expected'"
done

[[ $status == 0 ]] && echo "installation checked"
exit $status
