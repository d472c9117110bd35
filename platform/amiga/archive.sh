#!/usr/bin/env bash
# Packs the Amiga build as Amiga users get it: an LhA archive of one
# folder, Pelmora, holding the executable and its two documents,
#   Pelmora/Pelmora          the executable
#   Pelmora/Pelmora.guide    docs/Pelmora.guide
#   Pelmora/Pelmora.readme   docs/Pelmora.readme
# and nothing else, not even the folder's own entry. It is made by jlha
# (Debian's jlha-utils, a Java program) from a staging folder of its own,
# header level 2, -lh5-, the files in that order and each dated as the
# version tag is, so that the same three files give the same bytes
# whoever, wherever and whenever they are packed. The JVM writes nothing
# of its own: its home and its temporary files are a folder of this
# script's, which it removes, and its performance data is not kept.
# Nothing is asked of the user: jlha reads no input.
#
# Usage: platform/amiga/archive.sh EXECUTABLE OUT.lha SOURCE_DIR
# Exit: 0 made, 1 it could not be made (OUT.lha is left as it was), 2 bad
# usage, 77 jlha not installed.
set -eu
export LC_ALL=C TZ=UTC
# The caller's JVM options would be the JVM's too.
unset LANGUAGE JDK_JAVA_OPTIONS _JAVA_OPTIONS
name=$(basename "$0")

fail() {
  echo "$name: FAIL: $*" >&2
  exit 1
}

[ $# -eq 3 ] || {
  echo "usage: $name EXECUTABLE OUT.lha SOURCE_DIR" >&2
  exit 2
}
executable=$1 out=$2 source_dir=$3

command -v jlha >/dev/null || {
  echo "$name: SKIP: jlha not installed (apt-get install jlha-utils)" >&2
  exit 77
}
[ -f "$executable" ] || fail "no executable at $executable"
for doc in Pelmora.readme Pelmora.guide; do
  [ -f "$source_dir/docs/$doc" ] || fail "no $doc in $source_dir/docs"
done

# The date of the version tag, "$VER: Pelmora v0.95 (27.11.04)".
stamp='2004-11-27 00:00:00 UTC'
# In the order they are stored (sorted as the C locale sorts).
members=(Pelmora/Pelmora Pelmora/Pelmora.guide Pelmora/Pelmora.readme)

# JAVA_TOOL_OPTIONS is split at blanks, so its paths may hold none.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-lha.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
case $scratch in
*[[:space:]]*) fail "the temporary folder $scratch has a blank in its path" ;;
esac
stage=$scratch/stage jvm=$scratch/jvm
mkdir -p "$stage/Pelmora" "$jvm"

cp "$executable" "$stage/Pelmora/Pelmora"
cp "$source_dir/docs/Pelmora.guide" "$stage/Pelmora/Pelmora.guide"
cp "$source_dir/docs/Pelmora.readme" "$stage/Pelmora/Pelmora.readme"
chmod 0755 "$stage/Pelmora" "$stage/Pelmora/Pelmora"
chmod 0644 "$stage/Pelmora/Pelmora.guide" "$stage/Pelmora/Pelmora.readme"
touch -d "$stamp" "$stage/Pelmora"/* "$stage/Pelmora"

# Java takes its home from the password file, not from HOME, hence
# user.home; UsePerfData off keeps it from writing /tmp/hsperfdata_USER.
java_options="-XX:-UsePerfData -Duser.home=$jvm -Djava.io.tmpdir=$jvm"
java_options+=" -Djava.util.prefs.userRoot=$jvm/prefs"
java_options+=" -Djava.util.prefs.systemRoot=$jvm/prefs"

# c: create; 2: header level 2; o5: -lh5-; q: quiet. jlha ends with 0
# whatever went wrong (a file it could not read is left out of the
# archive, an archive it could not write is not made), so what it says
# is the verdict: it says nothing when it packed every file, but that
# the JVM picked up the options above.
lha_jvm() {
  (cd "$stage" && HOME=$jvm JAVA_TOOL_OPTIONS=$java_options jlha "$@" \
    </dev/null >"$scratch/said" 2>&1) || return 1
  grep -v '^Picked up JAVA_TOOL_OPTIONS: ' "$scratch/said" >"$scratch/more" ||
    true
}

archive=$scratch/Pelmora.lha
lha_jvm c2o5q "$archive" "${members[@]}" ||
  fail "jlha failed: $(cat "$scratch/said")"
[ ! -s "$scratch/more" ] || fail "jlha: $(cat "$scratch/more")"
[ -s "$archive" ] || fail "jlha made no archive"

# What it stored, read back by jlha itself: each row of the listing
# ends in the stamp and the name.
lha_jvm l "$archive" || fail "jlha could not list $archive"
stored=$(sed -nE 's/^.* [A-Z][a-z]{2} [ 0-9][0-9] ( [0-9]{4}|[0-9]{2}:[0-9]{2}) (.+)$/\2/p' \
  "$scratch/said")
[ "$stored" = "$(printf '%s\n' "${members[@]}")" ] ||
  fail "jlha stored other than ${members[*]}:" "$(cat "$scratch/said")"

mv -f "$archive" "$out" || fail "could not write $out"
