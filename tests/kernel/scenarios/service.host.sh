# The host's side of service.sh: keys typed on the guest's PS/2 keyboard.
. "$KT/lib/host.sh"
on_step keys type_keys a b c shift:down 1 shift:up ret \
  x:down sleep:0.3 x:down sleep:0.1 x:down sleep:0.1 x:up
on_step typed-while-stopped type_keys a b
