#!/bin/bash
# Boots one guest for one kernel-test scenario and says how it went: Debian
# 12's kernel under QEMU's "pc" machine (a real i8042 with a PS/2 keyboard,
# 16550 UARTs) in software emulation (TCG: this host's KVM cannot boot a
# stock kernel), the scenario scenarios/NAME.sh run in the guest, its host
# side scenarios/NAME.host.sh (when there is one) beside it. run_kernel_tests.sh has
# prepared the cache folder (kernel, initramfs, root image, the share).
#
#   boot.sh NAME
#
# The scenario's first lines may set how its guest is made, one "#@ KEY
# VALUE" a line:
#   #@ root debian        the Debian root with systemd (else the small guest)
#   #@ com1 pos-kbd       COM1 (ttyS0) carries the virtual POS keyboard's PS/2
#                         attachment (qdv-vkbd serve --pty --attachment ps2)
#                         through tools/wire.py, for lib/guest.sh's pos_port
#   #@ com1 vkbd          COM1 is the virtual keyboard's serial line
#                         (qdv-vkbd serve --pty)
#   #@ scancodes 2        the set the POS keyboard types in (default 1)
#   #@ vkbd-line 4800     the serial keyboard hears only this line setting
#   #@ append ARGS        more of the kernel's command line (i8042.direct=1)
#   #@ skipmod a,b        modules the small guest does not load
#   #@ timeout SECONDS    the guest is stopped after this (default 180)
#
# Environment: KT_CACHE (the cache folder), KT_BIN (the release build's
# programs: qdv-vkbd for the host side). Results in KT_CACHE/out/NAME/:
# NAME.log (the scenario), console.log, dmesg.txt, journal.txt, host.log,
# vkbd-host.log, wire.log, verdict. Prints one line, "pass NAME (S s)" or
# "FAIL NAME (S s): why"; exit status 0 on a pass.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=${1:?usage: boot.sh NAME}
cache=${KT_CACHE:?boot.sh: KT_CACHE is the cache folder}
bin=${KT_BIN:?boot.sh: KT_BIN is the bin folder of the release build}
scenario=$here/scenarios/$name.sh
out=$cache/out/$name
run=
host_pids=()
vkbd_pid=  # the virtual keyboard's server (com1), for the host side's qdv-vkbd --pid

flag() { sed -n "s/^#@ $1 //p" "$scenario" | head -n 1; }

cleanup() {
  local pid
  for pid in "${host_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${host_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  [ -n "$run" ] && rm -rf "$run"
  return 0
}
trap cleanup EXIT

# waits (5 s at most) until PATH exists.
await() {
  local tries=0
  while [ ! -e "$1" ] && [ "$tries" -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
  [ -e "$1" ]
}

# The keyboard on the host's pseudo-terminal: its own state file and ini.
serve_keyboard() {
  printf '[vkbd]\nstate=%s\n' "$run/vkbd.state" > "$run/vkbd.ini"
  [ -n "$(flag vkbd-line)" ] && printf 'serial_line=%s\n' "$(flag vkbd-line)" >> "$run/vkbd.ini"
  QDV_CONFIG=$run/vkbd.ini QDV_TIME_SCALE=1 "$bin/qdv-vkbd" serve --pty "$@" \
    --link "$run/vkbd-pty" > "$out/vkbd-host.log" 2>&1 &
  host_pids+=($!)
  vkbd_pid=$!
  await "$run/vkbd-pty" || { echo "the virtual keyboard made no pseudo-terminal"; return 1; }
}

# COM1's options for QEMU, as the scenario's "com1" says.
com1_options() {
  case ${1:-none} in
    none) com1=(-serial null) ;;
    vkbd)
      serve_keyboard || return 1
      com1=(-chardev "tty,id=com1,path=$(readlink -f "$run/vkbd-pty")" -serial chardev:com1) ;;
    pos-kbd)
      serve_keyboard --attachment ps2 --scancodes "$scancodes" || return 1
      # QEMU connects to wire.py's socket; wire.py paces the keyboard's
      # bytes 1 ms apart, as a PS/2 line does (QEMU's UART has no timing).
      python3 "$here/tools/wire.py" "$run/com1.sock" "$(readlink -f "$run/vkbd-pty")" \
        "$out/wire.log" 1000 2> "$out/wire.err" &
      host_pids+=($!)
      await "$run/com1.sock" || { echo "wire.py made no socket"; return 1; }
      com1=(-chardev "socket,id=com1,path=$run/com1.sock" -serial chardev:com1)
      append="qdv.poskbd=$scancodes $append" ;;
    *) echo "unknown com1 \"$1\""; return 1 ;;
  esac
}

start_host_side() {
  [ -e "$here/scenarios/$name.host.sh" ] || return 0
  KT=$here OUT=$out QMP=$run/qmp.sock BIN=$bin VKBD_PID=$vkbd_pid \
    bash "$here/scenarios/$name.host.sh" > "$out/host.log" 2>&1 &
  host_pids+=($!)
}

boot() {
  local kver disk=() root_kind=initramfs
  kver=$(cat "$cache/kver")
  if [ "$(flag root)" = debian ]; then
    root_kind=disk
    disk=(-drive "file=$cache/root.img,if=virtio,format=raw,snapshot=on")
  fi
  timeout -k 10 "$timeout" qemu-system-x86_64 -accel tcg,thread=multi -machine pc -cpu max \
    -m 1024 -smp 2 -nic none -display none -vga none -no-reboot \
    -kernel "$cache/kernel/boot/vmlinuz-$kver" -initrd "$cache/initramfs.cpio.gz" \
    -append "console=ttyS1 quiet panic=-1 qdv.scenario=$name qdv.root=$root_kind qdv.skipmod=$(flag skipmod) $append" \
    "${disk[@]}" "${com1[@]}" -serial "file:$out/console.log" \
    -virtfs "local,path=$cache/share,mount_tag=share,security_model=none,id=share,readonly=on" \
    -virtfs "local,path=$out,mount_tag=out,security_model=none,id=out" \
    -qmp "unix:$run/qmp.sock,server=on,wait=off" > "$out/qemu.log" 2>&1
}

# The verdict from what the guest left: its status file and its log's last
# word.
judge() {
  local seconds=$1 status
  if [ ! -e "$out/status" ]; then
    echo "FAIL $name ($seconds s): the guest did not finish (see $out/console.log)"
    return 1
  fi
  status=$(cat "$out/status")
  if [ "$status" = 0 ]; then
    echo "pass $name ($seconds s)"
    return 0
  fi
  echo "FAIL $name ($seconds s): $(grep -m 1 '^verdict:' "$out/$name.log" 2>/dev/null || echo "status $status"), see $out/$name.log"
  return 1
}

main() {
  [ -f "$scenario" ] || { echo "FAIL $name: no scenario $scenario"; return 1; }
  rm -rf "$out"
  mkdir -p "$out"
  run=$(mktemp -d /tmp/qdv-kernel-test.XXXXXX)
  timeout=$(flag timeout)
  timeout=${timeout:-180}
  scancodes=$(flag scancodes)
  scancodes=${scancodes:-1}
  append=$(flag append)
  local start end status=0 com1=()
  start=$(date +%s.%N)
  com1_options "$(flag com1)" > "$out/host-setup.log" 2>&1 ||
    { echo "FAIL $name: $(cat "$out/host-setup.log")"; return 1; }
  start_host_side
  boot || true
  end=$(date +%s.%N)
  judge "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')" > "$out/verdict" || status=1
  cat "$out/verdict"
  return "$status"
}

main
