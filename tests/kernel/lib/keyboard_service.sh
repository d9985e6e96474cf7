# The keyboard service's helpers for a scenario in the Debian root (bash),
# sourced after guest.sh: the package's qdvd.service under systemd, set to
# a port, and what the service shows of itself (its process, its port, the
# system keyboard it made through uinput, its socket).

QDVD_SOCKET=/run/qdv/qdvd.sock
SYSTEM_KEYBOARD="QDV POS keyboard"

# serve_port PORT [LINE...]: /etc/qdv/qdv.ini names PORT (and LINEs, such
# as scancodes=2) for the native back end, and the service is restarted,
# as a till's administrator sets it up.
serve_port() {
  _port=$1
  shift
  sed -i -e 's/^backend=virtual/backend=native/' /etc/qdv/qdv.ini
  printf '[ps2]\nport=%s\n' "$_port" >> /etc/qdv/qdv.ini
  for _line in "$@"; do printf '%s\n' "$_line" >> /etc/qdv/qdv.ini; done
  systemctl restart qdvd
}

service_pid() { systemctl show -p MainPID --value qdvd; }
service_active() { [ "$(systemctl is-active qdvd)" = active ]; }
# The user the service's process runs as.
service_user() { ps -o user= -p "$(service_pid)" | tr -d ' '; }
# The raw device the service's process has open ("" when none).
service_raw_device() {
  for _fd in /proc/"$(service_pid)"/fd/*; do
    case $(readlink "$_fd") in /dev/serio_raw*) readlink "$_fd"; return 0 ;; esac
  done
  return 1
}
# service_holds PORT: the service runs, PORT is on serio_raw and the
# service has its raw device open, and its system keyboard is there.
service_holds() {
  service_active && is_driven_by "$1" serio_raw && service_raw_device > /dev/null &&
    evtool find "$SYSTEM_KEYBOARD" > /dev/null
}
# The service's system keyboard's event device.
system_keyboard() { evtool find "$SYSTEM_KEYBOARD"; }

# expect_serving PORT: what a till shows once the service took PORT.
expect_serving() {
  check "the service holds $1 (on serio_raw, its raw device open, its system keyboard made)" \
    wait_for 30 service_holds "$1"
  expect_eq "the service runs as" qdvd "$(service_user)"
  expect_eq "its socket" "socket qdvd:qdv 660" "$(stat -c '%F %U:%G %a' "$QDVD_SOCKET")"
}

# The service's journal since it last started.
service_journal() { journalctl -u qdvd -b --no-pager -o cat; }

# keys_of FILE: the key events (type 1) of an evtool read, "code value,...".
keys_of() { awk '$2 == 1 { printf "%s%s %s", sep, $3, $4; sep = "," }' "$1"; }
