#!/bin/sh
# Fetches the kernel the kernel tests boot and builds what it lacks, into a
# cache folder, once: Debian 12's kernel (the image linux-image-amd64
# depends on) unpacked from its package, not installed; its headers and
# kbuild at the same version; and userio.ko, built out of tree from the one
# file drivers/input/serio/userio.c of Debian's kernel source package
# (Debian's kernel has CONFIG_USERIO unset: userio lets a guest program make
# a serio port of an i8042 type, behind which the virtual POS keyboard
# sits). Every package comes from Debian's mirror with `apt-get download`.
#
#   prepare_kernel.sh CACHE
#
# Leaves CACHE/kernel/ (boot/vmlinuz-KVER, lib/modules/KVER), CACHE/kver
# (KVER) and CACHE/userio/userio.ko. Done again only when the kernel of
# linux-image-amd64 moves. Exit status 0 when everything is there.
set -eu

cache=$(mkdir -p "${1:?usage: prepare_kernel.sh CACHE}" && cd "$1" && pwd)

say() { echo "prepare_kernel: $*"; }

# The kernel linux-image-amd64 depends on now, e.g. 6.1.0-37-amd64; apt's
# lists are read once when they do not know the package.
kernel_release() {
  if ! apt-cache show linux-image-amd64 >/dev/null 2>&1; then
    apt-get update -q >/dev/null
  fi
  apt-cache depends linux-image-amd64 |
    awk '/Depends: linux-image-[0-9]/ { sub("linux-image-", "", $2); print $2; exit }'
}

# The version of the kernel's package, e.g. 6.1.140-1.
package_version() {
  apt-cache show "linux-image-$1" | awk '/^Version:/ { print $2; exit }'
}

fetch() {
  (cd "$cache/debs" && apt-get download -q "$@" >/dev/null 2>"$cache/debs/download.log") || {
    cat "$cache/debs/download.log" >&2
    say "cannot download $* from Debian's mirror"
    exit 1
  }
}

unpack_kernel() {
  kver=$1
  version=$2
  rm -rf "$cache/kernel" "$cache/kernel.new"
  fetch "linux-image-$kver=$version"
  dpkg -x "$cache/debs/linux-image-${kver}_"*.deb "$cache/kernel.new"
  busybox depmod -b "$cache/kernel.new" "$kver"
  mv "$cache/kernel.new" "$cache/kernel"
  rm -f "$cache/debs/linux-image-${kver}_"*.deb
}

# The headers of the kernel and its kbuild, unpacked into CACHE/kb/.
unpack_headers() {
  kver=$1
  version=$2
  abi=${kver%-*}                               # 6.1.0-37
  series=$(echo "$kver" | cut -d. -f1,2)       # 6.1
  rm -rf "$cache/kb"
  fetch "linux-headers-$kver=$version" "linux-headers-$abi-common=$version" \
    "linux-kbuild-$series=$version"
  for deb in "$cache/debs/linux-headers-"*.deb "$cache/debs/linux-kbuild-"*.deb; do
    dpkg -x "$deb" "$cache/kb"
  done
  rm -f "$cache/debs/linux-headers-"*.deb "$cache/debs/linux-kbuild-"*.deb
  # The headers' Makefile includes the -common tree by its installed path.
  sed -i "s#^include .*/usr/src/#include $cache/kb/usr/src/#" \
    "$cache/kb/usr/src/linux-headers-$kver/Makefile"
}

# userio.c out of the source package (140 MB, removed again at once).
take_userio_source() {
  series=$1
  version=$2
  mkdir -p "$cache/userio"
  fetch "linux-source-$series=$version"
  dpkg-deb --fsys-tarfile "$cache/debs/linux-source-${series}_"*.deb |
    tar -xO "./usr/src/linux-source-$series.tar.xz" |
    tar -xJO "linux-source-$series/drivers/input/serio/userio.c" \
      > "$cache/userio/userio.c.new"
  rm -f "$cache/debs/linux-source-${series}_"*.deb
  mv "$cache/userio/userio.c.new" "$cache/userio/userio.c"
}

build_userio() {
  kver=$1
  echo 'obj-m := userio.o' > "$cache/userio/Kbuild"
  make -s -C "$cache/kb/usr/src/linux-headers-$kver" M="$cache/userio" modules \
    > "$cache/userio/build.log" 2>&1 || {
    cat "$cache/userio/build.log" >&2
    say "userio.ko did not build"
    exit 1
  }
  if ! grep -aq "vermagic=$kver " "$cache/userio/userio.ko"; then
    say "userio.ko is not built for $kver"
    exit 1
  fi
}

main() {
  kver=$(kernel_release)
  [ -n "$kver" ] || { say "apt knows no kernel of linux-image-amd64"; exit 1; }
  version=$(package_version "$kver")
  stamp="$kver $version"
  if [ -f "$cache/kver" ] && [ "$(cat "$cache/kver.stamp" 2>/dev/null)" = "$stamp" ] &&
     [ -f "$cache/userio/userio.ko" ]; then
    return 0
  fi
  say "Debian's kernel $kver ($version) into $cache"
  mkdir -p "$cache/debs"
  rm -f "$cache/kver" "$cache/kver.stamp"
  unpack_kernel "$kver" "$version"
  unpack_headers "$kver" "$version"
  take_userio_source "$(echo "$kver" | cut -d. -f1,2)" "$version"
  build_userio "$kver"
  echo "$kver" > "$cache/kver"
  echo "$stamp" > "$cache/kver.stamp"
  say "ready: $cache/kernel/boot/vmlinuz-$kver, $cache/userio/userio.ko"
}

main
