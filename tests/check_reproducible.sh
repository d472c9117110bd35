#!/usr/bin/env bash
# One commit packs to the same bytes, both ways: two clones of it, in two
# directories of different depths, made and built some seconds apart, one
# under umask 0022 and one under umask 0002, each pack this machine's .deb
# through its architecture preset (CPack) and through the source package
# (dpkg-buildpackage -b, its tests left out: they ran elsewhere), and the
# .debs of each way, dbgsym included, are compared byte for byte.
#
# Usage: tests/check_reproducible.sh [COMMIT]   (default HEAD, of the
#   repository this script is in)
# Exit: 0 the same, 1 a difference, 77 a tool it needs is missing.
. "$(dirname "$0")/lib.sh"

need git git
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}") ||
  fail "no commit ${1:-HEAD} in $root"
need ninja ninja-build
need dpkg-buildpackage dpkg-dev
need dh debhelper
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
version=$(git -C "$root" show "$commit:debian/changelog" |
  sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[ -n "$version" ] || fail "no debian/changelog in $commit"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# pack UMASK DIR: a clone of the commit in DIR, packed both ways under
# UMASK; the .debs end up in DIR/..
pack() {
  local dir=$2
  (
    umask "$1"
    mkdir -p "$(dirname "$dir")"
    git clone -q "$root" "$dir"
    cd "$dir"
    git checkout -q "$commit"
    {
      cmake --preset "$arch" -DBUILD_TESTING=OFF &&
        cmake --build --preset "$arch" &&
        cpack --preset "$arch" &&
        mv build/"$arch"/pelmora_"$version"_"$arch".deb \
          ../cpack_"$version"_"$arch".deb &&
        DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b
    } >"$scratch/log" 2>&1
  ) || fail "packing in $dir under umask $1 failed:
$(tail -n 30 "$scratch/log")"
}

one=$scratch/one/pelmora
two=$scratch/second/place/deeper/pelmora
pack 0022 "$one"
sleep 2
pack 0002 "$two"

debs=("cpack_${version}_$arch.deb" "pelmora_${version}_$arch.deb"
      "pelmora-dbgsym_${version}_$arch.deb")
for deb in "${debs[@]}"; do
  a=$(dirname "$one")/$deb
  b=$(dirname "$two")/$deb
  [ -f "$a" ] && [ -f "$b" ] || fail "no $deb from both packings"
  cmp "$a" "$b" >&2 || fail "$deb differs between the two packings"
done
echo "$name: OK: ${debs[*]} are the same bytes from both packings"
