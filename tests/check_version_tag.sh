#!/usr/bin/env bash
# The binary carries its version tag, "$VER: Pelmora v0.95 (27.11.04)"
# followed by CR LF, where strings(1) finds it, and keeps it when stripped
# (packages ship stripped binaries). The tag's version must be the
# project's.
#
# Usage: tests/check_version_tag.sh BINARY
# Exit: 0 found, 1 missing, 77 binutils (strings, strip) not installed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$0")
fail() { echo "$name: FAIL: $*" >&2; exit 1; }

binary=${1:-}
[ -n "$binary" ] || fail "usage: $name BINARY"
[ -f "$binary" ] || fail "no binary at $binary"
for tool in strings strip; do
  command -v "$tool" >/dev/null || {
    echo "$name: SKIP: $tool not installed (apt-get install binutils)" >&2
    exit 77
  }
done

# shellcheck disable=SC2016  # the tag's \$ is literal
tag='$VER: Pelmora v0.95 (27.11.04)'
version=$(sed -n 's/^project(pelmora VERSION \([0-9.]*\).*/\1/p' \
  "$root/CMakeLists.txt")
[ "$tag" = "\$VER: Pelmora v$version (27.11.04)" ] ||
  fail "the project's version is $version but the tag checked for is" \
    "'$tag': bump both together"

has_tag() {
  strings -a "$1" | grep -qF "$tag" || return 1
  # The tag ends in CR LF; grep works on lines that end at the LF.
  LC_ALL=C grep -aqF "$tag"$'\r' "$1"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

has_tag "$binary" || fail "'$tag' followed by CR LF is not in $binary"
strip -o "$scratch/stripped" "$binary" || fail "strip failed on $binary"
has_tag "$scratch/stripped" ||
  fail "'$tag' is in $binary but gone once it is stripped"
echo "$name: OK: $binary carries '$tag', also when stripped"
