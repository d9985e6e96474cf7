"""The POS keyboard through the kit (libqdvpos.so, common/qdvpos.h): its
reader data as events, the key lock's position, and the device service
library beside it for the display and the beeper.

Threads: like the libraries, a PosKeyboard lives on the thread that opened
it, inside that thread's loop: poll ``fileno()`` (selectors, asyncio's
add_reader, GLib, Qt) and call ``dispatch()`` when it is readable.
"""

import ctypes
import select
import time

from . import _library, _structs
from .barcodes import add_barcode_rule
from .events import event_from_record
from .exceptions import QdvError
from .service_library import LANGUAGES, DeviceService, encoded, language_number


class PosKeyboard:
    """``PosKeyboard(interface="AT", language=None, library_folder=None)``:
    `language` None reads it from the keyboard's header over `interface`,
    else a code ("US") or number 0-7. Use it as a context manager, or call
    open() and close().

    Events are taken with next_event() / events(), or handed to the
    callable ``on_event`` from within dispatch()."""

    def __init__(self, interface="AT", language=None, library_folder=None):
        self._kit, _ = _library.load(library_folder)
        self.service = DeviceService()
        self.interface = interface
        self._language = None if language is None else language_number(language)
        self.on_event = None
        self._open = False

    # ---- lifecycle

    def open(self):
        language = _structs.LANGUAGE_FROM_HEADER if self._language is None else self._language
        self._check("qdvpos_open", self._kit.qdvpos_open(encoded(self.interface), language))
        self._open = True
        return self

    def close(self):
        if self._open:
            self._open = False
            self._check("qdvpos_close", self._kit.qdvpos_close())

    def __enter__(self):
        return self.open()

    def __exit__(self, *exception):
        self.close()

    def _check(self, name, result):
        if result < 0:
            raise QdvError(name, result, self._kit.qdvpos_error_text().decode("cp850"))
        return result

    # ---- the loop

    def fileno(self):
        """The descriptor to wait on for reading."""
        return self._check("qdvpos_event_fd", self._kit.qdvpos_event_fd())

    def dispatch(self):
        """Runs what is due (the keyboard hook, timers: the data is queued)
        and hands every deliverable event to on_event, if set; their
        number."""
        self._check("qdvpos_dispatch", self._kit.qdvpos_dispatch())
        handed = 0
        while self.on_event is not None:
            event = self.next_event()
            if event is None:
                break
            self.on_event(event)
            handed += 1
        return handed

    def next_event(self):
        """The oldest deliverable event, or None."""
        record = _structs.Event()
        try:
            result = self._check("qdvpos_next_event",
                                 self._kit.qdvpos_next_event(ctypes.byref(record)))
            if result == _structs.NO_EVENT:
                return None
            return event_from_record(self._kit, record)
        finally:
            self._kit.qdvpos_clear_event(ctypes.byref(record))

    def events(self):
        """Every event deliverable now, oldest first (no waiting)."""
        while True:
            event = self.next_event()
            if event is None:
                return
            yield event

    def wait_event(self, timeout=None):
        """Dispatches until an event can be taken, at most `timeout`
        seconds (None: for ever); the event, or None."""
        end = None if timeout is None else time.monotonic() + timeout
        while True:
            self._check("qdvpos_dispatch", self._kit.qdvpos_dispatch())
            event = self.next_event()
            if event is not None:
                return event
            left = None if end is None else end - time.monotonic()
            if left is not None and left <= 0:
                return None
            select.select([self.fileno()], [], [], left)

    @property
    def pending(self):
        """Events waiting in the queue, deliverable or not."""
        return self._check("qdvpos_event_count", self._kit.qdvpos_event_count())

    # ---- delivery options (UnifiedPOS's FreezeEvents, DataEventEnabled,
    # AutoDisable) and the card's tracks

    def _option(self, option):
        return self._check("qdvpos_get_option", self._kit.qdvpos_get_option(option))

    def _set_option(self, option, value):
        self._check("qdvpos_set_option", self._kit.qdvpos_set_option(option, int(value)))

    freeze_events = property(
        lambda self: bool(self._option(_structs.OPTION_FREEZE_EVENTS)),
        lambda self, v: self._set_option(_structs.OPTION_FREEZE_EVENTS, v),
        doc="True: nothing is delivered; events queue up to the bound (256).")
    data_event_enabled = property(
        lambda self: bool(self._option(_structs.OPTION_DATA_EVENT_ENABLED)),
        lambda self, v: self._set_option(_structs.OPTION_DATA_EVENT_ENABLED, v),
        doc="False: cards, barcodes and function cards wait in the queue.")
    auto_disable = property(
        lambda self: bool(self._option(_structs.OPTION_AUTO_DISABLE)),
        lambda self, v: self._set_option(_structs.OPTION_AUTO_DISABLE, v),
        doc="True: data_event_enabled drops to False after each data event.")
    card_tracks = property(
        lambda self: self._option(_structs.OPTION_CARD_TRACKS),
        lambda self, v: self._set_option(_structs.OPTION_CARD_TRACKS, v),
        doc="The tracks a swipe brings (bit t-1 for track t); 0: not known.")
    card_gap_ms = property(
        lambda self: self._option(_structs.OPTION_CARD_GAP_MS),
        lambda self, v: self._set_option(_structs.OPTION_CARD_GAP_MS, v),
        doc="How long a card waits after a track for another one.")

    # ---- what the kit keeps

    @property
    def keylock_position(self):
        """The key lock's position (0-255), None before it said one."""
        position = self._kit.qdvpos_keylock_position()
        if position == -1:
            return None
        return self._check("qdvpos_keylock_position", position)

    @property
    def language(self):
        """The keyboard's language ("US" ... "SP")."""
        return LANGUAGES[self._check("qdvpos_language", self._kit.qdvpos_language())]

    add_barcode_rule = staticmethod(add_barcode_rule)

    # ---- the device service library's commands, for short

    def beep(self):
        self.service.beep()

    def display(self, text, row=1, column=1):
        self.service.display(text, row, column)
