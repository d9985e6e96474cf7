# A technician's machine without the keyboard service, under udev (the
# Debian root, systemd and systemd-udevd): the package installed, the
# operator added to the group qdvd (the devices' group, which switching the
# port needs when no service holds it), the settings switched to the PS/2
# port, the service left stopped. Then, as the operator, every command on
# the port reaches the keyboard on the first try: right after each switch
# the kernel's new /dev/serio_rawN is root's alone until udev gives it to
# the group, which qdv waits for. (QEMU's keyboard is a plain PS/2
# keyboard: it answers EE, not the POS keyboard's header read.)
#@ root debian
#@ timeout 300
. "$KT/lib/guest.sh"

PORT=serio0
# after_switch: the port went back to atkbd, and udev gave the new input
# device to the group again.
after_switch() {
  wait_for 20 back_on_atkbd "$PORT" || return 1
  udevadm settle -t 30
  [ "$(stat -c %G "$(keyboard_of "$PORT")")" = qdv ]
}

check "the package installs" install_package
check "the group qdv exists" getent group qdv
check "the operator joins the groups qdv and qdvd" usermod -aG qdv,qdvd operator
check "the PS/2 port's driver switch is the devices' group's" test "$(stat -c %G:%a "$PORTS/$PORT/drvctl")" = qdvd:220
systemctl stop qdvd
sed -i -e 's/^backend=virtual/backend=native/' -e 's/^;\[ps2\]/[ps2]/' -e 's/^;port=serio0/port=serio0/' /etc/qdv/qdv.ini
grep -v '^;' /etc/qdv/qdv.ini | grep -v '^$'

echo "=== qdv doctor, as the operator"
as_operator qdv doctor > doctor.txt 2>&1
status=$?
cat doctor.txt
expect_grep "the doctor finds the PS/2 port usable" "^ok .*serio0" doctor.txt

for try in 1 2 3 4 5; do
  echo "=== qdv send EE, as the operator, try $try"
  as_operator qdv send EE > send.txt 2>&1
  status=$?
  cat send.txt
  expect_eq "qdv send EE ($try)" 0 "$status"
  check "the port is back on atkbd, its keyboard the group's ($try)" after_switch
done

echo "=== qdv check, as the operator"
as_operator qdv check > check.txt 2>&1
status=$?
cat check.txt
expect_eq "qdv check reaches a keyboard that is no POS keyboard" 1 "$status"
expect_grep "qdv check says no keyboard answered the header read" "no keyboard answered the header read" check.txt
expect_no_grep "qdv check is not refused the port" "permission denied\|cannot be reached" check.txt
check "the port is back on atkbd after the check" after_switch
verdict
