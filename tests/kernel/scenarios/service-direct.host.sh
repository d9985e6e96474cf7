# The host's side of service-direct.sh: keys typed on the guest's PS/2
# keyboard, which sends set 2 on the untranslated port.
. "$KT/lib/host.sh"
on_step keys type_keys a backspace right shift:down 1 shift:up x:down sleep:0.3 x:down sleep:0.1 x:up
