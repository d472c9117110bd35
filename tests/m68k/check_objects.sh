#!/usr/bin/env bash
# The Amiga build's arithmetic as it links: the m68k objects given (the
# command's measure.o, format.o with the Amiga side's %f, and
# soft_float.o), linked into one relocatable object with what they pull
# from libgcc, and then
# - none of it, libgcc's members included, has a line-F instruction
#   (tests/amiga/check_no_fpu.sh);
# - each helper that soft_float.o defines is one whose libgcc member has
#   line-F instructions, which that check finds there: the replacement is
#   needed, and the check can see what it looks for;
# - what is still wanted is the platform's and the command's own, the C
#   library pieces that the Amiga side has (memcpy, memmove, memset,
#   memcmp, strlen, strchr), and the global offset table that libgcc's
#   integer floating point reaches its status through: nothing else of a
#   C library, and no other helper;
# - each function's stack frame is bounded and small (from the .su file
#   that -fstack-usage left beside each object).
# Says which helpers the objects call and which libgcc members come in.
#
# Usage: tests/m68k/check_objects.sh OBJECT...
# Environment: M68K_PREFIX, the cross tools' prefix (default
#   m68k-linux-gnu-), as in ${M68K_PREFIX}g++.
# Exit: 0 good, 1 a finding, 77 the cross tools not installed.
# shellcheck source=SCRIPTDIR/../lib.sh
. "$(dirname "$0")/../lib.sh"

prefix=${M68K_PREFIX:-m68k-linux-gnu-}
for tool in g++ nm ar objdump; do
  need "$prefix$tool" "g++-m68k-linux-gnu"
done
[ $# -gt 0 ] || fail "usage: $name OBJECT..."
export OBJDUMP=${prefix}objdump
check_no_fpu=$root/tests/amiga/check_no_fpu.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
libgcc=$("${prefix}g++" -m68020-60 -msoft-float -print-libgcc-file-name)
[ -f "$libgcc" ] || fail "no libgcc.a for m68k ($libgcc)"

"${prefix}g++" -m68020-60 -msoft-float -nostdlib -Wl,-r \
  -Wl,-Map="$scratch/map" -o "$scratch/linked.o" "$@" -lgcc ||
  fail "the objects do not link with libgcc"
members=$(sed -n 's/^[^ ]*libgcc\.a(\([^)]*\))$/\1/p' "$scratch/map" |
  sort -u | paste -s -d ' ')
helpers=$("${prefix}nm" -u "$@" | awk '$2 ~ /^__/ { print $2 }' | sort -u |
  paste -s -d ' ')
echo "helpers called: $helpers"
echo "libgcc members linked: ${members:-none}"

"$check_no_fpu" "$scratch/linked.o" || fail "line F in the linked objects"

# The helpers replaced, and the libgcc members that they replace.
replaced=0
for object in "$@"; do
  while read -r helper; do
    member=$("${prefix}nm" -A "$libgcc" 2>/dev/null |
      awk -v s="$helper" '$2 == "T" && $3 == s {
        n = split($1, parts, ":"); print parts[n - 1]; exit
      }')
    [ -n "$member" ] || fail "$object defines $helper, which libgcc lacks"
    (cd "$scratch" && "${prefix}ar" x "$libgcc" "$member") ||
      fail "can't take $member out of $libgcc"
    if "$check_no_fpu" "$scratch/$member" >/dev/null 2>&1; then
      fail "$helper of libgcc ($member) has no line F: $object needn't replace it"
    fi
    echo "$helper: $object's, in place of libgcc's $member (line F)"
    replaced=$((replaced + 1))
  done < <("${prefix}nm" --defined-only "$object" |
    awk '$2 == "T" && $3 ~ /^__/ { print $3 }')
done
[ "$replaced" -gt 0 ] || fail "none of the objects replaces a libgcc helper"

wanted=$("${prefix}nm" -u "$scratch/linked.o" | awk '{ print $2 }' |
  grep -v -E '^(_ZN8platform|_ZN7pelmora)' |
  grep -v -x -E 'memcpy|memmove|memset|memcmp|strlen|strchr|_GLOBAL_OFFSET_TABLE_' || true)
[ -z "$wanted" ] || fail "the objects want what the Amiga side lacks:
$wanted"

# Stack frames: bounded, and none more than half of the program's 2 KiB.
for object in "$@"; do
  su=${object%.o}.su
  [ -f "$su" ] || fail "no $su beside $object (built with -fstack-usage?)"
  awk -F '\t' -v file="$su" '
    $3 !~ /^(static|dynamic,bounded)$/ || $2 > 1024 {
      print file ": " $0 > "/dev/stderr"; bad = 1
    }
    $2 > deepest { deepest = $2; at = $1 }
    END {
      sub(/^.*:[0-9]+:[0-9]+:/, "", at)
      printf "%s: largest frame %d bytes, %s\n", file, deepest, at
      exit bad
    }' "$su" || fail "an unbounded or large stack frame above"
done
echo "$name: OK: $# objects and libgcc's ${members:-nothing}: no line F," \
  "$replaced helpers replaced, nothing of a C library wanted"
