# The kernel tests' helpers for a scenario in the guest (POSIX sh: busybox's
# in the small guest, bash in the Debian root). A scenario sources it,
#     . "$KT/lib/guest.sh"
# checks what it promises with check/expect_* (each prints "ok: ..." or
# "FAIL: ..." and counts), and ends with `verdict`, which prints the
# scenario's verdict and exits with the number of failed checks (the
# scenario's status: 0 is a pass).
#
# Every wait is bounded and polls its condition; seconds are the guest's.

KT=${KT:-/mnt/share}
OUT=/mnt/out
export PATH="$KT/tools:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"
KT_CHECKS=0
KT_FAILED=0

# --- checks ------------------------------------------------------------

pass() { KT_CHECKS=$((KT_CHECKS + 1)); echo "ok: $1"; }
fail() {
  KT_CHECKS=$((KT_CHECKS + 1))
  KT_FAILED=$((KT_FAILED + 1))
  echo "FAIL: $1"
}

# check LABEL CMD...: CMD exits 0. Its output goes to the log.
check() {
  label=$1
  shift
  "$@"
  status=$?
  if [ "$status" = 0 ]; then pass "$label"; else fail "$label (exit $status: $*)"; fi
}

# expect_eq LABEL WANTED GOT
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1: $3"; else fail "$1: wanted \"$2\", got \"$3\""; fi
}

# expect_grep LABEL PATTERN FILE: a line of FILE matches the basic regex.
expect_grep() {
  if grep -q -- "$2" "$3"; then
    pass "$1"
  else
    fail "$1: no line of $3 matches \"$2\""
    sed 's/^/    | /' "$3" | tail -n 20
  fi
}

# expect_no_grep LABEL PATTERN FILE: no line of FILE matches.
expect_no_grep() {
  if grep -q -- "$2" "$3"; then
    fail "$1: $3 has \"$(grep -m1 -- "$2" "$3")\""
  else
    pass "$1"
  fi
}

# verdict: the scenario's last word; exits with the failed checks' count.
verdict() {
  if [ "$KT_CHECKS" = 0 ]; then
    echo "verdict: FAIL (the scenario checked nothing)"
    exit 1
  fi
  if [ "$KT_FAILED" = 0 ]; then
    echo "verdict: pass ($KT_CHECKS checks)"
  else
    echo "verdict: FAIL ($KT_FAILED of $KT_CHECKS checks failed)"
  fi
  exit "$KT_FAILED"
}

# --- waits -------------------------------------------------------------

now() { cut -d' ' -f1 /proc/uptime; }
# seconds_since T0: the guest's seconds since T0 (from `now`), two decimals.
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# wait_for SECONDS CMD...: polls CMD every 0.1 s until it exits 0; status 1
# when SECONDS passed first.
wait_for() {
  _limit=$(($1 * 10))
  shift
  _tries=0
  while ! "$@" > /dev/null 2>&1; do
    _tries=$((_tries + 1))
    [ "$_tries" -ge "$_limit" ] && return 1
    sleep 0.1
  done
  return 0
}

# host_step NAME: asks the scenario's host side (NAME.host.sh) to do its
# step NAME and waits until it says it is done (60 s at most).
host_step() {
  touch "$OUT/step.$1"
  if wait_for 60 test -e "$OUT/step.$1.done"; then return 0; fi
  fail "the host did not do its step $1"
  return 1
}

# read_events FILE DEV SECONDS [N]: evtool reads DEV's events into FILE in
# the background (for SECONDS, or until N key events) from the moment this
# returns; READER is its pid.
read_events() {
  _file=$1
  shift
  evtool read "$@" > "$_file" &
  READER=$!
  wait_for 10 grep -q '^reading' "$_file"
}

# --- the PS/2 port -----------------------------------------------------

PORTS=/sys/bus/serio/devices
# driver_of PORT: the driver bound to serioN now, "none" when none is.
driver_of() {
  _d=$(readlink "$PORTS/$1/driver" 2>/dev/null) || { echo none; return; }
  echo "${_d##*/}"
}
# keyboard_of PORT: the event device atkbd made for serioN ("" when none).
keyboard_of() {
  for _e in "$PORTS/$1"/input/input*/event*; do
    [ -e "$_e" ] && echo "/dev/input/${_e##*/}" && return 0
  done
  return 1
}
is_driven_by() { [ "$(driver_of "$1")" = "$2" ]; }
# back_on_atkbd PORT: the port's driver is atkbd again and its keyboard has
# an event device.
back_on_atkbd() { is_driven_by "$1" atkbd && keyboard_of "$1" > /dev/null; }

