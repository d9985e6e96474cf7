#!/bin/bash
# The bash completion of qdv as bash runs it: loaded from the file the
# package installs, registered for the command, and for each case of the
# table below the words it offers for a command line (the cursor at its
# end), in a folder with keytables, sources, a name with a blank and a
# subfolder. The commands offered first are those `qdv --help` lists.
#
#   bash packaging/completion_test.sh COMPLETION_FILE QDV_PROGRAM
#
# Exit status 0 when every case passed; each failure is named.
set -u

completion=$(realpath "${1:?usage: completion_test.sh COMPLETION_FILE QDV_PROGRAM}")
qdv=$(realpath "${2:?usage: completion_test.sh COMPLETION_FILE QDV_PROGRAM}")
failures=0
fail() {
  echo "completion_test: FAIL: $*" >&2
  failures=$((failures + 1))
}

# shellcheck source=/dev/null
. "$completion"
registered=$(complete -p qdv 2>&1)
[ "$registered" = "complete -F _qdv qdv" ] || fail "complete -p qdv: $registered"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir shop
touch keys.qdf 'my keys.qdf' TILL.QDV back.qdv notes.txt

# The words offered for the command line $1 (its last word the one being
# completed, empty after a final blank), sorted, one per line. bash splits
# "--interface=" at the '=', as readline does.
offered() {
  local line=$1
  COMP_WORDS=()
  read -r -a COMP_WORDS <<< "${line//=/ = }"
  [[ $line == *' ' || $line == *= ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _qdv
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# The commands qdv's own help lists.
commands=$(QDV_CONFIG=/nonexistent "$qdv" --help |
  sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' | LC_ALL=C sort | tr '\n' ' ')
[ -n "$commands" ] || fail "qdv --help lists no subcommands"

# command line | the words offered, blank-separated ("my keys.qdf" is one
# word: _ stands for its blank); the file names are those made above.
cases=$(cat <<EOF
qdv |$commands
qdv do|doctor download
qdv -|--help --version -h
qdv download --i|--if-changed --interface
qdv compile -|--from-utf8 --help --listing --output -h -o
qdv info --interface |AT COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9 USB
qdv info --interface=|AT COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9 USB
qdv send --interface C|COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9
qdv compile |keys.qdf my_keys.qdf shop
qdv compile --from-utf8 |keys.qdf my_keys.qdf shop
qdv compile my|my_keys.qdf
qdv compile keys.qdf -o |TILL.QDV back.qdv keys.qdf my_keys.qdf notes.txt shop
qdv compile --listing |TILL.QDV back.qdv keys.qdf my_keys.qdf notes.txt shop
qdv download |TILL.QDV back.qdv shop
qdv download --if-changed --dry-run |TILL.QDV back.qdv shop
qdv refresh --end |
qdv upload |TILL.QDV back.qdv keys.qdf my_keys.qdf notes.txt shop
qdv doctor |
EOF
)
while IFS='|' read -r line expected; do
  got=$(offered "$line" | tr ' ' '_' | tr '\n' ' ')
  want=$(printf '%s\n' $expected | LC_ALL=C sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "\"$line\": offered [$got], expected [$want]"
done <<< "$cases"

if [ "$failures" -ne 0 ]; then
  echo "completion_test: $failures case(s) failed" >&2
  exit 1
fi
echo "completion_test: every case passed"
