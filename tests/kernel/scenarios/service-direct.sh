# The keyboard service on an untranslated PS/2 port (the kernel booted with
# i8042.direct=1, [ps2] scancodes=2): the service reads the keyboard's own
# set-2 codes, so the keys typed from the host come out of its uinput
# keyboard as they were typed (set 2's Backspace, 66, among them), and
# frames typed in set 2 reach pos-events' callbacks and none of their keys
# the desktop, with no hwdb entry for the port at all (the package's names
# the frame keys by set-1 codes, which the service does not need). qdv
# send EE reaches the keyboard while pos-events runs.
#@ root debian
#@ append i8042.direct=1
#@ timeout 300
. "$KT/lib/guest.sh"
. "$KT/lib/keyboard_service.sh"

PORT=serio0
seen() { grep -cxF "$1" pe.txt; }
swipe_once() {
  _before=$(seen "$3 $2")
  evtool kbdframe -2 -g 2 "$1" "$2"
  wait_for 20 test "$(seen "$3 $2")" = $((_before + 1))
}

expect_eq "atkbd's name of the keyboard" "AT Raw Set 2 keyboard" "$(cat /sys/bus/serio/devices/$PORT/input/input*/name)"
check "the package installs" install_package
check "the operator joins the group qdv" usermod -aG qdv operator
rm -f /lib/udev/hwdb.d/60-qdv-keyboard.hwdb
systemd-hwdb update
check "the service restarts with the port set, in set 2" serve_port "$PORT" scancodes=2
expect_serving "$PORT"
SYSK=$(system_keyboard)
as_operator qdv doctor > doctor.txt 2>&1
cat doctor.txt
expect_grep "qdv doctor says the service holds the port in set 2" \
  "^ok .*keyboard service: running .*holds serio0 (scancodes set 2)" doctor.txt

mkdir -p /tmp/pos && chmod 1777 /tmp/pos && cd /tmp/pos || exit 1
: > qdvi32.log && chmod 666 qdvi32.log
POS_AS=$AS_OPERATOR
check "pos-events, as the operator, is ready" start_pos_events pe.txt --language US

echo "=== keys typed from the host: a, Backspace, Right (an E0 key), Shift+1, x with a repeat"
read_events keys.txt "$SYSK" 30 13
host_step keys
wait "$READER"
cat keys.txt
expect_eq "the keys come out of the service's keyboard as typed, in order" \
  "30 1,30 0,14 1,14 0,106 1,106 0,42 1,2 1,2 0,42 0,45 1,45 2,45 0" "$(keys_of keys.txt)"

echo "=== frames in set 2 through the i8042"
read_events frames.txt "$SYSK" 60
check "a barcode frame in set 2 reaches the callback" swipe_once 65 042 barcode
check "a track-2 frame in set 2, Shift inside it, reaches the callback" swipe_once 63 ';4711=2912?' track2
check "a key lock frame in set 2 reaches the callback" swipe_once 66 3 keylock
as_operator qdv send EE > send.txt 2>&1
expect_eq "qdv send EE, as the operator, while pos-events runs" 0 "$?"
cat send.txt
check "a barcode after it reaches the callback" swipe_once 65 4006381333931 barcode
sleep 1
kill "$READER"
wait "$READER"
expect_eq "no key of the frames reached the desktop" "" "$(keys_of frames.txt)"
expect_eq "no key is down on the desktop" "" "$(evtool down "$SYSK")"

stop_pos_events TERM
expect_eq "pos-events ends at SIGTERM with status 0" 0 "$POS_STATUS"
cat pe.txt
systemctl stop qdvd
check "the port is back on atkbd" wait_for 20 back_on_atkbd "$PORT"
service_journal | tail -n 20
verdict
