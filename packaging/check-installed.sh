#!/bin/sh
# The packages of BUILD_DIR/package installed as a till gets them, the part
# of `make package` that needs root and Debian's mirror:
#   1. lintian on every package: no error, and no warning that the package's
#      lintian overrides (packaging/lintian/) do not explain;
#   2. a fresh minimal Debian 12 root (debootstrap's minbase, from the
#      mirror this machine's apt uses), in which apt says what
#      `apt-get install ./qdv_*.deb` would pull, and what kdl and all the
#      packages would (printed: packages, download and disk);
#   3. there, in a chroot, `apt-get install ./qdv_*.deb` alone, as a till
#      gets it, then the till's walk (till-walk.sh) as the till's operator
#      over what is installed (compile, download, upload, compare, doctor,
#      the completion), then `apt-get purge qdv`;
#   4. with the packages' dependencies and the POS developer's compiler
#      installed, `apt-get install ./*.deb`, the walk again (now also a POS
#      program built with qdv-dev's pkg-config flags receiving a scanned
#      barcode, the Python package, kdl without a display), and `apt-get
#      purge` of every package;
#   each purge leaves the root's files as they were before the install, and
#   no group qdv or qdvd, no user qdvd.
#
#   sh packaging/check-installed.sh BUILD_DIR
#
# The minimal root is made once and kept as a tarball, and the packages apt
# fetches are kept too, in BUILD_DIR/installed-check/ (its first run takes a
# few minutes more for that; a later run unpacks a fresh root from it). The
# mounts the chroot needs live in a mount namespace of their own, so they go
# with it whatever ends the run. Not root: says so and checks nothing.
#
# Exit status 0 when every check passed; each failure is named.
set -u

