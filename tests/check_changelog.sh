#!/usr/bin/env bash
# What debian/ says of the package agrees with the source: dpkg reads the
# newest entry of debian/changelog as of the project's version (the
# version tag's, which CMake passes in PELMORA_VERSION), and
# debian/copyright says what LICENSE says, with debian/control's
# maintainer as the contact.
#
# Usage: PELMORA_VERSION=0.95 tests/check_changelog.sh
# Exit: 0 good, 1 a finding, 77 dpkg-parsechangelog not installed.
. "$(dirname "$0")/lib.sh"

need dpkg-parsechangelog dpkg-dev
version=$(project_version)
debian=$root/debian

got=$(dpkg-parsechangelog -l "$debian/changelog" -SVersion) ||
  fail "dpkg-parsechangelog can't read $debian/changelog"
[ "$got" = "$version" ] ||
  fail "debian/changelog starts with version $got, but the version tag in" \
    "src/main.cpp says $version: give pelmora ($version) an entry on top" \
    "(dch -v $version)"

# debian/copyright in the machine-readable format: LICENSE's notice and
# terms, the terms indented by one blank and each empty line a lone " .".
maintainer=$(sed -n 's/^Maintainer: *//p' "$debian/control")
holder=$(sed -n 's/^Copyright *//p' "$root/LICENSE" | head -n 1)
[ -n "$maintainer" ] && [ -n "$holder" ] ||
  fail "no Maintainer in debian/control or no Copyright line in LICENSE"
expected=$(
  cat <<HEAD
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: pelmora
Upstream-Contact: $maintainer

Files: *
Copyright: $holder
License: Expat
HEAD
  sed '1,/^Copyright /d' "$root/LICENSE" | sed '/./,$!d' |
    sed 's/^$/./; s/^/ /'
)
diff -u <(printf '%s\n' "$expected") "$debian/copyright" >&2 ||
  fail "debian/copyright does not say what LICENSE and debian/control do" \
    "(the difference is above)"
echo "$name: OK: version $version as dpkg reads it; debian/copyright is" \
  "LICENSE's"
