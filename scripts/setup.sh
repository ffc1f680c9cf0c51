#!/usr/bin/env bash
# Shared set-up for ./run and ./test: install missing Debian packages, then
# configure and build into build/ (incrementally).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libmodbus-dev mbpoll python3-pymodbus python3-serial-asyncio socat
  qt6-base-dev libgl-dev qt6-charts-dev libqt6opengl6-dev
  libsimpleini-dev libicu-dev
  libcli11-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  help2man librsvg2-bin man-db file desktop-file-utils appstream lintian dpkg-dev
  libmosquitto-dev mosquitto
  libmicrohttpd-dev prometheus python3-jinja2
  libudev-dev
  libsqlite3-dev sqlite3
)

install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# build_main_tree [TARGET...]: configures build/ (RelWithDebInfo) once and
# builds TARGETs, or everything. It is compiled with Debian's hardening flags,
# so that scripts/package.sh packs its programs instead of compiling them a
# second time. The prefix map is left out: it names this checkout's folder and
# would keep ccache from sharing objects between checkouts (the packed
# programs are stripped, so no path it would rewrite stays in them). Debug
# information is line tables only (-g1): backtraces, gdb's stepping and perf
# keep file and line, and a quarter of the compile time goes; configure a
# Debug tree of your own to look at variables.
build_main_tree() {
  local cxxflags ldflags
  cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
  cxxflags="$(sed -E 's/ *-f(file|debug)-prefix-map=[^ ]*//g; s/(^| )-g( |$)/\1-g1\2/' <<<"$cxxflags")"
  ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
  # A tree configured without these flags (by an older checkout) is
  # configured again.
  if [ ! -f "$ROOT/build/build.ninja" ] ||
     ! grep -qxF "CMAKE_CXX_FLAGS:STRING=$cxxflags" "$ROOT/build/CMakeCache.txt"; then
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
  fi
  if [ $# -gt 0 ]; then
    cmake --build "$ROOT/build" --target "$@"
  else
    cmake --build "$ROOT/build"
  fi
}

# configure_and_build DIR [extra cmake args...]
configure_and_build() {
  local dir="$1"; shift
  if [ ! -f "$ROOT/$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@"
  fi
  cmake --build "$ROOT/$dir"
}
