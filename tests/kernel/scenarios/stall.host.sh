# The host's side of stall.sh: the cashier's Alt, held and released.
. "$KT/lib/host.sh"
on_step alt-down type_keys alt:down
on_step alt-up type_keys alt:up
