#!/bin/bash
# The tool set's tests on a real Linux kernel (`make test-kernel`): prepares
# what the guests need, once, in a cache folder (Debian 12's kernel and
# userio.ko, the guests' static tools, the initramfs, the Debian root when a
# scenario boots it), then boots one guest per scenario, several at a time,
# prints one line per scenario as it ends and a count at the end.
#
#   tests/kernel/run_kernel_tests.sh [SCENARIO...]   every scenario when none is named
#
# Environment:
#   KT_CACHE   the cache folder (default build/kernel-test of the top folder)
#   KT_BIN     the release build's programs (default build-package/bin)
#   KT_DEB     the package (default build-package/package/qdv_*.deb)
#   KT_JOBS    guests at a time (default 4)
# The logs of a scenario stay in KT_CACHE/out/NAME/. Exit status 0 when
# every scenario passed, 1 when one failed, 2 when the preparation failed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
export KT_CACHE=${KT_CACHE:-$top/build/kernel-test}
export KT_BIN=${KT_BIN:-$top/build-package/bin}
jobs=${KT_JOBS:-4}

say() { echo "test-kernel: $*"; }

the_package() {
  local deb
  if [ -n "${KT_DEB:-}" ]; then echo "$KT_DEB"; return; fi
  for deb in "$top"/build-package/package/qdv_*.deb; do echo "$deb"; done | tail -n 1
}

flag_of() { sed -n "s/^#@ $2 //p" "$here/scenarios/$1.sh" | head -n 1; }

# The named scenarios, or all; longest first (by their time-out), so the
# long ones do not end the run alone.
scenarios() {
  local name
  if [ $# -gt 0 ]; then
    names=("$@")
  else
    names=()
    for name in "$here"/scenarios/*.sh; do
      case $name in *.host.sh) continue ;; esac
      name=${name##*/}
      names+=("${name%.sh}")
    done
  fi
  for name in "${names[@]}"; do
    [ -f "$here/scenarios/$name.sh" ] || { say "no scenario \"$name\" in $here/scenarios"; return 1; }
    echo "$(flag_of "$name" timeout || true) $name"
  done | sort -rn | awk '{ print $NF }'
}

build_tools() {
  local tool
  mkdir -p "$KT_CACHE/share/tools"
  for tool in evtool runas sigdfl serbridge; do
    if [ ! -x "$KT_CACHE/share/tools/$tool" ] ||
       [ "$here/tools/$tool.c" -nt "$KT_CACHE/share/tools/$tool" ]; then
      gcc -O2 -static -Wall -o "$KT_CACHE/share/tools/$tool" "$here/tools/$tool.c"
    fi
  done
}

# What `qdv info` says of a virtual keyboard that holds lang_us: what the
# keyboard behind the port must say after the same download.
info_of_lang_us() {
  local keyboard
  keyboard=$(mktemp -d)
  printf '[hardware]\nbackend=virtual\n[vkbd]\nstate=%s/state\n' "$keyboard" > "$keyboard/qdv.ini"
  QDV_CONFIG=$keyboard/qdv.ini "$KT_BIN/qdv" download "$1/lang_us.qdv" > /dev/null &&
    QDV_CONFIG=$keyboard/qdv.ini "$KT_BIN/qdv" info > "$1/lang_us.info"
  local status=$?
  rm -rf "$keyboard"
  return "$status"
}

# The host's share the guests mount read only: guest/, lib/, scenarios/,
# the tools, and data/ (the package, pos-events, userio.ko, keytables
# compiled by the build's own compiler, what qdv info says of lang_us).
fill_share() {
  local share=$KT_CACHE/share deb=$1 keytable
  rm -rf "$share/guest" "$share/lib" "$share/scenarios" "$share/data"
  mkdir -p "$share/data"
  cp -r "$here/guest" "$here/lib" "$here/scenarios" "$share/"
  cp "$deb" "$KT_BIN/pos-events" "$share/data/"
  # The Debian root's modules are the kernel's package's: userio is ours.
  cp "$KT_CACHE/userio/userio.ko" "$share/data/"
  for keytable in lang_us pos_vb22; do
    "$KT_BIN/qdv" compile "$top/examples/$keytable.qdf" -o "$share/data/$keytable.qdv" > /dev/null
  done
  info_of_lang_us "$share/data"
}

needs_root_image() {
  local name
  for name in "$@"; do
    [ "$(flag_of "$name" root)" = debian ] && return 0
  done
  return 1
}

prepare() {
  local deb
  deb=$(the_package)
  [ -f "$deb" ] || { say "no package (make package builds it)"; return 1; }
  [ -x "$KT_BIN/qdv" ] && [ -x "$KT_BIN/pos-events" ] || { say "no release build in $KT_BIN"; return 1; }
  mkdir -p "$KT_CACHE"
  sh "$here/prepare_kernel.sh" "$KT_CACHE"
  build_tools
  sh "$here/build_initramfs.sh" "$KT_CACHE" "$deb" "$KT_BIN/pos-events"
  if needs_root_image "$@"; then sh "$here/prepare_root.sh" "$KT_CACHE" "$deb"; fi
  fill_share "$deb"
}

# Boots the scenarios, `jobs` at a time; one line each as it ends.
run_all() {
  local name passed=0 failed=0 running=0 start
  start=$(date +%s)
  for name in "$@"; do
    if [ "$running" -ge "$jobs" ]; then
      if wait -n; then :; fi
      running=$((running - 1))
    fi
    "$here/boot.sh" "$name" &
    running=$((running + 1))
  done
  wait || true
  for name in "$@"; do
    if grep -q '^pass ' "$KT_CACHE/out/$name/verdict" 2>/dev/null; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
  done
  say "$(( $(date +%s) - start )) s for $# scenarios, $jobs guests at a time; logs in $KT_CACHE/out/"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}

main() {
  local order
  order=$(scenarios "$@") || return 2
  # shellcheck disable=SC2086
  set -- $order
  prepare "$@" || { say "the preparation failed"; return 2; }
  run_all "$@"
}

main "$@"
