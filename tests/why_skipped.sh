#!/usr/bin/env bash
# Says why each test that the last CTest run in BUILD_DIR skipped did so:
# GoogleTest's message below "Skipped", or a check's "SKIP:" line. CTest
# itself only counts them.
#
# Usage: tests/why_skipped.sh BUILD_DIR
# Exit: 0, whatever it finds; 1 on a usage error.
build=${1:?usage: why_skipped.sh BUILD_DIR}
log=$build/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / { test = substr($0, index($0, ": ") + 2); next }
  /: Skipped$/ { getline why; print "  " test ": " why; next }
  / SKIP: / { print "  " test ": " substr($0, index($0, " SKIP: ") + 7) }
' "$log" | sort -u | sed '1i Skipped, and why:'
