#!/usr/bin/env bash
# Writes a tiny AmigaOS load file (HUNK format) by hand, for proving the
# emulator harness without a compiler: one code hunk whose program ends
# with a given status in d0, which AmigaDOS takes as the command's return
# code ($RC in the shell).
#
# Usage: tests/amiga/mkhunk.sh OUT STATUS [KIND]
#   STATUS  0 to 127 (moveq's range)
#   KIND    plain  return STATUS (the default)
#           print  write "hello from a hunk" and a line feed to Output(),
#                  then return STATUS (20 if dos.library won't open)
#           fpu    run one FPU instruction (fnop) first: on a machine
#                  without an FPU that traps before the status is set
#           examine  Lock() and Examine() the file its argument names and
#                  write the 260 bytes of the FileInfoBlock to Output()
#                  (fib_Size at offset 124, fib_NumBlocks at 128), then
#                  return STATUS; 10 if the file won't lock, 20 if
#                  dos.library won't open
# Exit: 0; 2 on a usage error.
set -eu
name=$(basename "$0")
usage() {
  echo "usage: $name OUT STATUS [plain|print|fpu|examine]" >&2
  exit 2
}
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
out=$1 status=$2 kind=${3:-plain}
case $status in '' | *[!0-9]*) usage ;; esac
[ "$status" -le 127 ] || usage
st=$(printf '%02X' "$status")

