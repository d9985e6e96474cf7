#!/bin/sh
# Checks a Debian package that `make package` built:
#   1. it holds exactly the files of packaging/package-files.txt (nothing of
#      the test build, nothing missing; a room that installs a new file
#      adds it to that list);
#   2. its control part has the scripts and the conffile;
#   3. unpacked into an empty folder with dpkg -x, its qdv compiles an
#      example, downloads it into the virtual keyboard, reads it back equal,
#      and qdv doctor finds every library in the package's own folder.
#
#   sh packaging/check-package.sh build-package/qdv_1.0.0_amd64.deb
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
trap 'rm -rf "$work"' EXIT

# 1. The file list, folders left out.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort \
  > "$work/contents.txt"
grep -v '^#' "$here/package-files.txt" | grep -v '^$' | sort > "$work/expected.txt"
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

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "check-package: $deb is as intended"
