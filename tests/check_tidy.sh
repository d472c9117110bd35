#!/usr/bin/env bash
# clang-tidy, set up by .clang-tidy, finds nothing in the project's C++
# files that a build compiles (those under src/, platform/, tests/ and
# bench/, with the project headers they include).
#
# Usage: tests/check_tidy.sh BUILD_DIR
#   BUILD_DIR holds compile_commands.json: configure it with
#   -DCMAKE_EXPORT_COMPILE_COMMANDS=ON (the test preset does).
# Exit: 0 clean, 1 a finding, 77 clang-tidy not installed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$0")
fail() { echo "$name: FAIL: $*" >&2; exit 1; }

build=${1:-}
[ -n "$build" ] || fail "usage: $name BUILD_DIR"
command -v clang-tidy >/dev/null || {
  echo "$name: SKIP: clang-tidy not installed (apt-get install clang-tidy)" >&2
  exit 77
}
db=$build/compile_commands.json
[ -f "$db" ] || fail "no $db: configure $build with" \
  "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"

mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" |
  grep -E "^$root/(src|platform|tests|bench)/" | sort -u)
[ ${#files[@]} -gt 0 ] || fail "$db lists no file under $root"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# One clang-tidy per file, in parallel, each into its own report; the
# inner sh gets the build directory as $0, a file as $1, its report as $2.
# shellcheck disable=SC2016  # expanded by the inner sh, not here
one='clang-tidy -p "$0" --quiet "$1" >"$2" 2>&1 || echo "$1" >"$2.failed"'
i=0
for f in "${files[@]}"; do
  printf '%s\0%s\0' "$f" "$scratch/$((i++)).txt"
done | xargs -0 -n 2 -P "$(nproc)" sh -c "$one" "$build"

if ls "$scratch"/*.failed >/dev/null 2>&1; then
  # The reports, less clang-tidy's count of what it left out.
  cat "$scratch"/*.txt | grep -v ' warnings\{0,1\} generated\.$' >&2
  fail "clang-tidy finds the above in: $(cat "$scratch"/*.failed | tr '\n' ' ')"
fi
echo "$name: OK: ${#files[@]} files clean ($(clang-tidy --version |
  sed -n 's/.*LLVM version /LLVM /p'))"
