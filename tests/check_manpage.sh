#!/usr/bin/env bash
# Lints the manual page: it must render without a single warning under
# groff -ww and man -l, and pass mandoc -T lint at every level, and its
# header must carry the project's version.
#
# Usage: PELMORA_VERSION=0.95 tests/check_manpage.sh [PAGE]
#   (default PAGE: docs/pelmora.1)
# Exit: 0 clean, 1 a finding, 77 a linter is not installed (the others
# still ran and passed).
. "$(dirname "$0")/lib.sh"
page=${1:-$root/docs/pelmora.1}
[ -f "$page" ] || fail "no manual page at $page"

missing=()

if command -v groff >/dev/null; then
  out=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed on $page: $out"
  [ -z "$out" ] || fail "groff -ww -z -man warns about $page:
$out"
else
  missing+=(groff)
fi

if command -v man >/dev/null; then
  out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
    fail "man -l could not render $page: $out"
  [ -z "$out" ] || fail "man -l warns while rendering $page:
$out"
else
  missing+=(man)
fi

if command -v mandoc >/dev/null; then
  out=$(mandoc -T lint -W all "$page" 2>&1) ||
    fail "mandoc -T lint -W all finds problems in $page:
$out"
  [ -z "$out" ] || fail "mandoc -T lint -W all finds problems in $page:
$out"
else
  missing+=(mandoc)
fi

# The page says which version it documents; it must be the one built.
version=$(project_version)
grep -q "^\.TH PELMORA 1 .* \"Pelmora $version\"" "$page" ||
  fail "the .TH line of $page does not name Pelmora $version"

if [ ${#missing[@]} -gt 0 ]; then
  skip "not installed: ${missing[*]} (apt-get install mandoc groff" \
    "man-db); the rest passed"
fi
echo "$name: OK: $page lints clean (groff, man, mandoc) for Pelmora $version"
