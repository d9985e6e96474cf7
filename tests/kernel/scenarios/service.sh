# The till's keyboard service qdvd on the PS/2 port of the PC's own
# keyboard controller (QEMU's i8042 and its plain PS/2 keyboard), as a till
# runs it: the package installed with dpkg, its unit under systemd, its
# devices given by udev, [ps2] port=serio0 set and the service restarted;
# the operator in the group qdv only, with no device right of his own.
#   - The service takes the port at its start (serio_raw, its raw device
#     open, its uinput keyboard made, as the user qdvd, the socket the
#     group qdv's), and qdv doctor, as the operator, says so.
#   - pos-events as the operator: keys typed from the host come out of the
#     service's uinput keyboard in order with releases and repeats; frames
#     put into the i8042 reach its callbacks and no key of them the
#     desktop, with the package's hwdb entry and without it.
#   - qdv send EE and qdv info as the operator while pos-events runs, and
#     pos-events still gets its frames after.
#   - pos-events stopped while keys and cards come, shorter than the
#     service waits for its verdict and longer: no card after it is lost or
#     cut, no frame key reaches the desktop while the service waits, and
#     no key stays down.
#   - The service killed: systemd gives the port back, restarts it, it
#     takes the port again, and pos-events gets its frames through the new
#     service without being restarted.
#   - SIGTERM reaches pos-events' handler ("bye", status 0).
#   - systemctl stop and dpkg -r give the port back to atkbd.
#@ root debian
#@ timeout 420
. "$KT/lib/guest.sh"
. "$KT/lib/keyboard_service.sh"

PORT=serio0
TRACK1='%B4711000012345678^DOE/JOHN^2912101?'
TRACK2=';4711000012345678=29121010000?'
GAP_MS=2

# seen LINE: how many times pos-events printed LINE.
seen() { grep -cxF "$1" pe.txt; }
# swipe KEY TEXT [EVENT]: a frame into the i8042; it reaches the callback
# once more (EVENT: the line pos-events prints, from the key's kind).
swipe_once() {
  _before=$(seen "$3 $2")
  evtool kbdframe -g "$GAP_MS" "$1" "$2"
  wait_for 20 test "$(seen "$3 $2")" = $((_before + 1))
}
# What the desktop gets from now on, until desktop_after ends it.
desktop_from_now() { read_events desktop.txt "$SYSK" 300; }
desktop_after() {
  sleep 1
  kill "$READER"
  wait "$READER"
  keys_of desktop.txt
}
# frames LABEL: a barcode, a track 2 and a key lock frame, each reaching
# the callback once, and none of their keys the desktop.
frames() {
  desktop_from_now
  check "$1: a barcode reaches the callback" swipe_once 65 4006381333931 barcode
  check "$1: a track 2 reaches the callback" swipe_once 63 "$TRACK2" track2
  check "$1: a key lock position reaches the callback" swipe_once 66 2 keylock
  expect_eq "$1: no key of the frames reached the desktop" "" "$(desktop_after)"
}
desktop_key_down() { evtool down "$SYSK"; }
# blocks_stop_signals TASK: SIGINT (bit 1) and SIGTERM (bit 14) in SigBlk.
blocks_stop_signals() {
  mask=$(awk '/^SigBlk:/ { print $2 }' "$1/status")
  [ $((0x$mask & 0x4002)) = $((0x4002)) ]
}

check "the package installs" install_package
check "the operator joins the group qdv" usermod -aG qdv operator
expect_eq "the operator's groups (none of the devices')" "users qdv" "$(id -nG operator)"
check "the operator cannot open uinput himself" sh -c "! $AS_OPERATOR sh -c 'exec 3<> /dev/uinput' 2> /dev/null"

echo "=== the service takes the port at its start"
check "the service restarts with the port set" serve_port "$PORT"
expect_serving "$PORT"
SYSK=$(system_keyboard)
expect_eq "the service's uinput keyboard is the group qdvd's, not the operator's" "root:qdvd" \
  "$(stat -c %U:%G "/dev/uinput")"
service_journal > journal.txt
expect_grep "the journal says the port was taken" "serio0: taken from atkbd onto serio_raw" journal.txt
as_operator qdv doctor > doctor.txt 2>&1
status=$?
cat doctor.txt
expect_eq "qdv doctor, as the operator, finds nothing failed" 0 "$status"
expect_grep "qdv doctor says the service runs and holds the port" \
  "^ok .*keyboard service: running ($QDVD_SOCKET), holds serio0 (scancodes set 1)" doctor.txt

mkdir -p /tmp/pos && chmod 1777 /tmp/pos && cd /tmp/pos || exit 1
: > qdvi32.log && chmod 666 qdvi32.log
POS_AS=$AS_OPERATOR
check "pos-events, as the operator, is ready" start_pos_events pe.txt --language US
expect_grep "its keys come from the service" "keyboard input: from the keyboard service" qdvi32.log
expect_no_grep "it says nothing is missing" "not running" qdvi32.log

