#!/usr/bin/env python3
"""A till on the POS keyboard, in Python: it greets on the customer display,
beeps for every barcode, shows a swiped card (masked) and the key lock's
position, one line each on stdout, from a selectors loop.

    QDV_LIBRARY_DIR=build/bin PYTHONPATH=pos/python python3 examples/pos_python/till.py

(With the Debian package python3-qdv installed, just: python3 till.py.)
SIGTERM or Ctrl-C end it.
"""
import selectors
import signal
import sys

import qdv


def show(keyboard, event):
    if isinstance(event, qdv.BarcodeEvent):
        keyboard.beep()
        keyboard.display("Item %-19s" % event.text, row=2)
        print("barcode", event.text, event.symbology, event.barcode.check_digit)
    elif isinstance(event, qdv.CardEvent):
        print(event.card)  # "card 411111******1111 DOE/JOHN expires 12/29 ..."
    elif isinstance(event, qdv.KeylockEvent):
        print("key lock", event.position)
    else:
        print(event)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with qdv.PosKeyboard() as keyboard:  # its language from its header
        keyboard.service.display_open()
        keyboard.display("Welcome")
        keyboard.display("Please swipe your card", row=2)
        keyboard.on_event = lambda event: show(keyboard, event)
        loop = selectors.DefaultSelector()
        loop.register(keyboard, selectors.EVENT_READ)
        print("ready", keyboard.language)
        try:
            while True:
                loop.select()
                keyboard.dispatch()
        except (KeyboardInterrupt, SystemExit):
            keyboard.service.display_close()
    print("bye")


if __name__ == "__main__":
    main()
