#!/bin/sh
# Puts the Debian packages the tool set is built and tested with on this
# machine, installing only those that are missing: one `apt-get update`, then
# one non-interactive `apt-get install` of exactly the missing ones, without
# their recommendations, so the list below is the whole of what the build
# gets. Run as another user than root it installs nothing: it names what is
# missing and how to install it, and fails.
#
#   sh scripts/install-packages.sh          the build, the tests, `make run`
#   sh scripts/install-packages.sh test     the same and what `make test`
#                                           runs beside the test build
#   sh scripts/install-packages.sh fuzz     the same and the fuzzing tools
#   sh scripts/install-packages.sh package  the same and what `make package`
#                                           checks the packages with
#   sh scripts/install-packages.sh kernel   the same and what `make
#                                           test-kernel` needs (the tool set
#                                           on a real kernel in a VM)
#
# Exit status 0 when every package needed is installed (already, or now),
# 1 when some are missing and cannot be installed here, 2 on a wrong
# argument. Prints nothing when nothing is missing.

# What a minimal Debian 12 (debootstrap's minbase: no make, no compiler)
# lacks for the build and the tests. The rest they call (sh, env, cmp,
# mkdir, printf, dpkg-query) is in every Debian system.
#   make              the Makefile the scripts hand over to
#   cmake             configures and builds; ctest runs the tests
#   g++               C++20 compiler; brings libstdc++'s headers, libc6-dev,
#                     and the AddressSanitizer and UBSan runtimes
#   libgtest-dev      GoogleTest, for the tests (always configured)
#   libbenchmark-dev  Google Benchmark, for the release build's benchmarks
#   libcli11-dev      CLI11, the command line parser of qdv and qdv-vkbd
#   nlohmann-json3-dev  nlohmann's JSON library (headers), the writer of the
#                     objects of `qdv ... --json`
#   dpkg-dev, file    dpkg-shlibdeps, with which CPack works out the Debian
#                     packages' dependencies, and file, with which it finds
#                     the programs and libraries to ask about (`make
#                     package`, and the test that builds and checks the
#                     packages); dpkg-buildflags, Debian's compiler flags
#                     for `make package`
#   python3           the Python package qdv's tests and the example till
#   help2man          the manual pages of qdv, qdv-vkbd and qdvd, made from
#                     their own --help at every build
#   pkgconf           pkg-config, with which the packages' check compiles
#                     the example POS program as the POS guide does
build_packages="make cmake g++ libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev dpkg-dev file python3 help2man pkgconf"

# The window program (kdl).
#   qt6-base-dev      Qt 6 Widgets and Qt Test, moc; brings the Qt libraries,
#                     the X11 and offscreen platform plugins and, through
#                     fontconfig, a font for the window's texts
window_packages="qt6-base-dev"

# `make test`: what a test runs that the build does not need.
#   ansible-core      ansible-playbook, with which the test of the Ansible
#                     role (packaging/ansible) deploys to two local tills
#   xvfb, xdotool, x11-utils
#                     a virtual X display, and the tools that read its
#                     windows' names as a window manager does, for the
#                     window program's test on X11 (KdlOnX11Test)
test_packages="ansible-core xvfb xdotool x11-utils"

# `make package`: the check of the packages installed (packaging/
# check-installed.sh).
#   lintian           Debian's checker of packages, on every package made
#   debootstrap       the fresh minimal Debian 12 root the packages are
#                     installed into with apt-get
package_packages="lintian debootstrap"

# `make fuzz`: clang with libFuzzer and its sanitizer runtimes.
fuzz_packages="clang libclang-rt-14-dev"

# `make test-kernel` (tests/kernel/): the tool set on Debian 12's own kernel
# in a virtual machine. The kernel itself, its headers and the one source
# file of the userio driver are fetched as packages into the build folder,
# not installed.
#   qemu-system-x86   the virtual PC: an i8042 with a PS/2 keyboard, 16550
#                     UARTs, virtio disks and 9p shares
#   busybox-static    the small guest's every tool (its initramfs)
#   cpio              packs that initramfs
#   debootstrap       the Debian 12 root the service's guest boots (systemd)
#   e2fsprogs         makes that root's disk image (mkfs.ext4 -d)
#   python3           the host's side of a scenario: keys typed over QMP,
#                     the serial line to the virtual POS keyboard
#   xz-utils          takes the one file out of the kernel's source package
#   libelf1           the kernel build tools' library (userio.ko is built
#                     out of tree against the kernel's headers)
kernel_packages="qemu-system-x86 busybox-static cpio debootstrap e2fsprogs python3 xz-utils libelf1"

packages="$build_packages $window_packages"
for set in "$@"; do
  case "$set" in
    test) packages="$packages $test_packages" ;;
    fuzz) packages="$packages $fuzz_packages" ;;
    package) packages="$packages $package_packages" ;;
    kernel) packages="$packages $kernel_packages" ;;
    *) echo "install-packages.sh: unknown package set \"$set\" (known: test, fuzz, package, kernel)" >&2
       exit 2 ;;
  esac
done
# One blank between names, whichever sets are empty.
# shellcheck disable=SC2086
set -- $packages
packages="$*"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "This set-up installs Debian's packages with apt-get, and this machine" >&2
  echo "has no dpkg. Install the counterparts of these Debian packages by hand:" >&2
  echo "    $packages" >&2
  exit 1
fi

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)
  case "$status" in
    *" ok installed") ;;
    *) missing="$missing $package" ;;
  esac
done
missing=${missing# }
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "Missing Debian packages: $missing" >&2
  echo "Install them as root, then run this command again:" >&2
  echo "    apt-get update && apt-get install $missing" >&2
  echo "or run this command as root, which installs them itself." >&2
  exit 1
fi

echo "Installing the missing Debian packages: $missing"
export DEBIAN_FRONTEND=noninteractive
# Nothing here may ask a question: no input, and dpkg keeps the files of
# configuration a package left behind on an earlier removal.
apt-get update -q </dev/null || {
  echo "apt-get update failed: are Debian's package mirrors in reach?" >&2
  exit 1
}
# $missing is split into its package names on purpose.
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
  $missing </dev/null || {
  echo "apt-get install failed for: $missing" >&2
  exit 1
}
