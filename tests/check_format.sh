#!/usr/bin/env bash
# Every C and C++ file under src/, platform/, tests/ and bench/ is laid out
# as .clang-format says.
#
# Usage: tests/check_format.sh
# Exit: 0 formatted, 1 a file is not, 77 clang-format not installed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$0")
command -v clang-format >/dev/null || {
  echo "$name: SKIP: clang-format not installed (apt-get install" \
    "clang-format)" >&2
  exit 77
}

cd "$root" || exit 1
mapfile -d '' files < <(find src platform tests bench -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
  -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) -print0 2>/dev/null |
  sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "$name: FAIL: no C or C++ files found under $root" >&2
  exit 1
fi
if ! clang-format --dry-run --Werror --style=file "${files[@]}"; then
  echo "$name: FAIL: the files above are not formatted; fix them with" \
    "clang-format -i FILE ($(clang-format --version))" >&2
  exit 1
fi
echo "$name: OK: ${#files[@]} files formatted ($(clang-format --version))"
