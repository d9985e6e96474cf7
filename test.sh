#!/bin/sh
# The second of the two commands, run from a copy of the repository on a
# Debian 12 machine: installs what the build lacks (as root; as another user
# it names the missing packages and stops), then `make test`: a build with
# AddressSanitizer and UBSan and every test. Arguments go to make, e.g.
# `./test.sh JOBS=4`.
set -e
cd "$(dirname "$0")"
sh scripts/install-packages.sh
exec make test "$@"
