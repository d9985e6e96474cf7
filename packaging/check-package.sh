#!/bin/sh
# Checks the Debian packages `make package` built, in the folder CPack wrote
# them to, without root and without installing them:
#   1. each package holds exactly its files of packaging/package-files.txt
#      (nothing of the test build, nothing missing; a room that installs a
#      new file adds it there), and each package listed there was made;
#   2. the control parts: the maintainer scripts, the conffile, and the
#      packages depending on qdv at their own version;
#   3. the programs and libraries are stripped, and each one's debug
#      symbols are in its package's dbgsym package under its build ID, with
#      nothing else there;
#   4. unpacked together into an empty folder with dpkg -x, qdv compiles an
#      example, downloads it into the virtual keyboard, reads it back equal,
#      and qdv doctor finds every library in the package's own folder;
#   5. the POS developer's kit: the example pos_events.c, compiled with the
#      flags the unpacked qdv-dev's qdv.pc gives (the libraries' folder in
#      the program's own search path), receives a barcode scanned with the
#      package's qdv-vkbd; and the Python package finds the libraries beside
#      it.
#
#   sh packaging/check-package.sh build-package/package
#
# KIT_CFLAGS: extra flags for compiling the example; KIT_PRELOAD: libraries
# python3 needs preloaded (a sanitized build's runtimes, with which its
# libraries were built).
#
# Exit status 0 when every check passed; each failure is named.
set -u

packages=$(cd "${1:?usage: check-package.sh PACKAGE_FOLDER}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  echo "check-package: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "check-package: ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qdv-package-check.XXXXXX") || exit 1
events=""  # the example program while it runs
trap '[ -z "$events" ] || kill "$events" 2>/dev/null; rm -rf "$work"' EXIT

# The package file of the package named $1 (one of them when several).
package_file() {
  for file in "$packages/$1"_*.deb; do
    [ -f "$file" ] && echo "$file"
  done | tail -n 1
}
# The names of the packages package-files.txt lists.
listed_packages() { sed -n 's/^\[\(.*\)\]$/\1/p' "$here/package-files.txt"; }
# The files package-files.txt lists for the package $1.
listed_files() {
  awk -v want="[$1]" '
    /^\[/ { inside = ($0 == want); next }
    inside && /^\// { print }' "$here/package-files.txt" | LC_ALL=C sort
}
# The files of the package file $1, folders left out.
files_of() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | LC_ALL=C sort
}

# ---- 1. the file lists ----------------------------------------------------------
for name in $(listed_packages); do
  deb=$(package_file "$name")
  if [ -z "$deb" ]; then
    fail "no package $name was made in $packages"
    continue
  fi
  listed_files "$name" > "$work/expected.txt"
  files_of "$deb" > "$work/contents.txt"
  if diff -u "$work/expected.txt" "$work/contents.txt" > "$work/diff.txt"; then
    pass "$name holds exactly its files of package-files.txt"
  else
    fail "the files of $name differ from package-files.txt (- missing, + unexpected):"
    sed -n '3,$p' "$work/diff.txt" >&2
  fi
done
for deb in "$packages"/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  case "$name" in
    *-dbgsym) ;;
    *) listed_packages | grep -qx "$name" || fail "$name is made but not in package-files.txt" ;;
  esac
done

# ---- 2. the control parts -----------------------------------------------------
qdv_deb=$(package_file qdv)
[ -n "$qdv_deb" ] || { echo "check-package: no qdv package to check further" >&2; exit 1; }
version=$(dpkg-deb -f "$qdv_deb" Version)
control() {  # control NAME: the control part of package NAME in $work/control-NAME
  rm -rf "$work/control-$1"
  dpkg-deb -e "$(package_file "$1")" "$work/control-$1"
}
control qdv
for script in postinst prerm postrm; do
  [ -x "$work/control-qdv/$script" ] && pass "qdv: $script" || fail "qdv: no executable $script"
done
if grep -qx /etc/qdv/qdv.ini "$work/control-qdv/conffiles" 2>/dev/null; then
  pass "qdv: /etc/qdv/qdv.ini is a conffile"
else
  fail "qdv: /etc/qdv/qdv.ini is not a conffile"
