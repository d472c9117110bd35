#!/usr/bin/env bash
# The archive Amiga users get, as platform/amiga/archive.sh makes it,
# read back by lhasa, another program than the one that wrote it:
# - every member tests clean, CRC and all;
# - it holds Pelmora/Pelmora, Pelmora/Pelmora.guide and
#   Pelmora/Pelmora.readme, and nothing else, not even a folder's entry;
# - the readme opens with the header that the archives' index reads,
#   field for field, then an empty line;
# - the guide is an AmigaGuide database whose every link, and every
#   @toc, @index, @help, @next and @prev, names a node of its own;
# - both documents are lines under 78 columns, with no UTF-8 in them, and
#   are this tree's docs/Pelmora.readme and docs/Pelmora.guide;
# - the executable begins with the longword of an AmigaOS load file,
#   0x000003F3 (HUNK_HEADER).
#
# Usage: tests/amiga/check_archive.sh OUT.lha
#   The readme's Version is PELMORA_VERSION's, when set, else 0.95.
# Exit: 0 good, 1 a finding, 77 lhasa not installed.
# shellcheck source=SCRIPTDIR/../lib.sh
. "$(dirname "$0")/../lib.sh"
export TZ=UTC

archive=${1:-}
[ -n "$archive" ] || fail "usage: $name OUT.lha"
[ -f "$archive" ] || fail "no archive at $archive"

# lhasa's command is lhasa; it may also be lha, but on Debian lha is
# an alternative that jlha-utils provides too, so lha counts only when
# its usage says it is lhasa.
if command -v lhasa >/dev/null; then
  lhasa=lhasa
elif command -v lha >/dev/null && lha </dev/null 2>&1 | head -1 | grep -q '^Lhasa '; then
  lhasa=lha
else
  skip "lhasa not installed (apt-get install lhasa)"
fi

version=${PELMORA_VERSION:-0.95}
members='Pelmora/Pelmora
Pelmora/Pelmora.guide
Pelmora/Pelmora.readme'
header="Short:        Measures how fast whole files read
Author:       The Pelmora developers
Type:         disk/misc
Version:      $version
Architecture: m68k-amigaos >= 2.0.4
Requires:     68020"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The test: lhasa ends with 0 also for a file that holds no archive, or
# a cut one, so each member must also say that it was tested. lhasa
# redraws each line after a CR as it goes: the last drawing stays.
"$lhasa" t "$archive" 2>&1 | sed 's/.*\r//' >"$scratch/tested"
[ "${PIPESTATUS[0]}" -eq 0 ] ||
  fail "$lhasa t $archive does not test clean:" "$(cat "$scratch/tested")"
tested=$(grep -c -- '- Tested *$' "$scratch/tested")
[ "$tested" -eq 3 ] ||
  fail "$lhasa t tested $tested members of $archive, not 3:" \
    "$(cat "$scratch/tested")"

# The listing: each row ends in the stamp and the name.
"$lhasa" l "$archive" >"$scratch/listing" 2>&1 ||
  fail "$lhasa l $archive failed:" "$(cat "$scratch/listing")"
listed=$(sed -nE 's/^.* [A-Z][a-z]{2} [ 0-9][0-9] ( [0-9]{4}|[0-9]{2}:[0-9]{2}) (.+)$/\2/p' \
  "$scratch/listing" | sort)
[ "$listed" = "$members" ] ||
  fail "$archive holds other than the three members:" \
    "$(cat "$scratch/listing")"

# What it extracts to: the one folder and the three files in it.
mkdir "$scratch/x"
"$lhasa" xqw="$scratch/x" "$archive" >"$scratch/extracted" 2>&1 ||
  fail "$lhasa x $archive failed:" "$(cat "$scratch/extracted")"
found=$(cd "$scratch/x" && find . -mindepth 1 | sed 's|^\./||' | sort)
[ "$found" = "Pelmora
$members" ] || fail "$archive extracts to other than the three members:" \
  "$found"
x=$scratch/x/Pelmora

# The readme's header.
got=$(head -6 "$x/Pelmora.readme")
[ "$got" = "$header" ] ||
  fail "Pelmora.readme's header is not the index's fields:" \
    "$(diff <(echo "$header") <(echo "$got"))"
[ -z "$(sed -n 7p "$x/Pelmora.readme")" ] ||
  fail "Pelmora.readme's header is not followed by an empty line"

# The guide: an AmigaGuide database, with a Main node, whose every
# reference names a node of its own (node names are not case sensitive).
head -1 "$x/Pelmora.guide" | grep -qi '^@database ' ||
  fail "Pelmora.guide does not begin with @database"
grep -qiF "@\$VER: Pelmora.guide $version " "$x/Pelmora.guide" ||
  fail "Pelmora.guide has no '@\$VER: Pelmora.guide $version' line"
nodes=$(sed -nE 's/^@node[[:space:]]+("([^"]*)"|([^[:space:]]+)).*/\2\3/Ip' \
  "$x/Pelmora.guide" | tr '[:upper:]' '[:lower:]')
grep -qx main <<<"$nodes" || fail "Pelmora.guide has no Main node"
twice=$(sort <<<"$nodes" | uniq -d)
[ -z "$twice" ] || fail "Pelmora.guide has nodes twice:" "$(tr '\n' ' ' <<<"$twice")"
opened=$(grep -ci '^@node[[:space:]]' "$x/Pelmora.guide")
closed=$(grep -ci '^@endnode' "$x/Pelmora.guide")
[ "$opened" -eq "$closed" ] ||
  fail "Pelmora.guide opens $opened nodes and ends $closed"
{
  grep -oiE '@\{"[^"]*"[[:space:]]+link[[:space:]]+("[^"]*"|[^[:space:]}]+)' \
    "$x/Pelmora.guide" | sed -E 's/.*[[:space:]]link[[:space:]]+//I'
  sed -nE 's/^@(toc|index|help|next|prev)[[:space:]]+(.*)$/\2/Ip' \
    "$x/Pelmora.guide"
} | tr -d '"' | sed 's/[[:space:]]*$//' >"$scratch/targets"
[ -s "$scratch/targets" ] || fail "Pelmora.guide links to nothing"
while IFS= read -r target; do
  case $target in
  */*) fail "Pelmora.guide links to another document: $target" ;;
  esac
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$target")
  grep -qxF -- "$lower" <<<"$nodes" ||
    fail "Pelmora.guide links to $target, which is no node of it"
done <"$scratch/targets"

# Both documents: short lines, no UTF-8, and this tree's.
for doc in Pelmora.readme Pelmora.guide; do
  long=$(awk 'length($0) >= 78 { printf " %d", FNR }' "$x/$doc")
  [ -z "$long" ] || fail "$doc has lines of 78 columns or more, at line$long"
  ! grep -qP '[\xC2-\xF4][\x80-\xBF]' "$x/$doc" || fail "$doc holds UTF-8"
  ! grep -q $'\r' "$x/$doc" || fail "$doc has CR LF line ends"
  cmp -s "$x/$doc" "$root/docs/$doc" ||
    fail "$doc in $archive is not $root/docs/$doc (an archive made" \
      "before the docs changed?)"
done

# The executable: an AmigaOS load file begins with HUNK_HEADER.
first=$(od -An -tx1 -N4 "$x/Pelmora" | tr -d ' \n')
[ "$first" = 000003f3 ] ||
  fail "Pelmora's first longword is 0x${first:-(none)}, not 0x000003f3" \
    "(HUNK_HEADER): not an AmigaOS load file"

echo "$name: OK: $archive holds $(tr '\n' ' ' <<<"$members")as they should be"
