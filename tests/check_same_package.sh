#!/usr/bin/env bash
# Two .debs of one commit, one from an architecture preset (CPack) and one
# from the source package (dpkg-buildpackage), are the same package: the
# same paths with the same modes and owners, every file but the binary the
# same bytes, and the same control fields but Installed-Size (CPack counts
# the directories' own sizes in it, dpkg-deb does not). The one path apart
# is ./, the root, which dpkg-deb packs and CPack does not.
#
# Usage: tests/check_same_package.sh CPACK_DEB DPKG_DEB
# Exit: 0 the same, 1 a difference, 77 dpkg-deb not installed.
. "$(dirname "$0")/lib.sh"

[ $# -eq 2 ] || fail "usage: $name CPACK_DEB DPKG_DEB"
for deb; do [ -f "$deb" ] || fail "no package at $deb"; done
need dpkg-deb dpkg
binary=./usr/bin/pelmora

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# listing DEB: mode, owner and path of each member, the root left out.
listing() {
  dpkg-deb -c "$1" | awk '$6 != "./" { print $1, $2, $6 }'
}
listing "$1" >"$scratch/one"
listing "$2" >"$scratch/two"
diff -u "$scratch/one" "$scratch/two" >"$scratch/diff" ||
  fail "the packages hold different paths, modes or owners:
$(cat "$scratch/diff")"

mkdir "$scratch/a" "$scratch/b"
dpkg-deb -x "$1" "$scratch/a"
dpkg-deb -x "$2" "$scratch/b"
while read -r _ _ path; do
  [ -f "$scratch/a/$path" ] && [ "$path" != "$binary" ] || continue
  cmp -s "$scratch/a/$path" "$scratch/b/$path" ||
    fail "$path differs between the two packages"
done <"$scratch/one"

for field in Package Version Architecture Maintainer Depends Section \
  Priority Description; do
  [ "$(dpkg-deb -f "$1" "$field")" = "$(dpkg-deb -f "$2" "$field")" ] ||
    fail "$field differs: '$(dpkg-deb -f "$1" "$field")' and" \
      "'$(dpkg-deb -f "$2" "$field")'"
done

echo "$name: OK: $(wc -l <"$scratch/one") paths alike, every file but" \
  "$binary the same bytes, the same control fields"