echo "=== keys typed from the host: a b c, Shift+1, Enter, x with two repeats"
read_events keys.txt "$SYSK" 30 16
host_step keys
wait "$READER"
cat keys.txt
expect_eq "the keys come out of the service's keyboard in order, with releases and repeats" \
  "30 1,30 0,48 1,48 0,46 1,46 0,42 1,2 1,2 0,42 0,28 1,28 0,45 1,45 2,45 2,45 0" \
  "$(keys_of keys.txt)"

echo "=== frames through the i8042, the package's hwdb entry in place"
frames "with the hwdb entry"

echo "=== the desktop's lock lights go to the keyboard"
check "Caps Lock's light set on the service's keyboard" evtool sendled "$SYSK" 1 1
check "and cleared" evtool sendled "$SYSK" 1 0
sleep 0.5
check "the service still runs" service_active
frames "after the lights"

echo "=== frames without the hwdb entry"
rm -f /lib/udev/hwdb.d/60-qdv-keyboard.hwdb
systemd-hwdb update
udevadm trigger --subsystem-match=input --action=change
udevadm settle -t 30
frames "without the hwdb entry"

echo "=== qdv send EE and qdv info, as the operator, while pos-events runs"
as_operator qdv send EE > send.txt 2>&1
status=$?
cat send.txt
expect_eq "qdv send EE's status" 0 "$status"
expect_grep "qdv says the byte went" "sent 1 byte" send.txt
as_operator qdv info > info.txt 2>&1
status=$?
cat info.txt
# QEMU's keyboard is no POS keyboard: the header read gets no answer.
expect_eq "qdv info reaches a keyboard that is no POS keyboard" 1 "$status"
expect_no_grep "qdv info is not refused the keyboard" "permission denied\|cannot be reached\|being programmed" info.txt
check "the service still holds the port" service_holds "$PORT"
frames "after send and info"

echo "=== pos-events stopped 0.4 s while keys and a card come"
desktop_from_now
barcode=$(seen "barcode 4711")
kill -STOP "$POS_PID"
host_step typed-while-stopped
evtool kbdframe -g "$GAP_MS" 65 4711
sleep 0.4
kill -CONT "$POS_PID"
check "the card swiped meanwhile reaches the callback whole" \
  wait_for 20 test "$(seen "barcode 4711")" = $((barcode + 1))
expect_eq "the desktop got the keys typed, and nothing of the card" "30 1,30 0,48 1,48 0" "$(desktop_after)"
expect_eq "no key is down on the desktop" "" "$(desktop_key_down)"
frames "after the short stall"

echo "=== pos-events stopped 2 s (longer than the service waits for it) while a card comes"
desktop_from_now
kill -STOP "$POS_PID"
evtool kbdframe -g "$GAP_MS" 65 4712
sleep 2
kill -CONT "$POS_PID"
echo "the desktop got: $(desktop_after)"
expect_eq "no key is down on the desktop" "" "$(desktop_key_down)"
check "the card swiped meanwhile still reaches the callback" wait_for 20 grep -qx "barcode 4712" pe.txt
frames "after the long stall"
check "track 1 after it comes whole" swipe_once 62 "$TRACK1" track1

echo "=== the service killed: systemd restarts it"
old=$(service_pid)
systemctl kill -s KILL qdvd
check "a new service process runs" wait_for 30 sh -c "[ \"\$(systemctl show -p MainPID --value qdvd)\" != $old ] && [ \"\$(systemctl is-active qdvd)\" = active ]"
expect_serving "$PORT"
SYSK=$(system_keyboard)
service_journal > journal.txt
expect_grep "the port was given back after the kill" "serio0: given back to atkbd" journal.txt
check "pos-events still runs" test -e "/proc/$POS_PID"
frames "through the restarted service"

echo "=== SIGTERM to pos-events"
for task in /proc/"$POS_PID"/task/*; do
  check "pos-events' thread ${task##*/} ($(cat "$task/comm")) blocks SIGINT and SIGTERM" blocks_stop_signals "$task"
done
stop_pos_events TERM
expect_eq "pos-events ends at SIGTERM with status 0" 0 "$POS_STATUS"
expect_grep "and says bye" '^bye$' pe.txt
cat pe.txt

echo "=== systemctl stop: the port goes back to atkbd"
systemctl stop qdvd
check "the port is back on atkbd with its keyboard" wait_for 20 back_on_atkbd "$PORT"
check "the service's keyboard is gone" sh -c "! evtool find '$SYSTEM_KEYBOARD'"
udevadm settle -t 30
expect_eq "without the hwdb entry atkbd maps the barcode key to none" 0 \
  "$(evtool getkey "$(keyboard_of "$PORT")" 65)"
systemctl start qdvd
check "started again, the service holds the port" wait_for 30 service_holds "$PORT"

echo "=== dpkg -r: the service stops and the port goes back to atkbd"
check "the package is removed" dpkg -r qdv
check "the port is back on atkbd with its keyboard" wait_for 20 back_on_atkbd "$PORT"
check "no service runs" sh -c "! pgrep -x qdvd"
check "the socket is gone" test ! -e "$QDVD_SOCKET"
service_journal | tail -n 40
verdict
