#!/bin/sh
# Builds the Debian package of a configured and built tree with CPack, then
# checks it (check-package.sh). `make package` runs it on a release tree of
# its own; the test suite runs it on the test build, so every test run
# checks the install rules too.
#
#   sh packaging/package-and-check.sh BUILD_DIR
#
# The package lands in BUILD_DIR/package/. Exit status 0 when it was built
# and every check passed.
set -u

build=$(cd "${1:?usage: package-and-check.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
out="$build/package"

rm -rf "$out"
mkdir -p "$out" || exit 1
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1; then
  echo "package-and-check: cpack failed:" >&2
  cat "$out/cpack.log" >&2
  exit 1
fi
set -- "$out"/qdv_*.deb
if [ ! -f "$1" ]; then
  echo "package-and-check: cpack made no qdv_*.deb in $out" >&2
  exit 1
fi
sh "$here/check-package.sh" "$1"
