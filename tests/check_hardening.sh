#!/usr/bin/env bash
# The command carries the hardening that Debian gives what it ships:
# - each command that compiles or links it (read from the build with
#   `ninja -t commands`) carries every flag that dpkg-buildflags adds for
#   hardening (what it gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all
#   and not with hardening=-all), each once, also where debian/rules
#   gives dpkg-buildflags' own;
# - hardening-check finds every feature in the binary. Its control-flow
#   line may say "no" where the C library's start file carries no marks of
#   that protection (Debian 12's Scrt1.o has no IBT/SHSTK note): the linker
#   marks a program only when every object in it is marked. Stack clash
#   "unknown" is no finding: no frame of the command is larger than a page,
#   so there is nothing to probe.
#
# Usage: tests/check_hardening.sh BINARY [BUILD_DIR]
#   BINARY a built or packaged pelmora; BUILD_DIR the Ninja build of it,
#   whose commands are checked. CXX names its compiler (default c++).
# Exit: 0 good, 1 a finding, 77 neither check could run (dpkg-buildflags,
# hardening-check or a Ninja build missing).
. "$(dirname "$0")/lib.sh"

binary=${1:-}
build=${2:-}
[ -n "$binary" ] || fail "usage: $name BINARY [BUILD_DIR]"
[ -f "$binary" ] || fail "no binary at $binary"
ran=()
missing=()

# flags VARIABLE SETTING: dpkg-buildflags' flags of VARIABLE, one a line.
flags() {
  DEB_BUILD_MAINT_OPTIONS=hardening=$2 dpkg-buildflags --get "$1" |
    tr ' ' '\n' | sed '/^$/d' | sort -u
}
# hardening VARIABLE...: the flags that hardening adds to the VARIABLEs.
hardening() {
  local variable
  for variable; do
    comm -23 <(flags "$variable" +all) <(flags "$variable" -all)
  done
}

if [ -z "$build" ]; then
  missing+=("a build directory to read the commands from")
elif ! command -v dpkg-buildflags >/dev/null; then
  missing+=("dpkg-buildflags (apt-get install dpkg-dev)")
elif [ ! -f "$build/build.ninja" ]; then
  missing+=("a Ninja build in $build (the presets make one)")
else
  commands=$(ninja -C "$build" -t commands pelmora) ||
    fail "ninja can't list the commands of pelmora in $build"
  compiles=$(grep -e ' -c ' <<<"$commands")
  links=$(grep -v -e ' -c ' <<<"$commands" | grep -e ' -o pelmora\( \|$\)')
  [ -n "$compiles" ] && [ -n "$links" ] ||
    fail "no compile or link command for pelmora in $build"
  check() {
    local kind=$1 lines=$2 flag line times
    shift 2
    for flag; do
      while read -r line; do
        times=$(tr ' ' '\n' <<<"$line" | grep -cxF -- "$flag")
        [ "$times" -eq 1 ] ||
          fail "a $kind command of pelmora has $flag $times times:
$line"
      done <<<"$lines"
    done
  }
  mapfile -t compile_flags < <(hardening CXXFLAGS CPPFLAGS)
  mapfile -t link_flags < <(hardening LDFLAGS)
  [ ${#compile_flags[@]} -gt 0 ] && [ ${#link_flags[@]} -gt 0 ] ||
    fail "dpkg-buildflags adds no hardening flag: is it Debian's?"
  check compile "$compiles" "${compile_flags[@]}"
  check link "$links" "${link_flags[@]}"
  ran+=("the commands carry ${compile_flags[*]} ${link_flags[*]}, each once")
fi

if command -v hardening-check >/dev/null; then
  options=()
  start=$(${CXX:-c++} -print-file-name=Scrt1.o)
  if ! readelf -n "$start" 2>/dev/null | grep -qE 'feature:.*(IBT|BTI)'; then
    options+=(--nocfprotection)
    ran+=("no control-flow marks to expect, $start has none")
  fi
  report=$(hardening-check "${options[@]}" "$binary") ||
    fail "hardening-check finds a feature missing:
$report"
  ran+=("hardening-check passes")
else
  missing+=("hardening-check (apt-get install devscripts)")
fi

[ ${#ran[@]} -gt 0 ] || skip "nothing to check with: ${missing[*]}"
for line in "${ran[@]}"; do echo "$name: OK: $line"; done
[ ${#missing[@]} -eq 0 ] || echo "$name: not checked for want of ${missing[*]}"
