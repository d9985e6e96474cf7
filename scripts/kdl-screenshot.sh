#!/bin/sh
# Renews the README's pictures of the window program: docs/kdl.png (the main
# window after a download) and docs/kdl-info.png (the information dialog
# after Refresh), taken on a virtual X display (Xvfb) with the virtual
# keyboard of a temporary state file, so nothing of the user's is touched.
#
#   sh scripts/kdl-screenshot.sh [BIN_FOLDER]     default: build/bin
#
# Needs a built kdl in BIN_FOLDER and the Debian packages xvfb,
# x11-apps (xwd), netpbm (xwdtopnm, pnmtopng) and xdotool, which only this
# script uses (the build does not). Exit status 0 when both pictures were
# written, 1 otherwise.
set -eu

bin=${1:-build/bin}
top=$(cd "$(dirname "$0")/.." && pwd)
for tool in Xvfb xwd xwdtopnm pnmtopng xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "kdl-screenshot.sh: $tool is missing; install the pictures' tools with" >&2
    echo "    apt-get install --no-install-recommends xvfb x11-apps netpbm xdotool" >&2
    exit 1
  fi
done
for program in kdl; do
  if [ ! -x "$bin/$program" ]; then
    echo "kdl-screenshot.sh: no $bin/$program: build first (make build)" >&2
    exit 1
  fi
done
bin=$(cd "$bin" && pwd)

work=$(mktemp -d)
xvfb_pid=""
kdl_pid=""
cleanup() {
  [ -n "$kdl_pid" ] && kill "$kdl_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A keyboard of our own, and a keytable in the folder kdl starts in.
printf '[hardware]\nbackend=virtual\n[vkbd]\nstate=%s/vkbd.state\n' "$work" > "$work/qdv.ini"
export QDV_CONFIG="$work/qdv.ini"
cp "$top/examples/golden/pos_vb22.qdv" "$work/keys.qdv"
printf '[UPLOAD]\nUPLOAD=1\n' > "$work/kdl.ini"

# A free display number, told by the server itself.
Xvfb -displayfd 3 -screen 0 800x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY

# Waits until a window named $1 is shown.
wait_for() {
  xdotool search --sync --onlyvisible --name "$1" >/dev/null
}
# The id of the shown window whose name begins with $1 (Qt gives the
# display name to a hidden window of its own too).
window_id() {
  xdotool search --onlyvisible --name "^$1" | head -n 1
}

# Without a window manager the windows stand where they ask to: the main
# window at 20,48 (Qt's -geometry), the dialog at 426,48 (its own place);
# the clicks below go to the controls' places in them.
cd "$work"
# QDV_TIME_SCALE shortens the dialog's 10 seconds of waiting after Refresh.
HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb QDV_TIME_SCALE=0.2 \
  "$bin/kdl" -geometry +20+48 /AT keys.qdv >"$work/kdl.out" 2>&1 &
kdl_pid=$!
wait_for "KDL Download Utility"
sleep 1

# Download (Button2), then Yes, the question box's default button.
xdotool mousemove 297 108 click 1
wait_for "Download keytable"
sleep 1
xdotool key Return
# The transfer is over once the keyboard's memory (its state file) has
# stayed the same for two seconds.
last=""
still=0
for _ in $(seq 240); do
  now=$(cksum "$work/vkbd.state" 2>/dev/null || true)
  if [ -n "$now" ] && [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
  [ "$still" -ge 4 ] && break
  last=$now
  sleep 0.5
done

# The information dialog: a double click on the picture (Image1), then
# Refresh; the keyboard types its version string into the dialog.
xdotool mousemove 226 92 click --repeat 2 --delay 60 1
wait_for "KDL Info"
sleep 1
xdotool mousemove 719 316 click 1
sleep 4  # the 2 seconds of waiting, then Refresh and Exit come back

main=$(window_id "KDL Download Utility")
info=$(window_id "KDL Info")
mkdir -p "$top/docs"
xwd -silent -id "$main" | xwdtopnm 2>/dev/null | pnmtopng > "$top/docs/kdl.png"
xwd -silent -id "$info" | xwdtopnm 2>/dev/null | pnmtopng > "$top/docs/kdl-info.png"
echo "wrote docs/kdl.png and docs/kdl-info.png"
