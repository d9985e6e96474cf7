#!/bin/sh
# Builds the kernel tests' initramfs: busybox, the kernel modules the guests
# load (with what they depend on), userio.ko, the tool set as the package
# installs it (unpacked with dpkg -x) and pos-events beside its libraries,
# the C and C++ libraries they need (the host's: the same Debian 12), the
# CP850 converter pos-events asks iconv for, and guest/init as PID 1. The
# scenarios and tools come from the host's share at run time, so they are
# not in it.
#
#   build_initramfs.sh CACHE PACKAGE.deb POS_EVENTS
#
# Leaves CACHE/initramfs.cpio.gz.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cache=$(cd "${1:?usage: build_initramfs.sh CACHE PACKAGE.deb POS_EVENTS}" && pwd)
package=${2:?usage: build_initramfs.sh CACHE PACKAGE.deb POS_EVENTS}
pos_events=${3:?usage: build_initramfs.sh CACHE PACKAGE.deb POS_EVENTS}
kver=$(cat "$cache/kver")
modules_of_kernel=$cache/kernel/lib/modules/$kver
# What the guests load: virtio and 9p (the shares), the root disk, the
# input path of the tests.
wanted_modules="virtio_pci 9pnet_virtio 9p virtio_blk crc32c_generic ext4 evdev uinput serio_raw"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 0755 "$root"

# The module's file and those it depends on, from the kernel's modules.dep.
module_files() {
  awk -v want="$1" '{
    file = $1; sub(":$", "", file)
    name = file; sub(".*/", "", name); sub("[.]ko$", "", name); gsub("-", "_", name)
    if (name == want) { print file; for (i = 2; i <= NF; i++) print $i }
  }' "$modules_of_kernel/modules.dep"
}

copy_modules() {
  target=$root/lib/modules/$kver
  mkdir -p "$target/extra"
  for module in $wanted_modules; do
    files=$(module_files "$module")
    [ -n "$files" ] || { echo "build_initramfs: the kernel has no module $module" >&2; exit 1; }
    for file in $files; do
      mkdir -p "$target/$(dirname "$file")"
      cp "$modules_of_kernel/$file" "$target/$file"
    done
  done
  cp "$cache/userio/userio.ko" "$target/extra/"
  busybox depmod -b "$root" "$kver"
}

copy_tool_set() {
  dpkg -x "$package" "$root"
  cp "$pos_events" "$root/usr/lib/qdv/pos-events"
  ln -sf /usr/lib/qdv/pos-events "$root/usr/bin/pos-events"
}

# The shared libraries of the tool set's programs, as ldd finds them here.
copy_system_libraries() {
  mkdir -p "$root/lib/x86_64-linux-gnu" "$root/lib64"
  for lib in $(ldd "$root"/usr/lib/qdv/qdv "$root"/usr/lib/qdv/qdv-vkbd \
                   "$root"/usr/lib/qdv/pos-events "$root"/usr/lib/qdv/lib*.so |
               awk '$3 ~ /^\// { print $3 }' | sort -u); do
    case $lib in "$root"/*) continue ;; esac
    cp -L "$lib" "$root/lib/x86_64-linux-gnu/"
  done
  cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
  gconv=/usr/lib/x86_64-linux-gnu/gconv
  mkdir -p "$root$gconv/gconv-modules.d"
  cp "$gconv/IBM850.so" "$gconv/gconv-modules" "$root$gconv/"
  cp "$gconv"/gconv-modules.d/* "$root$gconv/gconv-modules.d/"
}

make_system() {
  mkdir -p "$root/bin" "$root/sbin" "$root/etc" "$root/proc" "$root/sys" "$root/dev" \
    "$root/tmp" "$root/run" "$root/root" "$root/mnt"
  cp /bin/busybox "$root/bin/busybox"
  printf 'root:x:0:0:root:/root:/bin/sh\noperator:x:1000:100::/tmp:/bin/sh\n' > "$root/etc/passwd"
  printf 'root:x:0:\nusers:x:100:\nqdv:x:999:\ndialout:x:20:\n' > "$root/etc/group"
  install -m 0755 "$here/guest/init" "$root/init"
}

make_system
copy_modules
copy_tool_set
copy_system_libraries
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$cache/initramfs.cpio.gz.new"
mv "$cache/initramfs.cpio.gz.new" "$cache/initramfs.cpio.gz"
