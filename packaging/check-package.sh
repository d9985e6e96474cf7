#!/bin/sh
# Checks a Debian package that `make package` built:
#   1. it holds exactly the files of packaging/package-files.txt (nothing of
#      the test build, nothing missing; a room that installs a new file
#      adds it to that list);
#   2. its control part has the scripts and the conffile;
#   3. unpacked into an empty folder with dpkg -x, its qdv compiles an
#      example, downloads it into the virtual keyboard, reads it back equal,
#      and qdv doctor finds every library in the package's own folder;
#   4. the POS developer's kit: the example pos_events.c, compiled against
#      the package's headers and run on its libraries, receives a barcode
#      scanned with the package's qdv-vkbd.
#
#   sh packaging/check-package.sh build-package/qdv_1.0.0_amd64.deb
#
# KIT_CFLAGS: extra flags for compiling the example (a package of a
# sanitized build needs its sanitizers in the program too).
#
# Exit status 0 when every check passed; each failure is named.
set -u

deb=${1:?usage: check-package.sh PACKAGE.deb}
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

# 1. The file list, folders left out.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | LC_ALL=C sort \
  > "$work/contents.txt"
grep -v '^#' "$here/package-files.txt" | grep -v '^$' | LC_ALL=C sort > "$work/expected.txt"
if diff -u "$work/expected.txt" "$work/contents.txt" > "$work/diff.txt"; then
  pass "the package holds exactly the files of package-files.txt"
else
  fail "the package's files differ from package-files.txt (- missing, + unexpected):"
  sed -n '3,$p' "$work/diff.txt" >&2
fi

# 2. The control part.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] && pass "$script" || fail "no executable $script"
done
if grep -qx /etc/qdv/qdv.ini "$work/control/conffiles" 2>/dev/null; then
  pass "/etc/qdv/qdv.ini is a conffile"
else
  fail "/etc/qdv/qdv.ini is not a conffile"
fi

# 3. The unpacked programs, from their own folder only.
root="$work/root"
mkdir "$root"
dpkg -x "$deb" "$root"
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

# 4. The kit, on a keyboard of its own (the one above now holds pos_vb22,
# which has no barcode input). The libraries' folder on LD_LIBRARY_PATH
# stands in for the package's /etc/ld.so.conf.d/qdv.conf.
printf '[hardware]\nbackend=virtual\n[vkbd]\nstate=%s\n' "$work/kit.state" > "$work/kit.ini"
kit_run() {
  run QDV_CONFIG="$work/kit.ini" LD_LIBRARY_PATH="$root/usr/lib/qdv" \
    XDG_RUNTIME_DIR="$work/run" "$@"
}
# Waits up to 60 s (only a broken package waits that long) for a line `$2`
# in the file `$1`.
wait_for_line() {
  tries=0
  while ! grep -qx "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -gt 600 ] && return 1
    sleep 0.1
  done
}
mkdir -m 700 "$work/run"
# shellcheck disable=SC2086 # KIT_CFLAGS is a list of flags
if ${CC:-cc} ${KIT_CFLAGS:-} -I"$root/usr/include/qdv" -o "$work/pos-events" \
     "$root/usr/share/doc/qdv/examples/pos_events/pos_events.c" -ldl \
     > "$work/kit.txt" 2>&1; then
  # exec, so that $! is the program itself.
  (exec env -i PATH=/usr/bin:/bin HOME="$work" QDV_CONFIG="$work/kit.ini" \
     QDV_TIME_SCALE=0.01 LD_LIBRARY_PATH="$root/usr/lib/qdv" \
     XDG_RUNTIME_DIR="$work/run" "$work/pos-events") \
    > "$work/events.txt" 2>> "$work/kit.txt" &
  events=$!
  if wait_for_line "$work/events.txt" ready \
    && kit_run "$root/usr/bin/qdv-vkbd" scan --pid "$events" 4006381333931 \
         >> "$work/kit.txt" 2>&1 \
    && wait_for_line "$work/events.txt" "barcode 4006381333931"; then
    pass "the example built with the package's headers reads a scanned barcode"
  else
    fail "the example built with the package's headers read no barcode:"
    cat "$work/events.txt" "$work/kit.txt" >&2
  fi
  kill "$events" 2>/dev/null
  wait "$events" 2>/dev/null
  events=""
else
  fail "the example does not compile against the package's headers:"
  cat "$work/kit.txt" >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "check-package: $deb is as intended"
