#!/usr/bin/env bash
# dpkg reads debian/changelog as CMake does: the newest entry is of the
# project's version (the version tag's, which CMake passes in
# PELMORA_VERSION), and its date is the SOURCE_DATE_EPOCH that CMake gives
# the packages CPack makes (passed in PELMORA_EPOCH), as dpkg-buildpackage
# gives it to the source package's.
#
# Usage: PELMORA_VERSION=0.95 PELMORA_EPOCH=N tests/check_changelog.sh
# Exit: 0 good, 1 a finding, 77 dpkg-parsechangelog not installed.
. "$(dirname "$0")/lib.sh"

need dpkg-parsechangelog dpkg-dev
version=$(project_version)
[ -n "${PELMORA_EPOCH:-}" ] || fail "PELMORA_EPOCH is not set (CTest sets it)"
changelog=$root/debian/changelog

got=$(dpkg-parsechangelog -l "$changelog" -SVersion) ||
  fail "dpkg-parsechangelog can't read $changelog"
[ "$got" = "$version" ] ||
  fail "dpkg reads version $got in $changelog; the version tag says $version"
got=$(dpkg-parsechangelog -l "$changelog" -STimestamp)
[ "$got" = "$PELMORA_EPOCH" ] ||
  fail "dpkg dates the newest entry $got ($(date -u -d "@$got")), CMake" \
    "$PELMORA_EPOCH ($(date -u -d "@$PELMORA_EPOCH"))"
echo "$name: OK: version $version, dated $got, as dpkg reads it"
