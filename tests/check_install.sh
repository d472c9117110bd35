#!/usr/bin/env bash
# `cmake --install` of a build puts exactly bin/pelmora and
# share/man/man1/pelmora.1 under the prefix and nothing anywhere else, the
# installed binary measures a file, and the page is docs/pelmora.1.
#
# Usage: tests/check_install.sh BUILD_DIR   (a built tree, e.g. build/release)
# Exit: 0 good, 1 a finding.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$0")
fail() { echo "$name: FAIL: $*" >&2; exit 1; }

build=${1:-}
[ -n "$build" ] || fail "usage: $name BUILD_DIR"
[ -f "$build/cmake_install.cmake" ] ||
  fail "$build is not a configured build directory"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=/opt/pelmora
dest=$scratch/root

DESTDIR=$dest ${CMAKE:-cmake} --install "$build" --prefix "$prefix" \
  >"$scratch/log" 2>&1 || fail "cmake --install failed:
$(cat "$scratch/log")"

got=$(cd "$dest" && find . ! -type d | sort)
want="./opt/pelmora/bin/pelmora
./opt/pelmora/share/man/man1/pelmora.1"
[ "$got" = "$want" ] || fail "installed files differ from what is expected
expected:
$want
installed:
$got"

bin=$dest$prefix/bin/pelmora
page=$dest$prefix/share/man/man1/pelmora.1
[ -x "$bin" ] || fail "$prefix/bin/pelmora is not executable"
cmp -s "$page" "$root/docs/pelmora.1" ||
  fail "the installed manual page is not docs/pelmora.1"

# The installed binary runs from where it was put and reads a file whole.
size=$(stat -c %s "$page")
line=$("$bin" "$page") || fail "the installed binary failed on $page: $line"
case $line in
  "$page  $size  "*" - read OK") ;;
  *) fail "the installed binary printed an unexpected line: $line" ;;
esac

echo "$name: OK: $prefix holds bin/pelmora and share/man/man1/pelmora.1 only"
