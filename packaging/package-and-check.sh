#!/bin/sh
# Builds the Debian packages of a configured and built tree with CPack, then
# checks them unpacked (check-package.sh); with --installed, also installed
# into a fresh minimal Debian 12 root (check-installed.sh: root and Debian's
# mirror needed). `make package` runs it with --installed on a release tree
# of its own; the test suite runs it on the test build, so every test run
# checks the install rules too.
#
#   sh packaging/package-and-check.sh [--installed] BUILD_DIR
#
# The packages land in BUILD_DIR/package/. Exit status 0 when they were
# built and every check passed.
set -u

installed=no
if [ "${1:-}" = --installed ]; then
  installed=yes
  shift
fi
build=$(cd "${1:?usage: package-and-check.sh [--installed] BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
out="$build/package"

rm -rf "$out"
mkdir -p "$out" || exit 1
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1; then
  echo "package-and-check: cpack failed:" >&2
  cat "$out/cpack.log" >&2
  exit 1
fi
# CPack's own working tree is no package. The debug symbol packages get
# the name Debian gives them (CPack's .ddeb is Ubuntu's).
rm -rf "$out/_CPack_Packages"
for ddeb in "$out"/*.ddeb; do
  [ -f "$ddeb" ] && mv "$ddeb" "${ddeb%.ddeb}.deb"
done
set -- "$out"/qdv_*.deb
if [ ! -f "$1" ]; then
  echo "package-and-check: cpack made no qdv_*.deb in $out" >&2
  exit 1
fi
sh "$here/check-package.sh" "$out" || exit 1
[ "$installed" = yes ] || exit 0
sh "$here/check-installed.sh" "$build"
