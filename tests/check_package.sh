#!/usr/bin/env bash
# cpack makes a .deb of a build that dpkg installs and removes cleanly:
# the package is called pelmora, has the project's version, section utils
# and a libc6 dependency, holds exactly /usr/bin/pelmora and
# /usr/share/man/man1/pelmora.1, and once installed the command works from
# PATH, still carries its version tag, and man finds its page. After
# `dpkg -r` neither file is left.
#
# It installs into the real system, so it wants root on a machine where no
# pelmora is installed yet (a CI machine); elsewhere it skips.
#
# Usage: tests/check_package.sh BUILD_DIR   (a built tree, e.g. build/release)
# Exit: 0 good, 1 a finding, 77 not root, dpkg missing, or pelmora present.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$0")
fail() { echo "$name: FAIL: $*" >&2; exit 1; }
skip() { echo "$name: SKIP: $*" >&2; exit 77; }

build=${1:-}
[ -n "$build" ] || fail "usage: $name BUILD_DIR"
[ -f "$build/CPackConfig.cmake" ] ||
  fail "$build is not a configured build directory (no CPackConfig.cmake)"
build=$(cd "$build" && pwd)

for tool in dpkg dpkg-deb dpkg-query; do
  command -v "$tool" >/dev/null || skip "$tool not installed (not Debian?)"
done
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
if dpkg-query -W -f='${Status}' pelmora 2>/dev/null | grep -q ' installed$'
then
  skip "a pelmora package is installed already; leaving it alone"
fi
bin=/usr/bin/pelmora
page=/usr/share/man/man1/pelmora.1
for f in "$bin" "$page"; do
  [ ! -e "$f" ] || skip "$f exists already; leaving it alone"
done

scratch=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then dpkg -r pelmora >/dev/null 2>&1; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

cpack=${CPACK:-$(dirname "$(command -v "${CMAKE:-cmake}")")/cpack}
(cd "$build" && "$cpack" -G DEB -B "$scratch") >"$scratch/log" 2>&1 ||
  fail "cpack failed:
$(cat "$scratch/log")"
debs=("$scratch"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single .deb in $scratch: ${debs[*]}"
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^project(pelmora VERSION \([0-9.]*\).*/\1/p' \
  "$root/CMakeLists.txt")
[ "$(field Package)" = pelmora ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] ||
  fail "Version is '$(field Version)', the project's is $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# A static binary depends on nothing; a dynamic one on the C library.
if dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/pelmora >"$scratch/pelmora" &&
  ! ldd "$scratch/pelmora" >/dev/null 2>&1; then
  [ -z "$(field Depends)" ] ||
    fail "a static binary, yet Depends is '$(field Depends)'"
else
  field Depends | grep -qE '(^|, )libc6( |,|$)' ||
    fail "Depends ('$(field Depends)') does not name libc6"
fi
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long Description"

got=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $NF}' | sort)
want="./usr/bin/pelmora
./usr/share/man/man1/pelmora.1"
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
for f in "$bin" "$page"; do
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
for f in "$bin" "$page"; do
  [ ! -e "$f" ] || fail "dpkg -r left $f behind"
done
if dpkg-query -W -f='${Status}' pelmora 2>/dev/null | grep -q ' installed$'
then
  fail "dpkg still counts pelmora as installed after dpkg -r"
fi

echo "$name: OK: $(basename "$deb") installs and removes cleanly"
