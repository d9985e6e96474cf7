# The kernel tests' helpers for a scenario's host side (NAME.host.sh, run
# by boot.sh beside the guest, in bash). It does what the guest cannot do
# for itself, step by step as the guest asks (guest.sh's host_step):
#     . "$KT/lib/host.sh"
#     on_step keys type_keys a b shift:down 1 shift:up ret
# boot.sh sets KT (tests/kernel), OUT (the scenario's results, which the
# guest sees as /mnt/out), QMP (QEMU's monitor socket) and BIN (the
# release build's programs).

# on_step STEP CMD...: waits until the guest asks for STEP (10 minutes at
# most, then gives up), runs CMD and tells the guest it is done.
on_step() {
  local step=$1 tries=0
  shift
  while [ ! -e "$OUT/step.$step" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 6000 ]; then
      echo "host: the guest never asked for step $step"
      return 1
    fi
    sleep 0.1
  done
  echo "host: step $step: $*"
  "$@"
  touch "$OUT/step.$step.done"
}

# type_keys TOKEN...: keys typed on the guest's PS/2 keyboard through QMP
# (tools/qmp.py: NAME, NAME:down, NAME:up, sleep:S).
type_keys() { python3 "$KT/tools/qmp.py" "$QMP" keys "$@"; }
