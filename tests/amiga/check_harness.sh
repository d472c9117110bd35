#!/usr/bin/env bash
# Proves the emulator harness (emulate.sh) with hand-made load files
# (mkhunk.sh), no compiler needed: on an A1200 without an FPU, a program's
# status comes back as $RC (5, and 20 with FailAt 21 keeping the script
# going), its output redirects into a host file, names with a blank work
# both ways, Run starts a script in the background, and a file's size
# reaches the Amiga as FS-UAE gives it (fib_Size, fib_NumBlocks); with a
# 68882 an FPU instruction runs, and without one emulate.sh fails on it.
#
# Usage: tests/amiga/check_harness.sh
# Exit: 0 all passed, 1 a check failed, 77 fs-uae or Xvfb missing.
. "$(dirname "$0")/../lib.sh"
here=$root/tests/amiga
need fs-uae fs-uae
need Xvfb xvfb

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-harness.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() { # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$name: FAIL: $1: expected [$2], got [$3]" >&2
  fi
}

# A file's contents, without its last line feed; "missing" if it isn't there.
got() {
  if [ -f "$1" ]; then cat "$1"; else echo missing; fi
}

# The big-endian longword at OFFSET in FILE, unsigned, in hex.
long_at() {
  od -An -tx1 -j "$2" -N 4 "$1" 2>/dev/null | tr -d ' \n'
}

# Emulates FOLDER on MACHINE; its exit status is the harness's.
emulate() {
  TMPDIR=$work bash "$here/emulate.sh" "$1" "$2" >"$work/$2.log" 2>&1
}

dh0=$work/nofpu
mkdir -p "$dh0/S" "$dh0/out"
bash "$here/mkhunk.sh" "$dh0/ret5" 5
bash "$here/mkhunk.sh" "$dh0/ret20" 20
bash "$here/mkhunk.sh" "$dh0/hello" 7 print
bash "$here/mkhunk.sh" "$dh0/examine" 0 examine
bash "$here/mkhunk.sh" "$dh0/a b" 5
# Sparse files: 3 GiB, and 5 GiB, past what 32 bits hold.
truncate -s 3G "$dh0/g3"
truncate -s 5G "$dh0/g5"
cat >"$dh0/S/background" <<'EOF'
DH0:hello >DH0:out/background
Echo "$RC" >DH0:out/background.rc
EOF
# The Amiga shell's own commands only (the ROM has no C: commands). A
# redirection goes before the argument: after it, the blank before ">"
# stays in the program's argument line.
cat >"$dh0/S/Startup-Sequence" <<'EOF'
FailAt 21
Echo "hello" >DH0:out/echo
DH0:ret5
Echo "$RC" >DH0:out/ret5
DH0:ret20
Echo "$RC" >DH0:out/ret20
DH0:hello >DH0:out/hello
Echo "$RC" >DH0:out/hello.rc
"DH0:a b"
Echo "$RC" >"DH0:out/a b"
Run >NIL: Execute DH0:S/background
Echo "$RC" >DH0:out/run.rc
DH0:examine >DH0:out/g3 DH0:g3
DH0:examine >DH0:out/g5 DH0:g5
Lab wait
If NOT EXISTS DH0:out/background.rc
  Skip wait BACK
EndIf
Echo "done" >DH0:done
EOF

rc=0
emulate "$dh0" nofpu || rc=$?
[ "$rc" -ne 77 ] || skip "$(tail -1 "$work/nofpu.log")"
check "the harness on the A1200" 0 "$rc"
[ "$rc" -eq 0 ] || cat "$work/nofpu.log" >&2
out=$dh0/out
check "Echo into a file" hello "$(got "$out/echo")"
check "a status of 5 as \$RC" 5 "$(got "$out/ret5")"
check "a status of 20 as \$RC, the script going on" 20 "$(got "$out/ret20")"
check "a program's output redirected" "hello from a hunk" "$(got "$out/hello")"
check "the redirected program's status" 7 "$(got "$out/hello.rc")"
check "a program and a file with a blank in the name" 5 "$(got "$out/a b")"
check "Run's status" 0 "$(got "$out/run.rc")"
check "the Run script's program output" "hello from a hunk" \
  "$(got "$out/background")"
check "the Run script's program status" 7 "$(got "$out/background.rc")"
# FS-UAE gives fib_Size as the size's low 32 bits up to 4 GiB - 1 (so
# 2 to 4 GiB read as a negative LONG), and 0xffffffff from 4 GiB on;
# fib_NumBlocks counts 512-byte blocks in full.
check "fib_Size of 3 GiB" c0000000 "$(long_at "$out/g3" 124)"
check "fib_NumBlocks of 3 GiB" 00600000 "$(long_at "$out/g3" 128)"
check "fib_Size of 5 GiB" ffffffff "$(long_at "$out/g5" 124)"
check "fib_NumBlocks of 5 GiB" 00a00000 "$(long_at "$out/g5" 128)"

for machine in fpu nofpu; do
  dh0=$work/fpu-$machine
  mkdir -p "$dh0/S"
  bash "$here/mkhunk.sh" "$dh0/fnop5" 5 fpu
  cat >"$dh0/S/Startup-Sequence" <<'EOF'
FailAt 21
DH0:fnop5
Echo "$RC" >DH0:rc
Echo "done" >DH0:done
EOF
  rc=0
  emulate "$dh0" "$machine" || rc=$?
  if [ "$machine" = fpu ]; then
    check "the harness on the A1200 with a 68882" 0 "$rc"
    check "an FPU instruction with a 68882" 5 "$(got "$dh0/rc")"
  else
    check "the harness on an FPU instruction without an FPU" 1 "$rc"
    check "its reason" 1 \
      "$(grep -c 'FAIL: an FPU instruction on a machine without' \
        "$work/$machine.log")"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
