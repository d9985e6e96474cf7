# The steps of the pos-kbd scenarios (com1 pos-kbd): the virtual POS
# keyboard behind a real serio port, driven by the kernel's atkbd and
# serio_raw. Sourced after guest.sh; pos_kbd_steps SET runs them for a
# keyboard typing in scancode set SET (1: a port of type 6, as behind a
# translating controller; 2: type 1, untranslated).

# A command on the port: its exit status, its time, and the port back on
# atkbd with its keyboard afterwards.
port_step() {
  label=$1
  shift
  echo "=== $label: $*"
  t0=$(now)
  "$@" > "$label.txt" 2>&1
  status=$?
  cat "$label.txt"
  expect_eq "qdv $label, in $(seconds_since "$t0") s" 0 "$status"
  check "the port is back on atkbd after $label" wait_for 20 back_on_atkbd "$POS_PORT"
}

pos_kbd_steps() {
  set=$1
  case $set in
    1) type=6 name="AT Translated Set 2 keyboard" id=ab41 ;;
    *) type=1 name="AT Raw Set 2 keyboard" id=ab83 ;;
  esac
  mkdir -p /tmp/pos && cd /tmp/pos || exit 1
  echo "=== a serio port of type $type, the POS keyboard behind it typing in set $set"
  check "the port is made and bound" pos_port "$type"
  echo "port $POS_PORT bound in $POS_PORT_SECONDS s"
  [ -n "$POS_PORT" ] || verdict
  expect_eq "its driver" atkbd "$(driver_of "$POS_PORT")"
  input=$(ls -d "$PORTS/$POS_PORT"/input/input* | head -n 1)
  expect_eq "atkbd's name of the keyboard" "$name" "$(cat "$input/name")"
  # An identity read, not guessed after a silent GETID (that is abba).
  expect_eq "the keyboard's identity as atkbd read it" "$id" "$(cat "$input/id/version")"
  dmesg | grep -i "$POS_PORT" | sed 's/^/dmesg: /'

  scancodes=
  [ "$set" = 2 ] && scancodes=scancodes=2
  native_config /tmp/qdv.ini "[ps2]" "port=$POS_PORT" "$scancodes"
  export QDV_CONFIG=/tmp/qdv.ini QDV_TIME_SCALE=1
  port_step check qdv check
  port_step info qdv info
  expect_grep "info: the keyboard's version string" "^Version String: QDV VKBD" info.txt
  port_step download qdv download "$KT/data/lang_us.qdv"
  port_step upload qdv upload /tmp/pos/back.qdv
  check "the keytable read back equals the one sent" cmp /tmp/pos/back.qdv "$KT/data/lang_us.qdv"
  port_step info-after qdv info
  check "qdv info after the download says what it says of lang_us in a virtual keyboard" \
    cmp info-after.txt "$KT/data/lang_us.info"
  kill "$POS_BRIDGE"
  verdict
}