build=$(cd "${1:?usage: check-installed.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
packages="$build/package"
cache="$build/installed-check"
root="$cache/root"
failures=0
say() { echo "check-installed: $*"; }
fail() {
  echo "check-installed: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { say "ok: $*"; }

if [ "$(id -u)" != 0 ]; then
  say "not root: the packages were checked unpacked only; installing them into a"
  say "fresh Debian root (debootstrap, chroot) needs root: run \`make package\` as root"
  exit 0
fi
for tool in lintian debootstrap unshare; do
  command -v "$tool" > /dev/null ||
    { say "no $tool (sh scripts/install-packages.sh package installs it)" >&2; exit 1; }
done

# The package names and files, the debug symbol packages last.
names=$(for deb in "$packages"/*.deb; do dpkg-deb -f "$deb" Package; done |
  awk '/-dbgsym$/ { last = last " " $0; next } { printf "%s ", $0 } END { print last }')

mkdir -p "$cache/archives/partial"

# ---- 1. lintian -----------------------------------------------------------------
for deb in "$packages"/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  if lintian --fail-on error,warning --display-info "$deb" > "$cache/lintian.txt" 2>&1; then
    pass "lintian: $name: no error, no warning left unexplained, $(grep -c '^I:' "$cache/lintian.txt") info tag(s), $(lintian --show-overrides "$deb" 2>/dev/null | grep -c '^O:') warning(s) explained by its overrides"
  else
    fail "lintian: $name:"
    cat "$cache/lintian.txt" >&2
  fi
done

# ---- 2. the fresh root ------------------------------------------------------------
# The mirror this machine's apt uses (deb822 sources first).
debian_mirror() {
  {
    awk '/^URIs:/ { print $2 }' /etc/apt/sources.list.d/*.sources 2>/dev/null
    awk '$1 == "deb" { print $2 }' /etc/apt/sources.list 2>/dev/null
  } | grep -v security | head -n 1
}
mirror=$(debian_mirror)
if [ ! -f "$cache/minbase.tar" ] || [ "$(cat "$cache/minbase.mirror" 2>/dev/null)" != "$mirror" ]; then
  say "debootstrap bookworm (minbase) from ${mirror:-?}, once"
  rm -rf "$root" "$cache/minbase.tar"
  if ! debootstrap --variant=minbase bookworm "$root" "$mirror" > "$cache/debootstrap.log" 2>&1; then
    tail -n 30 "$cache/debootstrap.log" >&2
    say "debootstrap failed (log: $cache/debootstrap.log)" >&2
    exit 1
  fi
  rm -f "$root"/var/cache/apt/archives/*.deb
  tar -C "$root" -cf "$cache/minbase.tar.new" . && mv "$cache/minbase.tar.new" "$cache/minbase.tar"
  echo "$mirror" > "$cache/minbase.mirror"
fi
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$cache/minbase.tar" || exit 1
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
# No service of any package starts in the chroot (the usual policy-rc.d of
# a chroot); the till's operator, who runs the walk.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
chroot "$root" useradd -m -u 1000 -g users -s /bin/bash operator
mkdir -p "$root/var/tmp/qdv-packages"
cp "$packages"/*.deb "$root/var/tmp/qdv-packages/"

# The dependencies of the packages: names only, ours and alternatives left
# out (as apt would choose, the first).
dependencies=$(for deb in "$packages"/*.deb; do dpkg-deb -f "$deb" Depends; done |
  tr ',' '\n' | sed -e 's/|.*//' -e 's/(.*)//' -e 's/:any//' -e 's/[[:space:]]//g' |
  grep -v '^$' | sort -u | grep -vxF -e "$(echo "$names" | tr ' ' '\n')")
# The tools of the walk: the POS developer's compiler and pkg-config.
tools="gcc libc6-dev pkgconf"

# The rest runs in the root, in a mount namespace of its own: /proc (the
# programs find their folder through /proc/self/exe), a /dev/shm, and the
# kept archives as apt's cache. `in_root COMMAND...` runs a shell command
# there as root.
cat > "$root/var/tmp/qdv-run.sh" <<'EOF'
#!/bin/sh
# In the root's chroot: the environment of a non-interactive apt.
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
exec sh -c "$1"
EOF
in_root() {
  unshare --mount sh -c '
    root=$1 cache=$2; shift 2
    mount -t proc proc "$root/proc" && mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" &&
      mount --bind "$cache/archives" "$root/var/cache/apt/archives" &&
      exec chroot "$root" sh /var/tmp/qdv-run.sh "$*"' sh "$root" "$cache" "$@"
}
apt_options="-q -y -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold"

if ! in_root "apt-get update -q" > "$cache/apt.log" 2>&1; then
  cat "$cache/apt.log" >&2
  say "apt-get update failed in the root: is Debian's mirror in reach?" >&2
  exit 1
fi
# What apt would pull for the packages (apt-pulls.sh).
cp "$here/apt-pulls.sh" "$root/var/tmp/apt-pulls.sh"
apt_pulls() { in_root "cd /var/tmp/qdv-packages && sh ../apt-pulls.sh $*" 2>&1; }
say "what apt-get install pulls on a fresh minimal Debian 12 (debootstrap minbase):"
set -f  # the sets are globs for the root's folder, not for this one
for files in "./qdv_*.deb" "./qdv_*.deb ./python3-qdv_*.deb" "./qdv_*.deb ./qdv-dev_*.deb" \
             "./qdv_*.deb ./kdl_*.deb" "./*.deb"; do
  say "  apt-get install $files: $(apt_pulls "$files")"
done
set +f

# ---- 3, 4. installed, walked through, purged ---------------------------------------
# The root's files as they are: each path with its kind, mode and owner;
# the account files by their content. Left out: what apt and dpkg keep of
# their own work (their lists, logs, archives and database), and the
# account files' backups the shadow tools write.
snapshot() {
  in_root "find / -xdev \\( -path /proc -o -path /dev -o -path /sys -o -path /run -o -path /tmp \
      -o -path /var/tmp -o -path /var/cache/apt -o -path /var/lib/apt -o -path /var/lib/dpkg \
      -o -path /var/log -o -path /var/cache/debconf -o -path '/etc/*-' \\) -prune \
      -o -printf '%p %y %m %u %g\\n' | LC_ALL=C sort
    sha256sum /etc/passwd /etc/group /etc/shadow /etc/gshadow"
}
cp "$here/till-walk.sh" "$root/var/tmp/till-walk.sh"
walk=/home/operator/till-walk

# install_walk_purge LABEL FILES NAMES: `apt-get install FILES` (globs in
# the packages' folder), the till's walk as the operator over what is
# installed, `apt-get purge NAMES` (the package names), and the root's files compared with
# what they were before. Logs: $cache/LABEL-*.log.
install_walk_purge() {
  label=$1 files=$2 purged=$3
  snapshot > "$cache/$label-before.txt"
  if in_root "cd /var/tmp/qdv-packages && apt-get install $apt_options $files" \
       > "$cache/$label-install.log" 2>&1; then
    pass "$label: apt-get install $files: $(grep -E 'newly installed' "$cache/$label-install.log")"
  else
    fail "$label: apt-get install $files:"
    tail -n 30 "$cache/$label-install.log" >&2
  fi
  in_root "install -d -o operator -g users $walk"
  if in_root "cd / && setpriv --reuid=operator --regid=users --init-groups \
        env -i HOME=/home/operator PATH=/usr/bin:/bin sh /var/tmp/till-walk.sh $walk" \
       > "$cache/$label-walk.log" 2>&1; then
    pass "$label: the till's walk from the installed files:"
    sed 's/^/    /' "$cache/$label-walk.log"
  else
    fail "$label: the till's walk from the installed files:"
    cat "$cache/$label-walk.log" >&2
  fi
  rm -rf "$root$walk"
  if in_root "apt-get purge $apt_options $purged" > "$cache/$label-purge.log" 2>&1; then
    pass "$label: apt-get purge $purged"
  else
    fail "$label: apt-get purge $purged:"
    tail -n 30 "$cache/$label-purge.log" >&2
  fi
  snapshot > "$cache/$label-after.txt"
  if diff -u "$cache/$label-before.txt" "$cache/$label-after.txt" > "$cache/$label-left.txt"; then
    pass "$label: the purge left the root's files and accounts as they were before"
  else
    fail "$label: the purge left the root other than it was before (- gone, + left):"
    sed -n '3,$p' "$cache/$label-left.txt" >&2
  fi
  for account in "group qdv" "group qdvd" "passwd qdvd"; do
    # shellcheck disable=SC2086 # database and name
    if in_root "getent $account" > /dev/null; then
      fail "$label: the purge left the $account"
    fi
  done
}

# The till: qdv alone on the minimal root, nothing else installed first
# (it needs nothing minbase lacks).
set -f
install_walk_purge till "./qdv_*.deb" qdv
# Every package, with their dependencies and the walk's compiler installed
# first, so that what the purge leaves is theirs alone.
# shellcheck disable=SC2086 # the names are lists of words
if ! in_root "apt-get install $apt_options $(echo $tools $dependencies)" >> "$cache/apt.log" 2>&1; then
  tail -n 30 "$cache/apt.log" >&2
  say "the dependencies and tools could not be installed in the root" >&2
  exit 1
fi
install_walk_purge all "./*.deb" "$names"
set +f

if [ "$failures" -ne 0 ]; then
  say "$failures check(s) failed (the root is kept in $root)" >&2
  exit 1
fi
rm -rf "$root"
say "the packages install, work and go without a trace on a fresh Debian 12 root"
