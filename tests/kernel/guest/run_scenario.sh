#!/bin/sh
# Runs, in the guest, the scenario the kernel's command line names
# (qdv.scenario=NAME): /mnt/share/scenarios/NAME.sh with bash where the
# guest has it (the Debian root), else busybox's sh, in /tmp, its output in
# /mnt/out/NAME.log and its exit status in /mnt/out/status; under udev once
# udev has handled the devices found at boot. Then the
# kernel's log (and the journal, under systemd) go beside it and the guest
# powers off. Called by the small guest's init, or by the Debian root's
# qdv-kernel-test.service.
set -u

out=/mnt/out
name=$(sed -n 's/.*qdv\.scenario=\([^ ]*\).*/\1/p' /proc/cmdline)

say() { echo "kernel-test: $*" > /dev/console; }

power_off() {
  sync
  umount "$out" 2>/dev/null
  echo o > /proc/sysrq-trigger
  while :; do sleep 1; done
}

run() {
  shell=sh
  command -v bash > /dev/null && shell=bash
  if command -v udevadm > /dev/null; then udevadm settle -t 120; fi
  say "scenario $name starts at $(cut -d' ' -f1 /proc/uptime) s"
  (cd /tmp && KT=/mnt/share "$shell" "/mnt/share/scenarios/$name.sh") \
    > "$out/$name.log" 2>&1 < /dev/null
  status=$?
  echo "$status" > "$out/status"
  say "scenario $name ended with status $status at $(cut -d' ' -f1 /proc/uptime) s"
}

collect() {
  dmesg > "$out/dmesg.txt"
  if command -v journalctl > /dev/null; then
    journalctl -b --no-pager -o short-monotonic > "$out/journal.txt" 2>&1
  fi
}

if [ -f "/mnt/share/scenarios/$name.sh" ]; then
  run
else
  say "no scenario \"$name\""
  echo 127 > "$out/status"
fi
collect
power_off