fi
control python3-qdv
for script in postinst prerm; do
  [ -x "$work/control-python3-qdv/$script" ] && pass "python3-qdv: $script" ||
    fail "python3-qdv: no executable $script (its byte code would stay behind)"
done
# Every package on qdv, a debug symbol package on its own package.
for deb in "$packages"/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  case "$name" in
    qdv) continue ;;
    *-dbgsym) on=${name%-dbgsym} ;;
    *) on=qdv ;;
  esac
  if dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -qx " *$on (= $version)"; then
    pass "$name depends on $on (= $version)"
  else
    fail "$name does not depend on $on (= $version): $(dpkg-deb -f "$deb" Depends)"
  fi
done

# ---- 3. stripped binaries, their symbols in the dbgsym packages ---------------
# The ELF files of the package file $1 (unpacked into $2) and their build IDs.
build_ids() {
  for file in $(find "$2" -type f | LC_ALL=C sort); do
    id=$(readelf -n "$file" 2>/dev/null | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] && echo "$id ${file#"$2"}"
  done
}
for name in $(listed_packages); do
  deb=$(package_file "$name")
  [ -n "$deb" ] || continue
  rm -rf "$work/tree"
  dpkg -x "$deb" "$work/tree"
  build_ids "$deb" "$work/tree" > "$work/ids.txt"
  [ -s "$work/ids.txt" ] || continue
  unstripped=$(while read -r id file; do
      readelf -S "$work/tree$file" | grep -qE ' \.(symtab|debug_info) ' && echo "$file"
    done < "$work/ids.txt")
  if [ -z "$unstripped" ]; then
    pass "$name: every program and library is stripped"
  else
    fail "$name: not stripped: $unstripped"
  fi
  dbgsym=$(package_file "$name-dbgsym")
  if [ -z "$dbgsym" ]; then
    fail "$name has binaries but no $name-dbgsym package"
    continue
  fi
  awk '{ id = $1; print "/usr/lib/debug/.build-id/" substr(id, 1, 2) "/" substr(id, 3) ".debug" }' \
    "$work/ids.txt" | LC_ALL=C sort > "$work/expected.txt"
  files_of "$dbgsym" | grep -v "^/usr/share/doc/$name-dbgsym$" > "$work/contents.txt"
  if diff -u "$work/expected.txt" "$work/contents.txt" > "$work/diff.txt"; then
    pass "$name-dbgsym holds the debug symbols of each of $name's binaries, by build ID"
  else
    fail "$name-dbgsym does not match $name's build IDs (- missing, + unexpected):"
    sed -n '3,$p' "$work/diff.txt" >&2
  fi
  rm -rf "$work/symbols"
  dpkg -x "$dbgsym" "$work/symbols"
  first=$(sed -n 1p "$work/expected.txt")
  if [ -n "$first" ] && readelf -S "$work/symbols$first" 2>/dev/null | grep -q ' \.debug_info '; then
    pass "$name-dbgsym's files hold debug information"
  else
    fail "$name-dbgsym's $first holds no debug information (built without -g?)"
  fi
done

# ---- 4. the unpacked programs, from their own folder only ---------------------
root="$work/root"
mkdir "$root"
for name in $(listed_packages); do
  deb=$(package_file "$name")
  [ -n "$deb" ] && dpkg -x "$deb" "$root"
done
qdv="$root/usr/bin/qdv"
printf '[hardware]\nbackend=virtual\n[vkbd]\nstate=%s\n' "$work/vkbd.state" > "$work/qdv.ini"
run() {
  env -i PATH=/usr/bin:/bin HOME="$work" QDV_CONFIG="$work/qdv.ini" \
    QDV_TIME_SCALE=0.01 "$@"
}
example="$root/usr/share/doc/qdv/examples/pos_vb22.qdf"
if run "$qdv" compile "$example" -o "$work/pos_vb22.qdv" > "$work/out.txt" 2>&1 \
  && run "$qdv" download "$work/pos_vb22.qdv" >> "$work/out.txt" 2>&1 \
  && run "$qdv" upload "$work/back.qdv" >> "$work/out.txt" 2>&1 \
  && cmp -s "$work/pos_vb22.qdv" "$work/back.qdv"; then
  pass "the unpacked qdv compiles an example, downloads it and reads it back"
