"""qdv: the POS keyboard for Python programs.

    import qdv
    with qdv.PosKeyboard() as keyboard:          # the language from its header
        keyboard.service.display_open()
        keyboard.display("Welcome")
        while True:
            event = keyboard.wait_event()
            if isinstance(event, qdv.BarcodeEvent):
                keyboard.beep()
            print(event)                          # a card shows masked

Over two libraries, through ctypes: the POS developer's kit libqdvpos.so
(parsed cards, barcode symbologies, one event queue) and the device service
library libqdvfunc.so (display, beeper, reader commands). Where they are
found: see qdv.use_library_folder (the environment variable
QDV_LIBRARY_DIR names a build's bin folder). docs/pos-developers.md is the
guide.
"""

from ._library import loaded_folder, use_library_folder
from .barcodes import Barcode, add_barcode_rule, classify_barcode, clear_barcode_rules
from .cards import Card, Track, parse_card, parse_track1, parse_track2
from .events import (BarcodeEvent, CardEvent, ErrorEvent, Event,
                     FunctionCardEvent, KeylockEvent)
from .exceptions import QdvError, TrackError
from .pos_keyboard import PosKeyboard
from .service_library import LANGUAGES, DeviceService

QUEUE_BOUND = 256

__all__ = [
    "Barcode", "BarcodeEvent", "Card", "CardEvent", "DeviceService",
    "ErrorEvent", "Event", "FunctionCardEvent", "KeylockEvent", "LANGUAGES",
    "PosKeyboard", "QUEUE_BOUND", "QdvError", "Track", "TrackError",
    "add_barcode_rule", "classify_barcode", "clear_barcode_rules",
    "loaded_folder", "parse_card", "parse_track1", "parse_track2",
    "use_library_folder",
]
