#!/usr/bin/env bash
# No instruction of the 68k's line F in the code of the m68k ELF files
# given (programs, objects, archives of them): no instruction whose first
# word is 0xF000 to 0xFFFF, which is a coprocessor's (the FPU's fmove,
# fadd and the rest, the MMU's, the 68040's MOVE16 and cache controls)
# and traps on a 68020 that has no FPU beside it. The words are read from
# objdump -d's own hex column, not from its mnemonics, so that words it
# cannot name (".short 0xf...") are caught too. Each instruction found is
# printed with its file and function.
#
# Usage: tests/amiga/check_no_fpu.sh ELF_OR_OBJECT...
# Environment: OBJDUMP, the m68k objdump (default m68k-linux-gnu-objdump).
# Exit: 0 none, 1 one found (or a file objdump can't read as m68k), 77
#   objdump not installed.
# shellcheck source=SCRIPTDIR/../lib.sh
. "$(dirname "$0")/../lib.sh"

objdump=${OBJDUMP:-m68k-linux-gnu-objdump}
need "$objdump" binutils-m68k-linux-gnu
[ $# -gt 0 ] || fail "usage: $name ELF_OR_OBJECT..."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
found=0
for file in "$@"; do
  [ -f "$file" ] || fail "no file $file"
  # Decoded as the 68020's, which the code is built for: a 68000's
  # decoder takes the second word of a long branch (bsr.l) for an
  # instruction of its own.
  "$objdump" -d -m m68k:68020 "$file" >"$scratch/listing" 2>"$scratch/errors" ||
    fail "$objdump can't disassemble $file: $(cat "$scratch/errors")"
  # Every file, or each member of an archive, must be m68k code.
  formats=$(sed -n 's/.*file format //p' "$scratch/listing" | sort -u)
  [ "$formats" = elf32-m68k ] ||
    fail "$file is not (only) m68k ELF: ${formats:-no file format}"
  # An instruction's line is "ADDRESS:<tab>WORDS<tab>MNEMONIC"; a line
  # with no mnemonic goes on with the words of the one before.
  awk -F '\t' -v file="$file" -v counts="$scratch/counts" '
    /^[^\t]*:[ \t]+file format / {
      object = $0
      sub(/:[ \t]+file format .*/, "", object)
    }
    /^[0-9a-f]+ <.*>:$/ {
      function_name = $0
      sub(/^[0-9a-f]+ /, "", function_name)
    }
    $1 ~ /^ *[0-9a-f]+:$/ && NF >= 3 && $3 != "" {
      ++instructions
      split($2, words, " ")
      if (words[1] ~ /^[fF][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$/) {
        where = file
        if (object != file) where = file "(" object ")"
        print where " " function_name " " $0
        ++found
      }
    }
    END {
      printf "%d %d\n", instructions, found > counts
      exit found > 0 ? 1 : 0
    }
  ' "$scratch/listing" || found=1
  read -r instructions in_file <"$scratch/counts"
  echo "$file: $instructions instructions, $in_file of line F" >&2
done
[ "$found" -eq 0 ] || fail "line-F instructions above: they trap on a 68020 without an FPU"
echo "$name: OK: no line-F instruction in $*"
