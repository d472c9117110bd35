#!/usr/bin/env bash
# The command in an emulated Amiga: boots FS-UAE (tests/amiga/emulate.sh)
# with a host folder as DH0: that holds the load file, the break helper,
# the test files and a Startup-Sequence that runs each case with its
# output and return code written into the folder; then checks each case's
# output byte for byte, where the figures are the clock's, by their form,
# and every line's speed computed again from its size and time.
#
# Usage: tests/amiga/cases.sh LOADFILE BREAKER RECOMPUTE FOLDER MACHINE
#   LOADFILE   the command's load file
#   BREAKER    the helper that sends a running command Ctrl-C
#   RECOMPUTE  the host tool that checks the speeds (recompute.cpp)
#   FOLDER     made anew as DH0:
#   MACHINE    fpu or nofpu, an A1200 with a 68882 or without one; or
#              68000, an A500, where the command must refuse to run
# Exit: 0 all passed, 1 a case failed, 77 fs-uae or Xvfb missing.
. "$(dirname "$0")/../lib.sh"

[ $# -eq 5 ] || fail "usage: $name LOADFILE BREAKER RECOMPUTE FOLDER MACHINE"
loadfile=$1 breaker=$2 recompute=$3 folder=$4 fpu=$5
need fs-uae fs-uae
need Xvfb xvfb

rm -rf "$folder"
mkdir -p "$folder/S" "$folder/out" "$folder/folder"
cp "$loadfile" "$folder/pelmora"
cp "$breaker" "$folder/breaker"
# The command under a name of its own for the break, which the break
# helper waits for: no other case can take the break.
cp "$loadfile" "$folder/breakme"
: >"$folder/empty"
printf x >"$folder/one"
head -c 65536 /dev/urandom >"$folder/chunk"
head -c 65537 /dev/urandom >"$folder/chunk+1"
head -c 3145728 /dev/urandom >"$folder/three"
printf abc >"$folder/a b"
# What is typed at the template's prompt.
printf 'one "a b"\n' >"$folder/typed"
# Sparse: long enough that its reads can't end before the break comes,
# and larger than a 32-bit size can say.
truncate -s 256M "$folder/long"
truncate -s 4294967296 "$folder/4g"
truncate -s 4294967297 "$folder/4g+1"

# Each case: its name, then the command line after "pelmora". Run from
# DH0:, so that the names are plain.
cases=(
  "sizes|empty one chunk chunk+1 three"
  "keyword|NAMES one chunk"
  "keyword=|NAMES=one"
  "blank|\"a b\""
  "prompt|? <typed"
  "keyword-alone|one NAMES"
  "quoted-keyword|\"NAMES\""
  "none|"
  "missing|one missing chunk"
  "folder|folder"
  "break|long"
  "4g|4g"
  "4g+1|4g+1"
)
[ "$fpu" = 68000 ] && cases=("68000|one")
{
  # A return code of 20 would end the script at the first failing case.
  echo "FailAt 21"
  echo "CD DH0:"
  for c in "${cases[@]}"; do
    id=${c%%|*}
    command=pelmora
    # The break helper waits until the command runs, then breaks it.
    if [ "$id" = break ]; then
      echo "Run >NIL: breaker breakme"
      command=breakme
    fi
    echo "$command ${c#*|} >\"DH0:out/$id\""
    echo "Echo \"\$RC\" >\"DH0:out/$id.rc\""
  done
  echo "Echo done >DH0:done"
} >"$folder/S/Startup-Sequence"

# Lost output: standard output on a file system with no room left, a
# tmpfs of one page, full, as DH1:; it takes root to mount one.
full=$folder.full
lost=
if [ "$fpu" != 68000 ] && [ "$(id -u)" = 0 ]; then
  mkdir -p "$full"
  mountpoint -q "$full" || mount -t tmpfs -o size=4k tmpfs "$full" 2>/dev/null
  if mountpoint -q "$full"; then
    trap 'umount "$full" 2>/dev/null; rmdir "$full" 2>/dev/null' EXIT
    rm -f "$full"/*
    head -c 4096 /dev/zero >"$full/filler" 2>/dev/null
    sed -i 's|^Echo done >DH0:done$|pelmora one >DH1:lost\nEcho "$RC" >DH0:out/lost.rc\n&|' \
      "$folder/S/Startup-Sequence"
    export AMIGA_DH1=$full
    lost=1
  fi
fi
[ -n "$lost" ] || echo "$name: no case of lost output: it takes root to mount a full tmpfs"

bash "$root/tests/amiga/emulate.sh" "$folder" "$fpu" || {
  code=$?
  echo "$name: the cases that had ended: $(cd "$folder/out" && ls -tr *.rc 2>/dev/null | tr '\n' ' ')" >&2
  exit $code
}

failures=0
# A time and speed as the command prints them.
T='  [0-9]+ s [0-9]+ mcs [^ ]+ Mb/s'
ok() { printf '%s  %s%s - read OK\n' "$1" "$2" "$T"; }
check() {
  local id=$1 rc=$2 pattern=$3 out=$folder/out/$1
  if [ ! -f "$out" ]; then
    echo "$id: no output"
    failures=$((failures + 1))
    return
  fi
  local got_rc
  got_rc=$(tr -d '\r\n' <"$out.rc")
  # The output matches the patterns line by line, and has as many lines.
  if ! PATTERNS=$pattern awk '
      BEGIN { n = split(ENVIRON["PATTERNS"], want, "\n") }
      { if (NR > n || $0 !~ ("^" want[NR] "$")) bad = 1 }
      END { exit bad || NR != n }' "$out"; then
    echo "$id: output differs; wanted (as patterns):"
    printf '%s\n' "$pattern"
    echo "$id: got:"
    cat -A "$out"
    failures=$((failures + 1))
  fi
  if [ "$got_rc" != "$rc" ]; then
    echo "$id: return code $got_rc, wanted $rc"
    failures=$((failures + 1))
  fi
}

if [ "$fpu" = 68000 ]; then
  # Before it has looked at anything, with nothing else run.
  check 68000 20 "Error: Need a 68020 or later"
  [ "$failures" -eq 0 ] || fail "the command ran on a 68000"
  echo "$name: all cases passed ($fpu)"
  exit 0
fi

check sizes 0 "$(ok empty 0)
$(ok one 1)
$(ok chunk 65536)
$(ok 'chunk\+1' 65537)
$(ok three 3145728)"
check keyword 0 "$(ok one 1)
$(ok chunk 65536)"
check keyword= 0 "$(ok one 1)"
check blank 0 "$(ok 'a b' 3)"
# The system's parser writes the template and reads the names typed.
check prompt 0 "NAMES/M/A: $(ok one 1)
$(ok 'a b' 3)"
check none 20 "Error: Need file name"
# The keyword without its value fits no line; quoted, it is a name.
check keyword-alone 20 "Error: Need file name"
check quoted-keyword 20 "NAMES Error: Open file failed"
check missing 20 "$(ok one 1)
missing Error: Open file failed"
check folder 20 "folder Error: Open file failed"
check break 20 "long  268435456 Error: User Break
"
# FS-UAE gives a size of 2^32 - 1, a LONG of -1, for a file of 4 GiB or
# more: the read ends at once and the line says so.
check 4g 20 "4g  -1${T}Error:  - NO read
"
check 4g+1 20 "4g\\+1  -1${T}Error:  - NO read
"

if [ -n "$lost" ]; then
  # What can't be written is lost, and a run that loses its output fails.
  [ "$(tr -d '\r\n' <"$folder/out/lost.rc")" = 20 ] ||
    { echo "lost: return code $(cat "$folder/out/lost.rc"), wanted 20"; failures=$((failures + 1)); }
  [ ! -s "$full/lost" ] || { echo "lost: the output was kept"; failures=$((failures + 1)); }
fi

if ! cat "$folder"/out/* 2>/dev/null | grep -a ' Mb/s' | "$recompute"; then
  echo "speeds: a figure differs from its size and time"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || fail "$failures finding(s) in the emulated Amiga ($fpu)"
echo "$name: all cases passed ($fpu)"