# The program's code as hex, big-endian like the 68000. Offsets are in
# bytes from the hunk's start; PC-relative displacements count from the
# address of their own extension word.
case $kind in
  plain)
    code="70$st 4E75" # moveq #STATUS,d0; rts
    ;;
  fpu)
    code="F280 0000 70$st 4E75" # fnop; moveq #STATUS,d0; rts
    ;;
  print)
    msg="hello from a hunk"
    len=$(printf '%02X' $((${#msg} + 1)))
    code="48E7 3002" #  0 movem.l d2-d3/a6,-(sp)
    code+=" 2C78 0004" #  4 movea.l 4.w,a6         ExecBase
    code+=" 43FA 0036" #  8 lea     name(pc),a1     (64 - 10)
    code+=" 7000" #      12 moveq   #0,d0           any version
    code+=" 4EAE FDD8" # 14 jsr     -552(a6)        OpenLibrary
    code+=" 4A80" #      18 tst.l   d0
    code+=" 6722" #      20 beq.s   failed          (56 - 22)
    code+=" 2C40" #      22 movea.l d0,a6           DOSBase
    code+=" 4EAE FFC4" # 24 jsr     -60(a6)         Output
    code+=" 2200" #      28 move.l  d0,d1           the file
    code+=" 41FA 002C" # 30 lea     text(pc),a0     (76 - 32)
    code+=" 2408" #      34 move.l  a0,d2           the buffer
    code+=" 76$len" #    36 moveq   #LENGTH,d3
    code+=" 4EAE FFD0" # 38 jsr     -48(a6)         Write
    code+=" 224E" #      42 movea.l a6,a1
    code+=" 2C78 0004" # 44 movea.l 4.w,a6
    code+=" 4EAE FE62" # 48 jsr     -414(a6)        CloseLibrary
    code+=" 70$st" #     52 moveq   #STATUS,d0
    code+=" 6002" #      54 bra.s   done            (58 - 56)
    code+=" 7014" #      56 failed: moveq #20,d0
    code+=" 4CDF 400C" # 58 done: movem.l (sp)+,d2-d3/a6
    code+=" 4E75" #      62 rts
    # 64 name: "dos.library", NUL; 76 text: the message and a line feed.
    code+=" $(printf '%s' "dos.library" | od -An -tx1 | tr -d ' \n')00"
    code+=" $(printf '%s' "$msg" | od -An -tx1 | tr -d ' \n')0A"
    ;;
  examine)
    code="48E7 3022" #       0 movem.l d2-d3/a2/a6,-(sp)
    code+=" 2448" #          4 movea.l a0,a2           the argument line
    code+=" 4232 08FF" #     6 clr.b   -1(a2,d0.l)     its line feed ends it
    code+=" 2C78 0004" #    10 movea.l 4.w,a6
    code+=" 43FA 0060" #    14 lea     name(pc),a1     (112 - 16)
    code+=" 7000" #         18 moveq   #0,d0
    code+=" 4EAE FDD8" #    20 jsr     -552(a6)        OpenLibrary
    code+=" 4A80" #         24 tst.l   d0
    code+=" 6750" #         26 beq.s   nodos           (108 - 28)
    code+=" 2C40" #         28 movea.l d0,a6
    code+=" 220A" #         30 move.l  a2,d1
    code+=" 74FE" #         32 moveq   #-2,d2          ACCESS_READ
    code+=" 4EAE FFAC" #    34 jsr     -84(a6)         Lock
    code+=" 2600" #         38 move.l  d0,d3
    code+=" 672A" #         40 beq.s   close           (84 - 42)
    code+=" 2203" #         42 move.l  d3,d1
    code+=" 41FA 004E" #    44 lea     fib(pc),a0      (124 - 46)
    code+=" 2408" #         48 move.l  a0,d2
    code+=" 4EAE FF9A" #    50 jsr     -102(a6)        Examine
    code+=" 2203" #         54 move.l  d3,d1
    code+=" 4EAE FFA6" #    56 jsr     -90(a6)         UnLock
    code+=" 4EAE FFC4" #    60 jsr     -60(a6)         Output
    code+=" 2200" #         64 move.l  d0,d1
    code+=" 41FA 0038" #    66 lea     fib(pc),a0      (124 - 68)
    code+=" 2408" #         70 move.l  a0,d2
    code+=" 263C 0000 0104" # 72 move.l #260,d3
    code+=" 4EAE FFD0" #    78 jsr     -48(a6)         Write
    code+=" 7601" #         82 moveq   #1,d3           examined
    code+=" 224E" #         84 close: movea.l a6,a1
    code+=" 2C78 0004" #    86 movea.l 4.w,a6
    code+=" 4EAE FE62" #    90 jsr     -414(a6)        CloseLibrary
    code+=" 70$st" #        94 moveq   #STATUS,d0
    code+=" 4A83" #         96 tst.l   d3
    code+=" 6602" #         98 bne.s   done            (102 - 100)
    code+=" 700A" #        100 moveq   #10,d0          no lock
    code+=" 4CDF 440C" #   102 done: movem.l (sp)+,d2-d3/a2/a6
    code+=" 4E75" #        106 rts
    code+=" 7014" #        108 nodos: moveq #20,d0
    code+=" 60F6" #        110 bra.s   done            (102 - 112)
    # 112 name: "dos.library", NUL; 124 fib: a longword-aligned
    # FileInfoBlock (the hunk itself is longword-aligned in memory).
    code+=" $(printf '%s' "dos.library" | od -An -tx1 | tr -d ' \n')00"
    code+=" $(printf '%0520d' 0)"
    ;;
  *) usage ;;
esac

hex=$(echo "$code" | tr -d ' ' | tr a-f A-F)
# A hunk's size is counted in longwords: pad the code with zeros to one.
while [ $((${#hex} % 8)) -ne 0 ]; do hex+=00; done
longs=$(printf '%08X' $((${#hex} / 8)))

file="000003F3" # HUNK_HEADER
file+="00000000" # no resident library names
file+="00000001" # table size: one hunk
file+="00000000" # first hunk to load
file+="00000000" # last hunk to load
file+="$longs" # its size in longwords (any memory)
file+="000003E9" # HUNK_CODE
file+="$longs" # its size in longwords
file+="$hex"
file+="000003F2" # HUNK_END

bytes=
for ((i = 0; i < ${#file}; i += 2)); do bytes+="\\x${file:i:2}"; done
# shellcheck disable=SC2059 # the format is the escaped bytes themselves
printf "$bytes" >"$out"
