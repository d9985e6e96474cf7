# The keyboard service holding the virtual POS keyboard behind a real serio
# port (userio, relayed over COM1 to qdv-vkbd serve --pty --attachment ps2
# on the host, typing in set 1 through a port of type 6). The port is no
# i8042 port, so the till gives it to the service itself, as the README
# says: a udev rule of its own for the port's drvctl (the group qdvd), a
# drop-in for the unit with the port's sysfs folder in ReadWritePaths=.
# Then, with pos-events running as the operator (the group qdv only):
#   - its greeting reaches the keyboard's customer display, a barcode
#     scanned on the keyboard reaches its callback and its beep the
#     keyboard, a card swiped on the keyboard reaches its callback, all
#     through the real kernel and the service;
#   - qdv info, send EE, download and upload by the operator through the
#     service: read back equal; pos-events' card and barcode before and
#     its barcode after come once each, none lost, none twice, and none
#     reaches the desktop;
#   - keys typed on the POS keyboard come out of the service's uinput
#     keyboard, and the lock light the desktop sets there goes to it.
#@ root debian
#@ com1 pos-kbd
#@ scancodes 1
#@ timeout 420
. "$KT/lib/guest.sh"
. "$KT/lib/keyboard_service.sh"

TRACK2=';4711000012345678=29121010000?'
seen() { grep -cxF "$1" pe.txt; }
# host_event STEP N LINE: the host's step STEP makes pos-events print LINE,
# its Nth time.
host_event() {
  host_step "$1" && wait_for 30 test "$(seen "$3")" = "$2"
}
# qdv_step LABEL CMD...: a qdv command as the operator, its status 0.
qdv_step() {
  _label=$1
  shift
  echo "=== $_label: $*"
  _t0=$(now)
  as_operator "$@" > "$_label.txt" 2>&1
  _status=$?
  cat "$_label.txt"
  expect_eq "qdv $_label, as the operator, in $(seconds_since "$_t0") s" 0 "$_status"
}

check "the package installs" install_package
check "the operator joins the group qdv" usermod -aG qdv operator
# The till's own rule: its POS keyboard's port (here the only userio port,
# which has no parent device) switched by the service's group.
cat > /etc/udev/rules.d/61-qdv-pos-port.rules <<'RULES'
ACTION!="remove", SUBSYSTEM=="serio", DEVPATH=="/devices/serio*", \
  RUN+="/bin/chgrp qdvd /sys%p/drvctl", RUN+="/bin/chmod 0220 /sys%p/drvctl"
RULES
udevadm control --reload-rules
check "the POS keyboard's port is made and bound" pos_port 6
echo "port $POS_PORT bound in $POS_PORT_SECONDS s"
[ -n "$POS_PORT" ] || verdict
udevadm settle -t 30
folder=$(readlink -f "$PORTS/$POS_PORT")
expect_eq "the port's drvctl is the service's group's" "qdvd 220" "$(stat -c '%G %a' "$folder/drvctl")"
mkdir -p /etc/systemd/system/qdvd.service.d
printf '[Service]\nReadWritePaths=%s\n' "$folder" > /etc/systemd/system/qdvd.service.d/pos-port.conf
systemctl daemon-reload
check "the service restarts with the port set" serve_port "$POS_PORT"
expect_serving "$POS_PORT"
SYSK=$(system_keyboard)

mkdir -p /tmp/pos && chmod 1777 /tmp/pos && cd /tmp/pos || exit 1
: > qdvi32.log && chmod 666 qdvi32.log
POS_AS=$AS_OPERATOR
check "pos-events, as the operator, is ready" start_pos_events pe.txt --language US
read_events desktop.txt "$SYSK" 400

echo "=== pos-events' greeting on the customer display"
# The library sends the display's rows from its refresh timer.
sleep 3
host_step display
cat "$OUT/display.txt"
expect_grep "its first row" "Welcome" "$OUT/display.txt"
expect_grep "its second row" "Please swipe your card" "$OUT/display.txt"

echo "=== a barcode scanned and a card swiped on the keyboard"
check "the barcode reaches the callback" host_event scan-1 1 "barcode 4006381333931"
check "the card reaches the callback" host_event swipe-1 1 "track2 $TRACK2"
host_step log
cat "$OUT/vkbd-log.txt"
expect_grep "the barcode's beep reached the keyboard" "beep" "$OUT/vkbd-log.txt"

qdv_step info qdv info
expect_grep "info: the keyboard's version string" "^Version String: QDV VKBD" info.txt
qdv_step send qdv send EE
qdv_step download qdv download "$KT/data/lang_us.qdv"
qdv_step upload qdv upload /tmp/pos/back.qdv
check "the keytable read back equals the one sent" cmp /tmp/pos/back.qdv "$KT/data/lang_us.qdv"
check "the service still holds the port" service_holds "$POS_PORT"

echo "=== after the transfer"
# (lang_us switches the card reader off: a barcode now.)
check "a barcode after it reaches the callback" host_event scan-2 2 "barcode 4006381333931"
sleep 1
expect_eq "the card came once" 1 "$(seen "track2 $TRACK2")"
expect_eq "each barcode came once" 2 "$(seen "barcode 4006381333931")"
expect_eq "pos-events printed nothing else" "" \
  "$(grep -v -e '^language' -e '^ready$' -e "^track2 $TRACK2\$" -e '^barcode 4006381333931$' pe.txt)"

echo "=== keys typed on the POS keyboard"
host_step type
sleep 2
kill "$READER"
wait "$READER"
expect_eq "the desktop got the keys typed, and nothing of the cards" \
  "30 1,30 0,48 1,48 0,46 1,46 0" "$(keys_of desktop.txt)"

echo "=== the desktop's Caps Lock light reaches the keyboard"
# The bytes sent to the keyboard since line N of the wire's log.
sent_since() { awk -v n="$1" 'NR > n && $2 == ">" { for (i = 3; i <= NF; ++i) printf "%s ", $i }' "$OUT/wire.log"; }
lines=$(wc -l < "$OUT/wire.log")
check "Caps Lock's light set on the service's keyboard" evtool sendled "$SYSK" 1 1
check "the keyboard is sent its lights: ED 04" wait_for 10 sh -c "$(declare -f sent_since); OUT=$OUT; sent_since $lines | grep -q 'ed 04'"
echo "sent: $(sent_since "$lines")"

stop_pos_events TERM
expect_eq "pos-events ends at SIGTERM with status 0" 0 "$POS_STATUS"
cat pe.txt
systemctl stop qdvd
check "the port is back on atkbd" wait_for 20 back_on_atkbd "$POS_PORT"
service_journal | tail -n 30
kill "$POS_BRIDGE"
verdict
