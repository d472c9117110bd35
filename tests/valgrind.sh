#!/usr/bin/env bash
# Runs the built command under valgrind on each way a run can end: success,
# a name that can't be opened, a read that fails, and Ctrl-C. Any memory
# error or leak, or a wrong status, fails the script.
#   tests/valgrind.sh BINARY [FILE-WHOSE-READS-FAIL]
# BINARY is the memcheck preset's (build/memcheck/pelmora).
# Exit: 0 clean, 1 a finding, 77 valgrind not installed.
. "$(dirname "$0")/lib.sh"
set -o pipefail
binary=${1:-}
[ -n "$binary" ] || fail "usage: $name BINARY [FILE-WHOSE-READS-FAIL]"
failing=${2:-/sys/class/net/lo/speed}
need valgrind valgrind
# valgrind follows malloc only into a shared C library, and sees the C++
# runtime's own pool freed at exit only when that runtime is shared too:
# the memcheck preset links it so (PELMORA_STATIC_RUNTIME=OFF).
ldd "$binary" >/dev/null 2>&1 ||
  fail "$binary is not linked dynamically: build it with the memcheck preset"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c 300000 /dev/urandom >"$scratch/data"
: >"$scratch/empty"

# valgrind's findings go to their own file: the command's standard error
# carries its reasons.
valgrind=(valgrind -q --leak-check=full --show-leak-kinds=all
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

check() {
  local what=$1 status=$2 got=$3
  if [[ $got != "$status" ]] || [[ -s $scratch/valgrind ]]; then
    echo "FAIL $what: status $got, expected $status"
    cat "$scratch/out" "$scratch/err" "$scratch/valgrind"
    failed=1
  else
    echo "ok   $what"
  fi
}

expect "success" 0 "$scratch/data" "$scratch/empty"
expect "no name" 20
expect "a name that can't be opened" 20 "$scratch/data" "$scratch/missing"
if [[ -r $failing ]] && ! head -c 1 "$failing" >/dev/null 2>&1; then
  expect "a read that fails" 20 "$failing"
else
  echo "skip a read that fails: $failing reads fine here"
fi

# Ctrl-C while the command waits at the prompt ends the run there, as a
# failed parse: the name typed after it is never opened.
# A script's background job starts with SIGINT ignored, and the command
# rightly keeps it so; give it the default back.
mkfifo "$scratch/in"
env --default-signal=INT "${valgrind[@]}" "$binary" '?' <"$scratch/in" >"$scratch/out" 2>"$scratch/err" &
pid=$!
exec 3>"$scratch/in"
for _ in $(seq 600); do
  grep -q 'NAMES/M/A: ' "$scratch/out" 2>/dev/null && break
  sleep 0.1
done
kill -INT "$pid"
echo "$scratch/data" >&3
exec 3>&-
wait "$pid"
check "Ctrl-C" 20 $?
[[ $(cat "$scratch/out") == "NAMES/M/A: Error: Need file name" ]] || {
  echo "FAIL Ctrl-C: the run did not end at the prompt:"
  cat "$scratch/out"
  failed=1
}

exit $failed
