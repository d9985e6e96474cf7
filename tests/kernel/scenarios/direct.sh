# An untranslated PS/2 port (the kernel booted with i8042.direct=1): the
# keyboard delivers scancode set 2, and atkbd names its keys by their set-2
# codes. The package's hwdb entry names the frame keys there by those codes
# (and leaves the keys of set 2 that share the set-1 codes alone), so card
# and barcode frames typed in set 2 reach a POS program's callbacks, and
# qdv works on the port with scancodes=2.
#@ root debian
#@ append i8042.direct=1
#@ timeout 300
. "$KT/lib/guest.sh"

KEYBOARD="AT Raw Set 2 keyboard"
# The frame keys by their set-2 codes (set 1 62-67) and the keys they are
# named: KEY_PROG3 PROG4 F13 F14 F15 F16.
FRAME_KEYS="56:202 5e:203 08:183 10:184 18:185 20:186"
BACKSPACE_SET2=66

keyboard=$(keyboard_of serio0)
expect_eq "atkbd's name of the keyboard" "$KEYBOARD" "$(cat /sys/bus/serio/devices/serio0/input/input*/name)"
for pair in $FRAME_KEYS; do
  expect_eq "before the package, set-2 code ${pair%:*} names no key" 0 "$(evtool getkey "$keyboard" "${pair%:*}")"
done
check "the package installs" install_package
for pair in $FRAME_KEYS; do
  expect_eq "the hwdb names set-2 code ${pair%:*}" "${pair#*:}" "$(evtool getkey "$keyboard" "${pair%:*}")"
done
expect_eq "set-2 code 66 stays Backspace" 14 "$(evtool getkey "$keyboard" $BACKSPACE_SET2)"

native_config /tmp/qdv.ini "[ps2]" "port=serio0" "scancodes=2" "[input]" "name=$KEYBOARD"
export QDV_CONFIG=/tmp/qdv.ini QDV_TIME_SCALE=1
mkdir -p /tmp/pos && cd /tmp/pos || exit 1
check "qdv send EE on the untranslated port" qdv send EE
check "the port is back on atkbd" wait_for 20 back_on_atkbd serio0
udevadm settle -t 30
keyboard=$(keyboard_of serio0)
expect_eq "the new input device has the hwdb's names too" 184 "$(evtool getkey "$keyboard" 10)"

check "pos-events is ready" start_pos_events pe.txt --language US
passed_on=$(evtool wait "QDV keys passed on" 10)
read_events frames.txt "$passed_on" 60
evtool kbdframe -2 65 042
check "a barcode frame in set 2 reaches the callback" wait_for 20 grep -q '^barcode 042$' pe.txt
evtool kbdframe -2 63 ';4711=2912?'
check "a track-2 frame in set 2 reaches the callback" wait_for 20 grep -q '^track2 ;4711=2912?$' pe.txt
sleep 1
kill "$READER"
wait "$READER"
expect_eq "no key of the frames reached the desktop" "" "$(awk '$2 == 1' frames.txt)"
stop_pos_events TERM
expect_eq "pos-events ends at SIGTERM with status 0" 0 "$POS_STATUS"
cat pe.txt
verdict
