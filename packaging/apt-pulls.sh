#!/bin/sh
# What `apt-get install FILE...` would install on this system: how many
# packages, how much to fetch and how much they take installed, from apt's
# simulation and the packages' own records (a package file given counts as
# fetched, as apt counts it). check-installed.sh runs it in a fresh minimal
# root; nothing is installed.
#
#   sh apt-pulls.sh ./qdv_1.0.0-1_amd64.deb ...
#
# Prints one line: "N packages, F MB to fetch, I MB installed".
set -u

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

apt-get install -s "$@" > "$work/simulated.txt" 2>&1 || {
  cat "$work/simulated.txt" >&2
  exit 1
}
# name version of each package apt would install
sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' "$work/simulated.txt" > "$work/pulled.txt"
# name bytes kibibytes of the package files given
for file in "$@"; do
  printf '%s %s %s\n' "$(dpkg-deb -f "$file" Package)" "$(stat -c %s "$file")" \
    "$(dpkg-deb -f "$file" Installed-Size)"
done > "$work/given.txt"
wanted=$(awk 'NR == FNR { given[$1] = 1; next } !($1 in given) { print $1 "=" $2 }' \
  "$work/given.txt" "$work/pulled.txt")
{
  cat "$work/given.txt"
  # shellcheck disable=SC2086 # one word per package
  [ -z "$wanted" ] || apt-cache show --no-all-versions $wanted |
    awk '/^Package:/ { name = $2 } /^Size:/ { size = $2 }
         /^Installed-Size:/ { installed = $2 }
         /^$/ && name != "" { print name, size, installed; name = "" }
         END { if (name != "") print name, size, installed }'
} > "$work/sizes.txt"
awk 'NR == FNR { pulled[$1] = 1; next }
     ($1 in pulled) && !seen[$1]++ { n++; fetched += $2; installed += $3 }
     END { printf "%d packages, %.1f MB to fetch, %.1f MB installed\n",
                  n, fetched / 1e6, installed * 1024 / 1e6 }' "$work/pulled.txt" "$work/sizes.txt"