else
  fail "the unpacked qdv could not compile, download and read back an example:"
  cat "$work/out.txt" >&2
fi
if run "$qdv" doctor > "$work/doctor.txt" 2>&1 \
  && ! grep -q 'not found' "$work/doctor.txt" \
  && grep -q "ok    qdvi32.dll .*  $root/usr/lib/qdv/libqdvi32.so" "$work/doctor.txt"; then
  pass "qdv doctor finds every program and library in the package's folder"
else
  fail "qdv doctor from the unpacked package:"
  cat "$work/doctor.txt" >&2
fi

# ---- 5. the kit, on a keyboard of its own --------------------------------------
# (The one above now holds pos_vb22, which has no barcode input.) The
# flags are qdv.pc's with its prefix moved to the unpacked root, so the
# program's search path names the unpacked /usr/lib/qdv: nothing but that
# search path leads it there.
printf '[hardware]\nbackend=virtual\n[vkbd]\nstate=%s\n' "$work/kit.state" > "$work/kit.ini"
kit_run() {
  run QDV_CONFIG="$work/kit.ini" XDG_RUNTIME_DIR="$work/run" "$@"
}
# Waits up to 60 s (only a broken package waits that long) for a line `$2`
# in the file `$1` that the example program writes; not at all once it has
# ended.
wait_for_line() {
  tries=0
  while ! grep -qx "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    { [ "$tries" -gt 600 ] || ! kill -0 "$events" 2>/dev/null; } && return 1
    sleep 0.1
  done
}
mkdir -m 700 "$work/run"
pc_folder=$(dirname "$(find "$root/usr/lib" -name qdv.pc | head -n 1)")
kit_flags() {
  PKG_CONFIG_PATH="$pc_folder" PKG_CONFIG_LIBDIR="$pc_folder" \
    pkg-config --define-variable=prefix="$root/usr" "$@" qdv
}
# shellcheck disable=SC2046 # the flags are a list of words
if cflags=$(kit_flags --cflags) && libs=$(kit_flags --libs) \
   && ${CC:-cc} ${KIT_CFLAGS:-} $cflags -o "$work/pos-events" \
        "$root/usr/share/doc/qdv-dev/examples/pos_events/pos_events.c" $libs \
        > "$work/kit.txt" 2>&1; then
  # exec, so that $! is the program itself; started from another folder
  # than its own, so only its search path finds the libraries.
  (cd / && exec env -i PATH=/usr/bin:/bin HOME="$work" QDV_CONFIG="$work/kit.ini" \
     QDV_TIME_SCALE=0.01 XDG_RUNTIME_DIR="$work/run" "$work/pos-events") \
    > "$work/events.txt" 2>> "$work/kit.txt" &
  events=$!
  if wait_for_line "$work/events.txt" ready \
    && kit_run "$root/usr/bin/qdv-vkbd" scan --pid "$events" 4006381333931 \
         >> "$work/kit.txt" 2>&1 \
    && wait_for_line "$work/events.txt" "barcode 4006381333931"; then
    pass "the example built with qdv.pc's flags finds the libraries and reads a scanned barcode"
  else
    fail "the example built with qdv.pc's flags read no barcode:"
    cat "$work/events.txt" "$work/kit.txt" >&2
  fi
  kill "$events" 2>/dev/null
  wait "$events" 2>/dev/null
  events=""
else
  fail "the example does not compile with the flags of qdv-dev's qdv.pc (${cflags:-} ${libs:-}):"
  cat "$work/kit.txt" >&2
fi

# The Python package, from the unpacked root's dist-packages: its own
# search finds the libraries in the root's /usr/lib/qdv.
if command -v python3 > /dev/null; then
  if run PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
       LD_PRELOAD="${KIT_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 python3 -c '
import qdv, qdv._library as library
barcode = qdv.classify_barcode("4006381333931")
print(library._loaded[0], barcode.symbology)' > "$work/python.txt" 2>&1 \
     && grep -qx "$root/usr/lib/qdv EAN-13" "$work/python.txt"; then
    pass "the Python package finds the libraries beside it and classifies a barcode"
  else
    fail "the Python package from the unpacked root:"
    cat "$work/python.txt" >&2
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed for the packages in $packages" >&2
  exit 1
fi
echo "check-package: the packages in $packages are as intended"
