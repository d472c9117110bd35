#!/usr/bin/env bash
# Every C and C++ file under src/, platform/, tests/ and bench/ is laid out
# as .clang-format says.
#
# Usage: tests/check_format.sh
# Exit: 0 formatted, 1 a file is not, 77 clang-format not installed.
. "$(dirname "$0")/lib.sh"
need clang-format clang-format

cd "$root" || exit 1
mapfile -d '' files < <(find src platform tests bench -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
  -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) -print0 2>/dev/null |
  sort -z)
[ ${#files[@]} -gt 0 ] || fail "no C or C++ files found under $root"
if ! clang-format --dry-run --Werror --style=file "${files[@]}"; then
  fail "the files above are not formatted; fix them with" \
    "clang-format -i FILE ($(clang-format --version))"
fi
echo "$name: OK: ${#files[@]} files formatted ($(clang-format --version))"
