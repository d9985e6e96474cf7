# A POS program on the PS/2 keyboard's input device (the Debian root with
# udev and the package's rules and hwdb entry): pos-events as the operator
# in the group qdv takes the keyboard (grabbed, keys passed on through
# uinput). Keys typed from the host over QMP come out of the pass-on device
# in order, with releases and the keyboard's own repeats; frames put into
# the i8042 (its command D2, as the keyboard's bytes) reach the program's
# callbacks, also with the digits typed from the host, and none of their
# keys reaches the desktop.
#@ root debian
#@ timeout 300
. "$KT/lib/guest.sh"

KEY_EVENT=1
check "the package installs" install_package
# Without the keyboard service the program takes the input device itself
# and passes keys on through uinput, the devices' group's.
usermod -aG qdv,qdvd operator
keyboard=$(keyboard_of serio0)
expect_eq "the package's hwdb names the barcode key (set 1 65): KEY_F14" 184 "$(evtool getkey "$keyboard" 65)"
expect_eq "and track 1's (62): KEY_PROG3" 202 "$(evtool getkey "$keyboard" 62)"
sed -i 's/^backend=virtual/backend=native/' /etc/qdv/qdv.ini
mkdir -p /tmp/pos && chmod 1777 /tmp/pos && cd /tmp/pos || exit 1
: > qdvi32.log && chmod 666 qdvi32.log

POS_AS=$AS_OPERATOR
check "pos-events, as the operator, is ready" start_pos_events pe.txt --language US
passed_on=$(evtool wait "QDV keys passed on" 10)
check "the pass-on device is there" test -n "$passed_on"
expect_grep "the keystroke source took the keyboard" "keyboard input: AT Translated Set 2 keyboard .* taken" qdvi32.log
check "the keyboard is grabbed: nobody else reads it" sh -c "! evtool grabtest $keyboard"

echo "=== keys typed from the host: a b c, Shift+1, Enter, x with two repeats"
read_events keys.txt "$passed_on" 30 16
host_step keys
wait "$READER"
cat keys.txt
expect_eq "the keys come out of the pass-on device in order, with releases and repeats" \
  "30 1,30 0,48 1,48 0,46 1,46 0,42 1,2 1,2 0,42 0,28 1,28 0,45 1,45 2,45 2,45 0" \
  "$(awk -v key=$KEY_EVENT '$2 == key { printf "%s%s %s", sep, $3, $4; sep = "," }' keys.txt)"

echo "=== frames through the i8042"
read_events frames.txt "$passed_on" 60
evtool kbdframe 65 042
check "a barcode frame reaches the callback" wait_for 20 grep -q '^barcode 042$' pe.txt
evtool kbdframe 63 ';4711=2912?'
check "a track-2 frame, Shift inside it, reaches the callback" wait_for 20 grep -q '^track2 ;4711=2912?$' pe.txt
evtool kbdframe 66 2
check "a key lock frame reaches the callback" wait_for 20 grep -q '^keylock 2$' pe.txt
evtool kbdinject 65 e5
host_step digits
evtool kbdinject 65 e5
check "a barcode frame whose digits the host typed reaches the callback" \
  wait_for 20 grep -q '^barcode 123$' pe.txt
sleep 1
kill "$READER"
wait "$READER"
expect_eq "no key of the frames reached the desktop" "" \
  "$(awk -v key=$KEY_EVENT '$2 == key' frames.txt)"

stop_pos_events TERM
expect_eq "pos-events ends at SIGTERM with status 0" 0 "$POS_STATUS"
expect_grep "and says bye" '^bye$' pe.txt
check "the keyboard is free again" evtool grabtest "$keyboard"
cat pe.txt
verdict
