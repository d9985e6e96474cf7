"""The kit's events as objects: each has its arrival number `sequence`
(from 1 at open; a lost event uses its number up too)."""

import ctypes

from . import _structs
from ._structs import text
from .barcodes import Barcode
from .cards import card_from_record

ERROR_NAMES = {_structs.ERROR_FRAME_CUT: "frame cut",
               _structs.ERROR_FRAME_UNREADABLE: "frame unreadable",
               _structs.ERROR_EVENTS_LOST: "events lost",
               _structs.ERROR_LANGUAGE: "language"}


class Event:
    __slots__ = ("sequence", "_text")

    def __init__(self, record, shown):
        self.sequence = record.sequence
        self._text = shown

    def __str__(self):
        return self._text

    def __repr__(self):
        return "<qdv.%s %d: %s>" % (type(self).__name__, self.sequence, self._text)


class CardEvent(Event):
    """A swipe: `card` (a qdv.Card)."""
    __slots__ = ("card",)

    def __init__(self, kit, record, shown):
        super().__init__(record, shown)
        self.card = card_from_record(kit, record.data.card)


class BarcodeEvent(Event):
    """A scan: `barcode` (a qdv.Barcode); `text` and `symbology` for short."""
    __slots__ = ("barcode",)

    def __init__(self, kit, record, shown):
        super().__init__(record, shown)
        self.barcode = Barcode(record.data.barcode)

    @property
    def text(self):
        return self.barcode.text

    @property
    def symbology(self):
        return self.barcode.symbology


class KeylockEvent(Event):
    """The key lock turned: `position` (0-255)."""
    __slots__ = ("position",)

    def __init__(self, kit, record, shown):
        super().__init__(record, shown)
        self.position = record.data.keylock.position


class FunctionCardEvent(Event):
    """A function card: its `text`."""
    __slots__ = ("text",)

    def __init__(self, kit, record, shown):
        super().__init__(record, shown)
        self.text = text(record.data.function_card.text)


class ErrorEvent(Event):
    """Something went wrong on the way: `code` (a QDVPOS_ERROR_* number),
    `name` ("frame cut", "frame unreadable", "events lost", "language"),
    `message`, `lost` (how many events, for "events lost") and `data_type`
    (the frame's data type 1-6, or 0)."""
    __slots__ = ("code", "name", "message", "lost", "data_type")

    def __init__(self, kit, record, shown):
        super().__init__(record, shown)
        error = record.data.error
        self.code = error.code
        self.name = ERROR_NAMES.get(error.code, "error")
        self.message = text(error.message)
        self.lost = error.lost
        self.data_type = error.data_type


_KINDS = {_structs.EVENT_CARD: CardEvent,
          _structs.EVENT_BARCODE: BarcodeEvent,
          _structs.EVENT_KEYLOCK: KeylockEvent,
          _structs.EVENT_FUNCTION_CARD: FunctionCardEvent,
          _structs.EVENT_ERROR: ErrorEvent}


def event_from_record(kit, record):
    """The event object of a QdvposEvent record."""
    line = ctypes.create_string_buffer(512)
    kit.qdvpos_event_text(ctypes.byref(record), line, len(line))
    return _KINDS[record.kind](kit, record, line.value.decode("cp850"))
