#!/usr/bin/env bash
# The command needs the C library alone: its dynamic section names
# libc.so.6, and the dynamic loader only where the processor's ABI keeps
# the stack protector's guard there; and nothing of the C++ runtime is in
# it, statically or not: no symbol of libstdc++ or libsupc++, of the
# unwinder, a personality routine or the demangler, defined or wanted.
# Works for a binary of any of the architectures, packaged or built.
#
# Usage: tests/check_linkage.sh BINARY
# Exit: 0 good, 1 a finding, 77 readelf not installed.
. "$(dirname "$0")/lib.sh"

binary=${1:-}
[ -n "$binary" ] || fail "usage: $name BINARY"
[ -f "$binary" ] || fail "no binary at $binary"
need readelf binutils

needed=$(readelf --wide --dynamic "$binary" |
  sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "$binary is not linked dynamically"
while read -r library; do
  case $library in
    libc.so.6 | ld-linux*.so.[0-9] | ld64.so.[0-9]) ;;
    *) fail "$binary needs $library; the C library alone is expected" ;;
  esac
done <<<"$needed"

# Both tables: a stripped binary keeps the dynamic one only.
runtime=$(readelf --wide --symbols --dyn-syms "$binary" |
  awk '{ print $NF }' | grep -v '@GLIBC_' |
  grep -E '^(__cxa_|__gxx_|_Unwind_|__cxxabiv1|_ZSt|_ZNSt|_ZNKSt|_ZN9__gnu_cxx|_ZN10__cxxabiv1|_ZTI|_ZTS|__gcc_personality|_Znw|_Zna|_Zdl|_Zda)' |
  sort -u)
[ -z "$runtime" ] || fail "$binary holds or wants the C++ runtime:
$runtime"
echo "$name: OK: $binary needs $(tr '\n' ' ' <<<"$needed")and nothing of" \
  "the C++ runtime"
