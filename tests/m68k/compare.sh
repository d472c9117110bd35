#!/usr/bin/env bash
# The Amiga build's figures are the host's, byte for byte: the m68k
# program of driver.cpp, run under qemu-user, and the host's reference.cpp
# print the same lines, each case of cases.h: the speed's line of each
# file measured, each conversion's bits, and %f of each double. Both end
# with "end", so that a program cut short can't pass.
#
# Usage: tests/m68k/compare.sh QEMU M68K_PROGRAM HOST_REFERENCE
# Exit: 0 the same, 1 a line differs (the first ones are shown), 77 QEMU
#   is not installed.
# shellcheck source=SCRIPTDIR/../lib.sh
. "$(dirname "$0")/../lib.sh"

[ $# -eq 3 ] || fail "usage: $name QEMU M68K_PROGRAM HOST_REFERENCE"
qemu=$1 program=$2 reference=$3
need "$qemu" qemu-user-static
[ -x "$program" ] || fail "no m68k program at $program"
[ -x "$reference" ] || fail "no reference program at $reference"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$qemu" "$program" >"$scratch/m68k" 2>"$scratch/m68k.errors" ||
  fail "the m68k program failed ($?): $(tail -n 3 "$scratch/m68k")" \
    "$(cat "$scratch/m68k.errors")"
"$reference" >"$scratch/host" || fail "the reference failed ($?)"
for side in m68k host; do
  [ "$(tail -n 1 "$scratch/$side")" = end ] ||
    fail "the $side side's lines do not end with \"end\""
done

if ! cmp -s "$scratch/m68k" "$scratch/host"; then
  differing=$(diff "$scratch/m68k" "$scratch/host" | grep -c '^<')
  echo "m68k (<) and host (>), the first of $differing lines that differ:" >&2
  diff "$scratch/m68k" "$scratch/host" | head -n 40 >&2
  fail "$differing of $(wc -l <"$scratch/host") lines differ"
fi
count() { grep -c "$1" "$scratch/host"; }
echo "$name: OK: the same $(wc -l <"$scratch/host") lines:" \
  "$(count '^[0-9]') speeds ($(count ' inf Mb/s\| +inf Mb/s\|-inf Mb/s') infinite," \
  "$(count 'NaN Mb/s') NaN, $(count ' -[0-9]* s ') negative times)," \
  "$(count '^c') conversions, $(count '^f') doubles by %f"
