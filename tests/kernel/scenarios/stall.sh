# A POS program that falls behind the keyboard (stopped for 0.4 s, as a busy
# till may be) while keys come overflows its input device's buffer, and the
# kernel drops events (SYN_DROPPED). What was typed meanwhile may be lost;
# every card after it must come whole and no key may stay down, for the
# program or for the desktop.
#   - The cashier holds Alt, the program stops, Alt is released and a card
#     swiped meanwhile: Alt's release is among the events dropped. A source
#     that ignored the loss would keep Alt down, and with Alt down no frame
#     key is one: every later card would go to the desktop.
#   - The program stops while a card's Shift is down: that card may come
#     cut, the next ones whole.
# The Debian root with the package's hwdb entry; the frames typed into the
# i8042 about as fast as a PS/2 keyboard types (a few ms a byte).
#@ root debian
#@ timeout 300
. "$KT/lib/guest.sh"

TRACK1='%B4711000012345678^DOE/JOHN^2912101?'
TRACK2=';4711000012345678=29121010000?'
BARCODE=4006381333931
GAP_MS=2

swipe() { evtool kbdframe -g "$GAP_MS" "$@"; }
# seen LINE: how many times pos-events printed LINE.
seen() { grep -cxF "$1" pe.txt; }
# stalled CMD...: pos-events stopped while CMD types (the keys come into
# its device's buffer), and 0.4 s more.
stalled() {
  kill -STOP "$POS_PID"
  "$@"
  sleep 0.4
  kill -CONT "$POS_PID"
  sleep 2
}
# What the desktop gets from now on, until desktop_after ends it.
desktop_from_now() { read_events desktop.txt "$passed_on" 200; }
desktop_after() {
  sleep 1
  kill "$READER"
  wait "$READER"
  awk '$2 == 1 { printf "%s%s %s", sep, $3, $4; sep = "," }' desktop.txt
}
# The cards after a stall: each must come whole, none reach the desktop.
later_cards() {
  desktop_from_now
  track1=$(seen "track1 $TRACK1")
  track2=$(seen "track2 $TRACK2")
  barcode=$(seen "barcode $BARCODE")
  swipe 63 "$TRACK2"
  check "track 2 after it comes whole" wait_for 20 test "$(seen "track2 $TRACK2")" = $((track2 + 1))
  swipe 65 "$BARCODE"
  check "a barcode after it comes whole" wait_for 20 test "$(seen "barcode $BARCODE")" = $((barcode + 1))
  swipe 62 "$TRACK1"
  check "track 1 after it comes whole" wait_for 20 test "$(seen "track1 $TRACK1")" = $((track1 + 1))
  expect_eq "no key of these cards reached the desktop" "" "$(desktop_after)"
}
desktop_has_a_key_down() { [ -n "$(evtool down "$passed_on")" ]; }
alt_released_and_a_card() { host_step alt-up && swipe 62 "$TRACK1"; }
rest_of_the_card() {
  evtool kbdinject -g "$GAP_MS" 30 b0 aa && evtool kbdtype -g "$GAP_MS" "${TRACK1#%B}" &&
    evtool kbdinject -g "$GAP_MS" 62 e2
}

check "the package installs" install_package
native_config /tmp/qdv.ini
export QDV_CONFIG=/tmp/qdv.ini
mkdir -p /tmp/pos && cd /tmp/pos || exit 1
: > qdvi32.log
check "pos-events is ready" start_pos_events pe.txt --language US
passed_on=$(evtool wait "QDV keys passed on" 10)

swipe 62 "$TRACK1"
check "a card swiped before the stalls comes whole" wait_for 20 test "$(seen "track1 $TRACK1")" = 1

echo "=== the cashier holds Alt; pos-events stops; Alt is released, a card swiped"
desktop_from_now
host_step alt-down
wait_for 20 desktop_has_a_key_down
expect_eq "the desktop has Alt down" 56 "$(evtool down "$passed_on")"
stalled alt_released_and_a_card
expect_grep "the log says events were lost" "events lost" qdvi32.log
expect_eq "the desktop's keyboard has no key down after it" "" "$(evtool down "$passed_on")"
echo "the desktop got: $(desktop_after)"
later_cards

echo "=== pos-events stops while a card's Shift is down"
lost=$(grep -c "events lost" qdvi32.log)
# Track 1's frame key, "%", and Shift pressed for the "B"; the rest of the
# card while the program is stopped. (Nothing shows when the program has
# read the first part, all swallowed: half a second is ages for it. Read
# late, Shift's press is lost with its release, and no key is left down.)
evtool kbdinject -g "$GAP_MS" 62 e2 2a 06 86 aa 2a
sleep 0.5
stalled rest_of_the_card
check "events were lost again" test "$(grep -c "events lost" qdvi32.log)" -gt "$lost"
expect_eq "the desktop's keyboard has no key down after it" "" "$(evtool down "$passed_on")"
later_cards

stop_pos_events TERM
expect_eq "pos-events ends at SIGTERM with status 0" 0 "$POS_STATUS"
cat pe.txt
grep "keyboard input" qdvi32.log
verdict
