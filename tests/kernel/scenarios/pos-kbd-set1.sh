# The virtual POS keyboard typing in scancode set 1 behind a real serio
# port (userio, relayed over COM1 to qdv-vkbd serve --pty --attachment ps2
# on the host): atkbd names it as the keyboard it is, and qdv check, info,
# download, upload on the port work through serio_raw, the port back on
# atkbd after each (lib/pos_kbd.sh).
#@ com1 pos-kbd
#@ scancodes 1
#@ timeout 300
. "$KT/lib/guest.sh"
. "$KT/lib/pos_kbd.sh"
pos_kbd_steps 1
