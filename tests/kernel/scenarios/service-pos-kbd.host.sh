# The host's side of service-pos-kbd.sh: the served POS keyboard
# (VKBD_PID), driven as a program's virtual keyboard is.
. "$KT/lib/host.sh"
vkbd() { "$BIN/qdv-vkbd" "$@" --pid "$VKBD_PID"; }
on_step display sh -c "\"$BIN/qdv-vkbd\" display --pid $VKBD_PID > $OUT/display.txt 2>&1"
on_step scan-1 vkbd scan 4006381333931
on_step swipe-1 vkbd swipe --track2 ';4711000012345678=29121010000?'
on_step log sh -c "\"$BIN/qdv-vkbd\" log --pid $VKBD_PID > $OUT/vkbd-log.txt 2>&1"
on_step scan-2 vkbd scan 4006381333931
on_step type vkbd type abc
