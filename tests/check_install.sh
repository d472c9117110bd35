#!/usr/bin/env bash
# `cmake --install` of a build puts exactly the command, its manual page and
# Debian's two documentation files under the prefix, and nothing anywhere
# else:
#   bin/pelmora
#   share/man/man1/pelmora.1.gz         docs/pelmora.1, gzipped
#   share/doc/pelmora/copyright         the licence, machine-readable
#   share/doc/pelmora/changelog.gz      the Debian changelog, gzipped
# The installed binary is the one built (check_linkage.sh looks at what it
# links), and measures a file; `--strip` installs it stripped, tag and all.
#
# Usage: tests/check_install.sh BUILD_DIR   (a built tree, e.g. build/release)
# Exit: 0 good, 1 a finding, 77 a tool it needs is missing.
. "$(dirname "$0")/lib.sh"

build=${1:-}
[ -n "$build" ] || fail "usage: $name BUILD_DIR"
[ -f "$build/cmake_install.cmake" ] ||
  fail "$build is not a configured build directory"
need zcat gzip
need readelf binutils

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=/opt/pelmora

# install DEST [OPTION...]: cmake --install of the build into DEST.
install() {
  local dest=$1
  shift
  DESTDIR=$dest ${CMAKE:-cmake} --install "$build" --prefix "$prefix" "$@" \
    >"$scratch/log" 2>&1 || fail "cmake --install $* failed:
$(cat "$scratch/log")"
}

dest=$scratch/root
install "$dest"
got=$(cd "$dest" && find . ! -type d | sort)
want="./opt/pelmora/bin/pelmora
./opt/pelmora/share/doc/pelmora/changelog.gz
./opt/pelmora/share/doc/pelmora/copyright
./opt/pelmora/share/man/man1/pelmora.1.gz"
[ "$got" = "$want" ] || fail "installed files differ from what is expected
expected:
$want
installed:
$got"

at=$dest$prefix
bin=$at/bin/pelmora
[ -x "$bin" ] || fail "$prefix/bin/pelmora is not executable"
cmp -s "$bin" "$build/pelmora" || fail "$prefix/bin/pelmora is not the" \
  "binary built in $build"
zcat "$at/share/man/man1/pelmora.1.gz" | cmp -s - "$root/docs/pelmora.1" ||
  fail "the installed manual page is not docs/pelmora.1"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$at/share/doc/pelmora/copyright" ||
  fail "share/doc/pelmora/copyright is not in the machine-readable format"
zcat "$at/share/doc/pelmora/changelog.gz" | head -n 1 |
  grep -q '^pelmora (.*) .*; urgency=' ||
  fail "share/doc/pelmora/changelog.gz does not start with a Debian entry"

# The installed binary runs from where it was put and reads a file whole.
page=$at/share/doc/pelmora/copyright
size=$(stat -c %s "$page")
line=$("$bin" "$page") || fail "the installed binary failed on $page: $line"
case $line in
  "$page  $size  "*" - read OK") ;;
  *) fail "the installed binary printed an unexpected line: $line" ;;
esac

# A stripped install drops the symbols and the sections Debian strips too.
stripped=$scratch/stripped
install "$stripped" --strip
sections=$(readelf --wide --sections "$stripped$prefix/bin/pelmora")
for section in .symtab .comment .note; do
  ! grep -qE " \\$section +" <<<"$sections" ||
    fail "the binary installed with --strip keeps its $section section"
done

echo "$name: OK: $prefix holds bin/pelmora, its manual page, copyright and" \
  "changelog only"
