#!/usr/bin/env bash
# The version the programs print, as cmake/WriteVersion.cmake derives it from
# the project version and the checkout: tagged, after a tag, before any tag,
# with local changes, and from a tarball (also one unpacked inside some other
# repository, whose history must not leak in).
#
#   check_version.sh SOURCE_DIR
set -uo pipefail
SCRIPT=$(cd "$1" && pwd)/cmake/WriteVersion.cmake
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
status=0

# version_of DIR: the version written for a source tree at DIR.
version_of() {
  rm -f "$WORK/version.cpp"
  cmake -DSOURCE_DIR="$1" -DPROJECT_VERSION=0.1 -DOUTPUT="$WORK/version.cpp" -P "$SCRIPT" >/dev/null 2>&1 || return 1
  sed -n 's/^ *return "\(.*\)";$/\1/p' "$WORK/version.cpp"
}
expect() {  # expect WHAT DIR PATTERN
  local got
  got=$(version_of "$2")
  [[ $got =~ ^$3$ ]] || { echo "FAIL: $1: got '$got', want /$3/" >&2; status=1; }
}

export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
git() { command git -C "$WORK/repo" -c init.defaultBranch=main -c commit.gpgsign=false "$@" >/dev/null 2>&1; }
mkdir -p "$WORK/repo/unpacked" "$WORK/tarball"
git init
echo a >"$WORK/repo/file" && git add file && git commit -m one

expect "tarball" "$WORK/tarball" '0\.1'
expect "tarball inside another repository" "$WORK/repo/unpacked" '0\.1'
expect "no tag yet" "$WORK/repo" '0\.1-g[0-9a-f]{7,}'
git tag v0.1
expect "at the tag" "$WORK/repo" '0\.1'
echo b >"$WORK/repo/file" && git commit -am two
expect "after the tag" "$WORK/repo" '0\.1-1-g[0-9a-f]{7,}'
echo c >"$WORK/repo/file"
expect "local changes" "$WORK/repo" '0\.1-1-g[0-9a-f]{7,}-dirty'

# An unchanged version leaves the file alone, so nothing rebuilds.
version_of "$WORK/tarball" >/dev/null
touch -d '2000-01-01' "$WORK/version.cpp"
cmake -DSOURCE_DIR="$WORK/tarball" -DPROJECT_VERSION=0.1 -DOUTPUT="$WORK/version.cpp" -P "$SCRIPT"
[[ $(stat -c %Y "$WORK/version.cpp") == $(date -d '2000-01-01' +%s) ]] ||
  { echo "FAIL: an unchanged version rewrote the file" >&2; status=1; }

[[ $status == 0 ]] && echo "versions checked"
exit $status