# pos_port TYPE (com1 pos-kbd): a serio port of TYPE (6 translated, 1 not)
# made through userio and relayed to ttyS0, behind which the host's virtual
# POS keyboard answers. Sets POS_PORT (serioN) and POS_BRIDGE (the relay's
# pid); status 1 when no port was bound within 20 s.
pos_port() {
  # The small guest has it among its modules, the Debian root in the share.
  modprobe userio 2> /dev/null || insmod "$KT/data/userio.ko" || return 1
  wait_for 5 test -e /dev/userio || return 1
  _before=" $(ls "$PORTS" | tr '\n' ' ') "
  serbridge /dev/ttyS0 "$1" > /dev/null 2>> /tmp/serbridge.log &
  POS_BRIDGE=$!
  POS_PORT=
  _t0=$(now)
  _tries=0
  while [ "$_tries" -lt 200 ]; do
    for _p in $(ls "$PORTS"); do
      case $_before in *" $_p "*) ;; *) POS_PORT=$_p ;; esac
    done
    [ -n "$POS_PORT" ] && ! is_driven_by "$POS_PORT" none && keyboard_of "$POS_PORT" > /dev/null && break
    _tries=$((_tries + 1))
    sleep 0.1
  done
  POS_PORT_SECONDS=$(seconds_since "$_t0")
  [ -n "$POS_PORT" ] && keyboard_of "$POS_PORT" > /dev/null
}

# --- the tool set ------------------------------------------------------

# install_package (Debian root): the package as a till gets it, and
# pos-events, the example POS program, beside its libraries; then udev has
# applied what the package's postinst asked of it.
install_package() {
  echo "--- dpkg -i $(basename "$KT"/data/qdv_*.deb)"
  dpkg -i "$KT"/data/qdv_*.deb
  _status=$?
  install -m 0755 "$KT/data/pos-events" /usr/lib/qdv/pos-events
  ln -sf /usr/lib/qdv/pos-events /usr/bin/pos-events
  udevadm settle -t 60
  return $_status
}

# as_operator CMD... (Debian root): CMD as the till's operator (uid 1000),
# with the groups /etc/group gives it, as its login would have them. The
# same as a prefix of words, for POS_AS (below): it execs, the pid stays.
AS_OPERATOR="setpriv --reuid=operator --regid=users --init-groups --"
as_operator() { $AS_OPERATOR "$@"; }

# native_config FILE [LINE...]: a qdv.ini of the native back end with the
# lines given (e.g. "[ps2]" "port=serio0"), for QDV_CONFIG.
native_config() {
  _file=$1
  shift
  printf '[hardware]\nbackend=native\n' > "$_file"
  for _line in "$@"; do printf '%s\n' "$_line" >> "$_file"; done
}

# start_pos_events OUTFILE [ARGS...]: pos-events in the background with its
# signals at their defaults (a shell's background job would ignore SIGINT),
# its output in OUTFILE, run through the words of POS_AS (POS_AS=$AS_OPERATOR:
# as the operator; none: as this shell's user); POS_PID; status 1 unless it
# said "ready" within 30 s.
start_pos_events() {
  _file=$1
  shift
  ${POS_AS:-} sigdfl pos-events "$@" > "$_file" 2>&1 &
  POS_PID=$!
  wait_for 30 grep -q '^ready$' "$_file"
}

# has_ended PID: the process is gone or a zombie waiting for its parent.
has_ended() {
  [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" = Z ]
}

# stop_pos_events SIGNAL: sends SIGNAL and waits for the end, 20 s at most
# (then SIGKILL); POS_STATUS is its exit status (137 after the SIGKILL).
stop_pos_events() {
  kill "-$1" "$POS_PID"
  wait_for 20 has_ended "$POS_PID" || kill -KILL "$POS_PID"
  wait "$POS_PID"
  POS_STATUS=$?
}
