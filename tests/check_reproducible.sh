#!/usr/bin/env bash
# The source package builds to the same bytes, its tests on, whatever in
# the build's surroundings a build must not depend on: reprotest builds a
# clone of the commit twice, the second time with its environment, build
# path, user and group, home, locale, PATH, time zone, umask, host and
# domain name varied, and compares the .debs, dbgsym included.
#
# Left out: the time (faketime, preloaded into every process of the
# build, would be preloaded into the tmux servers, FUSE file systems and
# qemu that the tests start), the kernel (setarch tells the build another
# processor than the compiler builds for) and the file ordering
# (disorderfs, a FUSE file system under which the tests mount their own).
#
# Usage: tests/check_reproducible.sh [COMMIT]   (default HEAD, of the
#   repository this script is in); as root, which varying the user and the
#   host name needs.
# Exit: 0 the same, 1 a difference, 77 a tool it needs is missing or not
# root.
. "$(dirname "$0")/lib.sh"

need git git
need reprotest reprotest
need sudo sudo
[ "$(id -u)" -eq 0 ] || skip "varying the user and the host name needs root"
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}") ||
  fail "no commit ${1:-HEAD} in $root"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod a+rx "$scratch"
# The clone in a folder of its own, which reprotest copies and gives the
# second build's user: dpkg-buildpackage writes the packages beside the
# source tree.
mkdir "$scratch/source"
git clone -q "$root" "$scratch/source/pelmora"
git -C "$scratch/source/pelmora" checkout -q "$commit"

# reprotest 0.7.23 runs `sudo -h localhost ...`, which Debian 12's sudo
# takes only for listing privileges: a sudo in front of it drops the host.
mkdir "$scratch/bin"
cat >"$scratch/bin/sudo" <<'SHIM'
#!/bin/sh
if [ "$1" = -h ] && [ "$2" = localhost ]; then shift 2; fi
exec /usr/bin/sudo "$@"
SHIM
chmod a+rx "$scratch/bin/sudo"

# The second build's user: one that is not root, which sudo needs no
# password to become here.
PATH=$scratch/bin:$PATH reprotest --store-dir="$scratch/results" \
  --variations=environment,build_path,user_group,home,locales,exec_path,timezone,umask,domain_host \
  --vary=user_group.available+=nobody:nogroup --vary=domain_host.use_sudo=1 \
  --build-command "cd pelmora && dpkg-buildpackage -us -uc -b -j$(nproc)" \
  "$scratch/source" '*.deb' -- null >"$scratch/log" 2>&1 ||
  fail "reprotest finds a difference, or a build failed:
$(sed '/^Traceback/,$d' "$scratch/log" | tail -n 80)"
grep -q '^Reproduction successful' "$scratch/log" ||
  fail "reprotest did not say the builds were the same:
$(tail -n 20 "$scratch/log")"
echo "$name: OK: $(grep -c '\.deb$' "$scratch/results/SHA256SUMS")" \
  "packages the same bytes under every variation but time, kernel and" \
  "file ordering"
