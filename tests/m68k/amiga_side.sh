#!/usr/bin/env bash
# The Amiga side's own logic over a stand-in for exec.library and
# dos.library: the m68k program of amiga_side.cpp, run under qemu-user,
# runs each case in a process of its own and prints "ok" or "FAIL" for
# each, and "end" last, so that a program cut short can't pass.
#
# Usage: tests/m68k/amiga_side.sh QEMU M68K_PROGRAM
# Exit: 0 every case holds, 1 one does not, 77 QEMU is not installed.
# shellcheck source=SCRIPTDIR/../lib.sh
. "$(dirname "$0")/../lib.sh"

[ $# -eq 2 ] || fail "usage: $name QEMU M68K_PROGRAM"
qemu=$1 program=$2
need "$qemu" qemu-user-static
[ -x "$program" ] || fail "no m68k program at $program"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$qemu" "$program" >"$scratch/out" 2>"$scratch/errors"
status=$?
cat "$scratch/out"
[ "$(tail -n 1 "$scratch/out")" = end ] ||
  fail "the program ended ($status) before its last case:" \
    "$(cat "$scratch/errors")"
[ "$status" -eq 0 ] ||
  fail "$(grep -c '^FAIL' "$scratch/out") cases failed:" \
    "$(cat "$scratch/errors")"
echo "$name: OK: $(grep -c '^ok' "$scratch/out") cases"
