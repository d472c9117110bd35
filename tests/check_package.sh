#!/usr/bin/env bash
# This machine's .deb, as dpkg-buildpackage made it, installs and removes
# cleanly:
# the package is called pelmora, has the project's version (CMake passes
# it in PELMORA_VERSION), this machine's architecture, section utils and a
# Depends on libc6 alone; it holds exactly /usr/bin/pelmora, its gzipped
# manual page and /usr/share/doc/pelmora/{copyright,changelog.gz}; once
# installed the command works from PATH, still carries its version tag, and
# man finds its page. After `dpkg -r` none of the files is left.
#
# It installs into the real system, so it wants root on a machine where no
# pelmora is installed yet (a CI machine); elsewhere it skips.
#
# Usage: PELMORA_VERSION=0.95 tests/check_package.sh DEB
#   (e.g. ../pelmora_0.95_amd64.deb, from dpkg-buildpackage -us -uc -b)
# Exit: 0 good, 1 a finding, 77 not root, dpkg missing, or pelmora present.
. "$(dirname "$0")/lib.sh"

deb=${1:-}
[ -n "$deb" ] || fail "usage: $name DEB"
[ -f "$deb" ] || fail "no package at $deb"
version=$(project_version)

for tool in dpkg dpkg-deb dpkg-query; do
  need "$tool" dpkg
done
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
if dpkg-query -W -f='${Status}' pelmora 2>/dev/null | grep -q ' installed$'
then
  skip "a pelmora package is installed already; leaving it alone"
fi
bin=/usr/bin/pelmora
page=/usr/share/man/man1/pelmora.1.gz
docs=/usr/share/doc/pelmora
files=("$bin" "$page" "$docs/copyright" "$docs/changelog.gz")
for f in "${files[@]}"; do
  [ ! -e "$f" ] || skip "$f exists already; leaving it alone"
done

scratch=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then dpkg -r pelmora >/dev/null 2>&1; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

field() { dpkg-deb -f "$deb" "$1"; }
arch=$(dpkg --print-architecture)
[ "$(field Package)" = pelmora ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] ||
  fail "Version is '$(field Version)', the project's is $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$arch" ] ||
  fail "Architecture is '$(field Architecture)', this machine's is $arch"
[ "$(basename "$deb")" = "pelmora_${version}_$arch.deb" ] ||
  fail "the file is called $(basename "$deb")"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Depends | grep -qxE 'libc6 \(>= [0-9]+(\.[0-9]+)+\)' ||
  fail "Depends is '$(field Depends)', not libc6 at a version"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long Description"

got=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $NF}' | sort)
want=$(printf '.%s\n' "${files[@]}" | sort)
[ "$got" = "$want" ] || fail "the package holds other files than expected
expected:
$want
holds:
$got"

dpkg -i "$deb" >"$scratch/log" 2>&1 || fail "dpkg -i failed:
$(cat "$scratch/log")"
installed=true
[ "$(dpkg-query -W -f='${Status}' pelmora)" = "install ok installed" ] ||
  fail "after dpkg -i the package's status is" \
    "'$(dpkg-query -W -f='${Status}' pelmora)'"
for f in "${files[@]}"; do
  [ -f "$f" ] || fail "dpkg -i did not put $f in place" \
    "(does /etc/dpkg/dpkg.cfg.d exclude it?)"
done
[ "$(command -v pelmora)" = "$bin" ] || fail "pelmora is not $bin on PATH"
size=$(stat -c %s "$page")
line=$(pelmora "$page") || fail "the installed pelmora failed: $line"
case $line in
  "$page  $size  "*" - read OK") ;;
  *) fail "the installed pelmora printed an unexpected line: $line" ;;
esac
bash "$root/tests/check_version_tag.sh" "$bin" >/dev/null ||
  fail "the packaged binary lost its version tag"
if command -v man >/dev/null; then
  [ "$(man -w pelmora 2>/dev/null)" = "$page" ] ||
    fail "man -w pelmora does not find $page"
fi

dpkg -r pelmora >"$scratch/log" 2>&1 || fail "dpkg -r failed:
$(cat "$scratch/log")"
installed=false
for f in "${files[@]}"; do
  [ ! -e "$f" ] || fail "dpkg -r left $f behind"
done
if dpkg-query -W -f='${Status}' pelmora 2>/dev/null | grep -q ' installed$'
then
  fail "dpkg still counts pelmora as installed after dpkg -r"
fi

echo "$name: OK: $(basename "$deb") installs and removes cleanly"
