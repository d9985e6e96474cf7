#!/bin/sh
# Builds, once, the Debian 12 root the till's guest boots: debootstrap's
# minbase with systemd as PID 1, systemd-udevd and kmod, the libraries the
# tool set's package depends on (so `dpkg -i` of the package works in the
# guest, which has no network), the kernel's modules, the till's operator
# (uid 1000), and the unit that runs a scenario at boot and powers the guest
# off. The tool set itself is not in it: each scenario installs the package
# as a till gets it.
#
#   prepare_root.sh CACHE PACKAGE.deb
#
# Needs root (debootstrap) and Debian's mirror (the one this machine's apt
# uses). Leaves CACHE/root.img, an ext4 image the guests boot with
# snapshot=on (their writes never reach it, so guests share it). Built again
# only when what goes in changes: the kernel, the package's dependencies or
# the files of guest/ it holds.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cache=$(cd "${1:?usage: prepare_root.sh CACHE PACKAGE.deb}" && pwd)
package=${2:?usage: prepare_root.sh CACHE PACKAGE.deb}
kver=$(cat "$cache/kver")

say() { echo "prepare_root: $*"; }

# The names the package depends on, versions and alternatives left out.
package_dependencies() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' |
    sed -e 's/|.*//' -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u
}

# The mirror this machine's apt uses (deb822 sources first).
debian_mirror() {
  {
    awk '/^URIs:/ { print $2 }' /etc/apt/sources.list.d/*.sources 2>/dev/null
    awk '$1 == "deb" { print $2 }' /etc/apt/sources.list 2>/dev/null
  } | grep -v security | head -n 1
}

# systemd's units that cost a TCG guest's boot time and test nothing here.
quiet_units() {
  root=$1
  for unit in getty.target apt-daily.timer apt-daily-upgrade.timer \
              e2scrub_all.timer e2scrub_reap.service fstrim.timer \
              systemd-timesyncd.service man-db.timer dpkg-db-backup.timer \
              systemd-networkd-wait-online.service; do
    ln -sf /dev/null "$root/etc/systemd/system/$unit"
  done
}

configure_root() {
  root=$1
  echo qdv-till > "$root/etc/hostname"
  : > "$root/etc/fstab"
  # A machine-id of its own: an empty one is a first boot, which asks the
  # console for a locale and a root password.
  chroot "$root" systemd-machine-id-setup > /dev/null
  quiet_units "$root"
  chroot "$root" useradd -m -u 1000 -g users -s /bin/bash operator
  mkdir -p "$root/mnt/share" "$root/mnt/out" "$root/etc/systemd/system/multi-user.target.wants"
  install -m 0644 "$here/guest/qdv-kernel-test.service" "$root/etc/systemd/system/"
  ln -sf ../qdv-kernel-test.service \
    "$root/etc/systemd/system/multi-user.target.wants/qdv-kernel-test.service"
  ln -sf /lib/systemd/system/multi-user.target "$root/etc/systemd/system/default.target"
  # The kernel's modules, for udev and the package's modprobe.
  mkdir -p "$root/lib/modules"
  cp -a "$cache/kernel/lib/modules/$kver" "$root/lib/modules/"
  chroot "$root" depmod "$kver"
  chroot "$root" apt-get clean
}

make_image() {
  root=$1
  size_mb=$(( $(du -sm "$root" | cut -f1) * 13 / 10 + 256 ))
  rm -f "$cache/root.img.new"
  mkfs.ext4 -q -F -L qdv-till -d "$root" "$cache/root.img.new" "${size_mb}M"
  mv "$cache/root.img.new" "$cache/root.img"
}

main() {
  includes="systemd,systemd-sysv,udev,kmod,procps,$(package_dependencies "$package" | paste -sd, -)"
  stamp="$kver $includes $(cat "$here/guest/qdv-kernel-test.service" "$0" | cksum)"
  if [ -f "$cache/root.img" ] && [ "$(cat "$cache/root.stamp" 2>/dev/null)" = "$stamp" ]; then
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    say "building the guest's Debian root needs root (debootstrap); run as root once"
    exit 1
  fi
  mirror=$(debian_mirror)
  say "debootstrap bookworm (minbase, $includes) from ${mirror:-?}"
  rm -rf "$cache/root" "$cache/root.img" "$cache/root.stamp"
  debootstrap --variant=minbase --include="$includes" bookworm "$cache/root" "$mirror" \
    > "$cache/debootstrap.log" 2>&1 || {
    tail -n 30 "$cache/debootstrap.log" >&2
    say "debootstrap failed (log: $cache/debootstrap.log)"
    exit 1
  }
  configure_root "$cache/root"
  make_image "$cache/root"
  rm -rf "$cache/root"
  echo "$stamp" > "$cache/root.stamp"
  say "ready: $cache/root.img ($(du -sh "$cache/root.img" | cut -f1) used)"
}

main
