# SIGTERM and SIGINT reach a POS program's handler on the native back end:
# pos-events, holding the PS/2 keyboard's input device (grabbed, its keys
# passed on through uinput), says "bye" and ends with status 0, and the
# keyboard is free again. Every thread the libraries started blocks the
# signals, so the kernel gives them to the program's own.
#@ timeout 120
. "$KT/lib/guest.sh"

KEYBOARD="AT Translated Set 2 keyboard"
native_config /tmp/qdv.ini "[input]" "name=$KEYBOARD"
export QDV_CONFIG=/tmp/qdv.ini
mkdir -p /tmp/pos && cd /tmp/pos || exit 1
keyboard=$(evtool find "$KEYBOARD")
check "the PS/2 keyboard has an input device" test -n "$keyboard"

# blocks_stop_signals TASK: SIGINT (bit 1) and SIGTERM (bit 14) in SigBlk.
blocks_stop_signals() {
  mask=$(awk '/^SigBlk:/ { print $2 }' "$1/status")
  [ $((0x$mask & 0x4002)) = $((0x4002)) ]
}

for signal in TERM INT; do
  echo "=== SIG$signal"
  : > qdvi32.log
  check "pos-events is ready" start_pos_events pe.txt --language US
  expect_grep "the keystroke source took the keyboard" "keyboard input: .* taken" qdvi32.log
  check "the keyboard is grabbed" sh -c "! evtool grabtest $keyboard"
  threads=0
  for task in /proc/"$POS_PID"/task/*; do
    threads=$((threads + 1))
    check "thread ${task##*/} ($(cat "$task/comm")) blocks SIGINT and SIGTERM" blocks_stop_signals "$task"
  done
  check "pos-events runs more than its own thread" test "$threads" -gt 1
  stop_pos_events "$signal"
  expect_eq "pos-events' exit status after SIG$signal" 0 "$POS_STATUS"
  expect_grep "pos-events said bye" '^bye$' pe.txt
  check "the keyboard is free again" evtool grabtest "$keyboard"
  check "the pass-on device is gone" sh -c '! evtool find "QDV keys passed on"'
  cat pe.txt
done
verdict
