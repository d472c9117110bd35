#!/usr/bin/env bash
# The deepest stack of the Amiga program stays under a limit: the call
# graphs and frame sizes that gcc's -fcallgraph-info=su wrote for each of
# its objects (.ci files), followed from the entry along every call, add
# up to less than LIMIT bytes. Each routine adds its return address and
# the a6 that a system call of its saves; a routine with no frame of its own on
# record (libgcc's assembly) counts EXTERN bytes. printf's writer, the one
# indirect call, is INDIRECT. A frame that is not bounded fails.
#
# Usage: tests/amiga/check_stack.sh LIMIT DIR...
#   DIR        searched for the program's .ci files
# Environment: STACK_ROOT (default amiga_start), STACK_ENTRY bytes the
#   entry pushes before it (default 48: eleven registers and a return
#   address), EXTERN (default 64), INDIRECT (default printf's writer).
# Exit: 0 under the limit, 1 otherwise.
. "$(dirname "$0")/../lib.sh"

[ $# -ge 2 ] || fail "usage: $name LIMIT DIR..."
limit=$1
shift
mapfile -t graphs < <(find "$@" -name '*.ci' | sort)
[ ${#graphs[@]} -gt 0 ] || fail "no .ci files under $*: built without -fcallgraph-info=su?"

report=$(awk -v root="${STACK_ROOT:-amiga_start}" \
  -v entry="${STACK_ENTRY:-48}" -v extern="${EXTERN:-64}" \
  -v indirect="${INDIRECT:-_ZN8platform6format12write_outputEPKcj}" '
  # A node is named by its symbol; a local one carries its file before it.
  function symbol(title) { sub(/^.*:/, "", title); return title }
  /^node:/ {
    match($0, /title: "[^"]*"/); n = symbol(substr($0, RSTART + 8, RLENGTH - 9))
    if (match($0, /[0-9]+ bytes \([a-z,]*\)/)) {
      split(substr($0, RSTART, RLENGTH), f, " ")
      if (f[3] !~ /bounded|static/) unbounded[n] = 1
      if (f[1] + 0 > frame[n]) frame[n] = f[1] + 0
      known[n] = 1
    }
  }
  /^edge:/ {
    match($0, /sourcename: "[^"]*"/); s = symbol(substr($0, RSTART + 13, RLENGTH - 14))
    match($0, /targetname: "[^"]*"/); t = symbol(substr($0, RSTART + 13, RLENGTH - 14))
    if (t == "__indirect_call") t = indirect
    if (!((s, t) in seen)) { seen[s, t] = 1; calls[s] = calls[s] " " t }
  }
  # The deepest stack below `n`, its own frame included; `path` is where
  # it goes. A call back into a routine on the way is a cycle: none is
  # expected, and one fails.
  function deepest(n,    own, best, k, list, i, d) {
    if (n in done) return depth[n]
    if (n in busy) { cycle = cycle " " n; return 0 }
    busy[n] = 1
    own = (n in known ? frame[n] : extern) + 8
    best = 0; via[n] = ""
    k = split(calls[n], list, " ")
    for (i = 1; i <= k; ++i) {
      d = deepest(list[i])
      if (d > best) { best = d; via[n] = list[i] }
    }
    delete busy[n]; done[n] = 1; depth[n] = own + best
    return depth[n]
  }
  END {
    if (!(root in known)) { print "no frame on record for " root; exit 1 }
    total = entry + deepest(root)
    for (n in unbounded) print "unbounded frame: " n
    if (cycle != "") print "recursion through:" cycle
    printf "%d bytes:", total
    for (n = root; n != ""; n = via[n]) printf " %s(%d)", n, n in known ? frame[n] : extern
    print ""
  }' "${graphs[@]}") || fail "$report"
echo "$report"
grep -q '^unbounded\|^recursion' <<<"$report" && fail "the stack can't be bounded"
total=${report%% bytes*}
[ "$total" -lt "$limit" ] || fail "the deepest stack takes $total bytes, $limit at most"
echo "$name: OK: the deepest stack is $total bytes, under $limit"
