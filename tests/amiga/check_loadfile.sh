#!/usr/bin/env bash
# The AmigaOS load file as the system and its users take it: it begins
# with HUNK_HEADER (0x000003F3), it is smaller than LIMIT bytes, and it
# carries the version tag "$VER: Pelmora vX.Y (DD.MM.YY)" with its line
# end, which the Version command finds by its "$VER: " (a bare DH0: has no
# C:Version, so the tag is checked here).
#
# Usage: tests/amiga/check_loadfile.sh LOADFILE LIMIT
# Exit: 0 good, 1 a finding.
. "$(dirname "$0")/../lib.sh"

[ $# -eq 2 ] || fail "usage: $name LOADFILE LIMIT"
loadfile=$1 limit=$2
[ -f "$loadfile" ] || fail "no load file at $loadfile"
first=$(od -A n -N 4 -t x1 "$loadfile" | tr -d ' \n')
[ "$first" = 000003f3 ] || fail "$loadfile begins with $first, not HUNK_HEADER (000003f3)"
size=$(wc -c <"$loadfile")
[ "$size" -lt "$limit" ] || fail "$loadfile is $size bytes, $limit at most"
tag=$(grep -a -o '\$VER: Pelmora v[0-9.]* ([0-9.]*)' "$loadfile" || true)
[ "$(grep -c . <<<"$tag")" -eq 1 ] || fail "no single version tag in $loadfile: '$tag'"
grep -aq "${tag//$/\\$}"$'\r' "$loadfile" || fail "the tag '$tag' has no line end"
echo "$name: OK: $size bytes, '$tag'"
