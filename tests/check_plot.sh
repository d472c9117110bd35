#!/usr/bin/env bash
# Runs the gnuplot lines that the README and the manual give for a trace,
# as they show them, on a trace the command makes of two files: the one
# for the terminal must draw both plots, each a frame with data in it, and
# the one for a file must write a PNG. The two documents must give the
# same lines, one of each.
#
# Usage: tests/check_plot.sh BINARY
# Exit: 0 good, 1 a finding, 77 gnuplot or man is not installed.
. "$(dirname "$0")/lib.sh"
binary=${1:?usage: check_plot.sh BINARY}
[ -x "$binary" ] || fail "no command at $binary"
binary=$(realpath "$binary")
need gnuplot gnuplot-nox
need man man-db

readme=$root/README.md
page=$root/docs/pelmora.1

# The README's lines, one a command.
mapfile -t from_readme < <(grep '^gnuplot ' "$readme")
# The manual's, as man shows them: a command goes on over each line that
# ends in a backslash. Each is kept as shown, and also as one line, with
# its continuations taken out as the shell takes them, to compare.
shown=$(MANWIDTH=200 man -l "$page" 2>/dev/null) ||
  fail "man -l could not render $page"
from_page=()
command=""
while IFS= read -r line; do
  if [ -z "$command" ]; then
    trimmed=${line#"${line%%[! ]*}"}
    [[ $trimmed == "gnuplot "* ]] || continue
    line=$trimmed
  fi
  command+=$line
  if [[ $line == *\\ ]]; then
    command+=$'\n'
  else
    from_page+=("$command")
    command=""
  fi
done <<<"$shown"

[ ${#from_readme[@]} -eq 2 ] ||
  fail "the README gives ${#from_readme[@]} gnuplot lines, not 2"
[ ${#from_page[@]} -eq 2 ] ||
  fail "the manual gives ${#from_page[@]} gnuplot lines, not 2"
for i in 0 1; do
  joined=$(printf '%s' "${from_page[$i]}" | sed -e ':a' -e '/\\$/{N;s/\\\n *//;ba' -e '}')
  [ "$joined" = "${from_readme[$i]}" ] ||
    fail "the README and the manual differ:
${from_readme[$i]}
$joined"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || fail "no scratch folder"
head -c $((3 << 20)) /dev/zero >a
head -c $((1 << 20)) /dev/zero >b
PELMORA_TRACE=trace.tsv "$binary" a b >/dev/null ||
  fail "the command failed to make a trace"
[ "$(grep -c '^$' trace.tsv)" -eq 2 ] ||
  fail "the trace of two files has no two blank lines between them"

# Each plot of the terminal's: the lines between a frame's top and its
# bottom, "+-----+"; the points of its data, the stars between them.
frames() {
  awk '/^ *[-+.0-9e]* *\+--------------------+\+ *$/ { if (inside) { print stars; stars = 0 }
                                      inside = !inside; next }
       inside { line = $0; sub(/^[^|]*\|/, "", line); sub(/\|[^|]*$/, "", line)
                stars += gsub(/\*/, "", line) }'
}

run() {
  local shown=$1 where=$2
  rm -f ./*.png
  local out err
  out=$(bash -c "$shown" 2>gnuplot.err) ||
    fail "$where: gnuplot failed: $(cat gnuplot.err)"
  err=$(cat gnuplot.err)
  [ -z "$err" ] || fail "$where: gnuplot said: $err"
  case $shown in
    *"set terminal dumb"*)
      mapfile -t stars < <(printf '%s\n' "$out" | frames)
      [ ${#stars[@]} -eq 2 ] ||
        fail "$where: ${#stars[@]} framed plots drawn, not 2:
$out"
      for n in "${stars[@]}"; do
        [ "$n" -ge 10 ] || fail "$where: a plot with $n points drawn:
$out"
      done
      ;;
    *"set terminal png"*)
      local png
      png=$(printf '%s' "$shown" | sed -n "s/.*set output '\([^']*\)'.*/\1/p")
      if [ -z "$png" ] || [ ! -s "$png" ]; then
        fail "$where: no PNG written"
      fi
      [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
        fail "$where: $png is not a PNG"
      if [ "$(head -c 16 "$png" | tail -c 4)" != IHDR ] ||
        [ "$(tail -c 8 "$png" | head -c 4)" != IEND ]; then
        fail "$where: $png is not a whole PNG"
      fi
      ;;
    *) fail "$where: a line for neither the terminal nor a PNG: $shown" ;;
  esac
}

for i in 0 1; do
  run "${from_readme[$i]}" "the README's line $((i + 1))"
  run "${from_page[$i]}" "the manual's line $((i + 1))"
done
echo "$name: OK: the README's and the manual's gnuplot lines draw the trace"
