#!/usr/bin/env bash
# The binary carries its version tag, "$VER: Pelmora v<version> (27.11.04)"
# followed by CR LF, where strings(1) finds it, and keeps it when stripped
# (packages ship stripped binaries). The tag's version is the project's,
# which CMake passes in PELMORA_VERSION.
#
# Usage: PELMORA_VERSION=0.95 tests/check_version_tag.sh BINARY
# Exit: 0 found, 1 missing, 77 binutils (strings, strip) not installed.
. "$(dirname "$0")/lib.sh"

binary=${1:-}
[ -n "$binary" ] || fail "usage: $name BINARY"
[ -f "$binary" ] || fail "no binary at $binary"
need strings binutils
need strip binutils

tag="\$VER: Pelmora v$(project_version) (27.11.04)"

has_tag() {
  strings -a "$1" | grep -qF "$tag" || return 1
  # The tag ends in CR LF; grep works on lines that end at the LF.
  LC_ALL=C grep -aqF "$tag"$'\r' "$1"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

has_tag "$binary" || fail "'$tag' followed by CR LF is not in $binary" \
  "(is the tag in the source the project's version?)"
strip -o "$scratch/stripped" "$binary" || fail "strip failed on $binary"
has_tag "$scratch/stripped" ||
  fail "'$tag' is in $binary but gone once it is stripped"
echo "$name: OK: $binary carries '$tag', also when stripped"
