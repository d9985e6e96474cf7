#!/bin/sh
# The first of the two commands, run from a copy of the repository on a
# Debian 12 machine: installs what the build lacks (as root; as another user
# it names the missing packages and stops), then `make run`: a release build,
# every example compiled, one keytable taken through the virtual keyboard
# and back. Arguments go to make, e.g. `./run.sh JOBS=4`.
set -e
cd "$(dirname "$0")"
sh scripts/install-packages.sh
exec make run "$@"
