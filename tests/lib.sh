# The check scripts' shared prologue, sourced first by each:
#   . "$(dirname "$0")/lib.sh"
# It sets root (the source tree) and name (the script's own), and gives
#   fail MESSAGE   a finding: says so, exits 1
#   skip MESSAGE   a tool or an input is missing: says why, exits 77, which
#                  CTest counts as skipped (SKIP_RETURN_CODE)
#   need TOOL PACKAGE   skips unless TOOL is on PATH
#   project_version     the version CMake passed in PELMORA_VERSION
# shellcheck shell=bash
set -u
# The tools' own words, whatever the locale and language of the build.
export LC_ALL=C
unset LANGUAGE
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=$(basename "$0")

fail() {
  echo "$name: FAIL: $*" >&2
  exit 1
}

skip() {
  echo "$name: SKIP: $*" >&2
  exit 77
}

need() {
  command -v "$1" >/dev/null || skip "$1 not installed (apt-get install $2)"
}

project_version() {
  [ -n "${PELMORA_VERSION:-}" ] ||
    fail "PELMORA_VERSION is not set: CTest sets it to the project's" \
      "version (ctest -R $name), or set it by hand"
  echo "$PELMORA_VERSION"
}
