#!/usr/bin/env bash
# Runs the built command under valgrind on each way a run can end: success,
# a name that can't be opened, a read that fails, a NUL at the prompt,
# output that can't be written, and Ctrl-C at the prompt and during a read.
# Any memory error or leak, a descriptor of its own left open at exit, a
# wrong status or output, or a wrong word on standard error where one is
# expected, fails the script.
#   tests/valgrind.sh BINARY [FILE-WHOSE-READS-FAIL]
# BINARY is the command as it ships (the package's, or a release build):
# it links the C library alone, so every block it holds at exit is its own.
# Exit: 0 clean, 1 a finding, 77 valgrind not installed.
. "$(dirname "$0")/lib.sh"
set -o pipefail
binary=${1:-}
[ -n "$binary" ] || fail "usage: $name BINARY [FILE-WHOSE-READS-FAIL]"
failing=${2:-/sys/class/net/lo/speed}
need valgrind valgrind
# valgrind follows malloc only into a shared C library.
ldd "$binary" >/dev/null 2>&1 || fail "$binary is not linked dynamically"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c 300000 /dev/urandom >"$scratch/data"
: >"$scratch/empty"

# valgrind's findings go to their own file: the command's standard error
# carries its reasons.
valgrind=(valgrind -q --leak-check=full --show-leak-kinds=all --track-fds=yes
          --errors-for-leak-kinds=all --error-exitcode=99
          --log-file="$scratch/valgrind")
failed=0

# expect WHAT STATUS ARGS...: the run ends with STATUS and valgrind is quiet.
expect() {
  local what=$1 status=$2
  shift 2
  "${valgrind[@]}" "$binary" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  check "$what" "$status" $?
}

# What valgrind found, less the descriptors the command inherited, which it
# lists with those the command left open.
findings() {
  awk '/FILE DESCRIPTORS:/ { next }
       /Open file descriptor/ { pending = $0; next }
       /<inherited from parent>/ { pending = ""; next }
       /^==[0-9]+== *$/ { if (pending != "") print pending; pending = ""; next }
       { if (pending != "") print pending; pending = ""; print }
       END { if (pending != "") print pending }' "$scratch/valgrind"
}

# check WHAT STATUS GOT [STDERR]: the run ended with STATUS, said STDERR
# when given, and valgrind found nothing.
check() {
  local what=$1 status=$2 got=$3
  if [[ $got != "$status" ]] || [[ -n $(findings) ]] ||
     { [[ $# -gt 3 ]] && [[ $(cat "$scratch/err") != "$4" ]]; }; then
    echo "FAIL $what: status $got, expected $status"
    cat "$scratch/out" "$scratch/err"
    findings
    failed=1
  else
    echo "ok   $what"
  fi
}

# has WHAT TEXT: the last run's output has TEXT in it.
has() {
  grep -qF -- "$2" "$scratch/out" || { echo "FAIL $1: no \"$2\""; failed=1; }
}

expect "success" 0 "$scratch/data" "$scratch/empty"
expect "no name" 20
expect "a name that can't be opened" 20 "$scratch/data" "$scratch/missing"
# The trace and the record, and a name given twice, whose spread a
# terminal would get (the record asks the page cache, by mincore(2) here:
# valgrind doesn't know cachestat(2)); and the reads around the page cache.
PELMORA_TRACE=$scratch/trace PELMORA_JSON=$scratch/record \
  PELMORA_NO_CACHESTAT=1 expect "a trace and a record" 20 "$scratch/data" "$scratch/data" \
  "$scratch/missing"
if dd if="$scratch/data" of=/dev/null bs=64k count=1 iflag=direct 2>/dev/null
then
  PELMORA_DIRECT=1 expect "direct reads" 0 "$scratch/data" "$scratch/empty"
else
  echo "skip direct reads: $scratch refuses O_DIRECT"
fi
if [[ -r $failing ]] && ! head -c 1 "$failing" >/dev/null 2>&1; then
  expect "a read that fails" 20 "$failing"
else
  echo "skip a read that fails: $failing reads fine here"
fi

# A NUL byte in the prompted line fails the parse.
printf '%s\0\n' "$scratch/data" |
  "${valgrind[@]}" "$binary" '?' >"$scratch/out" 2>"$scratch/err"
check "a NUL at the prompt" 20 $?
has "a NUL at the prompt" "Error: Need file name"

# Output that can't be written: the buffer fills before the last name,
# which is then not opened.
names=()
for _ in $(seq 1000); do names+=("$scratch/data"); done
"${valgrind[@]}" "$binary" "${names[@]}" "$scratch/empty" >/dev/full \
  2>"$scratch/err" </dev/null
check "/dev/full" 20 $? "pelmora: standard output: No space left on device"

# start ARGS...: the command under valgrind in the background, with its
# input from the FIFO in, as $pid. A script's background job starts with
# SIGINT ignored, and the command rightly keeps it so; give it the default
# back.
start() {
  env --default-signal=INT "${valgrind[@]}" "$binary" "$@" <"$scratch/in" \
    >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  exec 3>"$scratch/in"
}

# Waits until the command's condition holds, for a minute at most.
wait_for() {
  for _ in $(seq 600); do
    "$@" && return
    sleep 0.1
  done
}

# Ctrl-C while the command waits at the prompt ends the run there.
mkfifo "$scratch/in"
start '?'
wait_for grep -q 'NAMES/M/A: ' "$scratch/out"
kill -INT "$pid"
wait "$pid"
check "Ctrl-C at the prompt" 20 $?
[[ $(cat "$scratch/out") == "NAMES/M/A: Error: Need file name" ]] || {
  echo "FAIL Ctrl-C at the prompt: the run did not end there:"
  cat "$scratch/out"
  failed=1
}
exec 3>&-

# Ctrl-C during a read, of a sparse file that would take minutes.
truncate -s 1T "$scratch/sparse"
start "$scratch/sparse"
exec 3>&-
reading() { [[ $(readlink "/proc/$pid/fd/"* 2>/dev/null) == *sparse* ]]; }
wait_for reading
sleep 0.2
kill -INT "$pid"
wait "$pid"
check "Ctrl-C during a read" 20 $?
has "Ctrl-C during a read" "Error: User Break"

exit $failed
