#!/usr/bin/env bash
# clang-tidy, set up by .clang-tidy, finds nothing in the project's C++
# files that a build compiles (those under src/, platform/, tests/ and
# bench/, with the project headers they include): run-clang-tidy over the
# build's compile_commands.json.
#
# Usage: tests/check_tidy.sh BUILD_DIR
#   BUILD_DIR holds compile_commands.json: configure it with
#   -DCMAKE_EXPORT_COMPILE_COMMANDS=ON (the test preset does).
# Exit: 0 clean, 1 a finding, 77 run-clang-tidy or compile_commands.json
# missing.
. "$(dirname "$0")/lib.sh"

build=${1:-}
[ -n "$build" ] || fail "usage: $name BUILD_DIR"
need clang-tidy clang-tidy
need run-clang-tidy clang-tidy
[ -f "$build/compile_commands.json" ] ||
  skip "no $build/compile_commands.json: configure $build with" \
    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON (the test preset does)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Files are picked by a regular expression over their paths.
files="^$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(src|platform|tests|bench)/"
if ! run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$files" \
  >"$scratch/report" 2>&1; then
  # The findings without colours, less clang-tidy's count of what it left
  # out and the command lines that run-clang-tidy echoes.
  sed 's/\x1b\[[0-9;]*m//g' "$scratch/report" |
    grep -v -e ' generated\.$' -e '^clang-tidy-[0-9]* ' -e '^clang-tidy ' >&2
  fail "clang-tidy finds the above"
fi
count=$(grep -c '"file":' "$build/compile_commands.json")
echo "$name: OK: clean ($(clang-tidy --version |
  sed -n 's/.*LLVM version /LLVM /p'), $count files in the database)"
