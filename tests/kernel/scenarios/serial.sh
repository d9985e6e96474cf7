# A serial POS keyboard on COM1: the guest's ttyS0, QEMU's 16550 UART, on
# the host a pseudo-terminal served by the virtual keyboard (qdv-vkbd serve
# --pty). A download with the line's parameters searched, an upload read
# back equal, and the same at a rate given; the PS/2 port is never touched.
#@ com1 vkbd
#@ timeout 300
. "$KT/lib/guest.sh"

native_config /tmp/qdv.ini
export QDV_CONFIG=/tmp/qdv.ini QDV_TIME_SCALE=1
mkdir -p /tmp/serial && cd /tmp/serial || exit 1
keyboard_before=$(keyboard_of serio0)

# serial_step LABEL CMD...: the command's exit status and time.
serial_step() {
  label=$1
  shift
  echo "=== $label: $*"
  t0=$(now)
  "$@"
  status=$?
  expect_eq "$label, in $(seconds_since "$t0") s" 0 "$status"
}

serial_step "download pos_vb22, the line searched" \
  qdv download "$KT/data/pos_vb22.qdv" --interface COM1
echo "the line after the search: $(stty -F /dev/ttyS0 speed) baud"
serial_step "upload" qdv upload back.qdv --interface COM1
check "pos_vb22 read back equals the one sent" cmp back.qdv "$KT/data/pos_vb22.qdv"
serial_step "download lang_us at 38400 baud" \
  qdv download "$KT/data/lang_us.qdv" --interface COM1:38400,N,8
serial_step "upload at 38400 baud" qdv upload back-38400.qdv --interface COM1:38400,N,8
check "lang_us read back equals the one sent" cmp back-38400.qdv "$KT/data/lang_us.qdv"
expect_eq "the PS/2 port's driver throughout" atkbd "$(driver_of serio0)"
expect_eq "the PS/2 keyboard's input device throughout" "$keyboard_before" "$(keyboard_of serio0)"
awk '$1 == "0:" { print "ttyS0 counts:", $0 }' /proc/tty/driver/serial
verdict
