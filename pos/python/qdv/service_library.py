"""The device service library (libqdvfunc.so, common/qdvfunc.h) with its
functions typed, and texts as str.

``DeviceService().lib`` is the library itself, every export with its C
result and argument types, so ``lib.qdv_beep()`` is 0 when the keyboard
took the beep and ``lib.qdv_get_barcode()`` the buffer's whole address.
The methods below take and give str (the keyboard's code page, 850, is
handled here) and raise QdvError when the library reports a failure.

With a PosKeyboard open, the kit holds the library's six data callbacks:
take the data from the kit's events, not from the buffers here.
"""

import ctypes

from . import _library
from .exceptions import QdvError

LANGUAGES = ("US", "GR", "FR", "UK", "SG", "SF", "IT", "SP")
_BUFFERS = {"track1": "qdv_msr_get_track1", "track2": "qdv_msr_get_track2",
            "track3": "qdv_msr_get_track3", "barcode": "qdv_get_barcode",
            "keylock": "qdv_get_keylock", "function_card": "qdv_get_functioncard"}


def language_number(language):
    """0-7 for a number or a code ("US" ... "SP")."""
    if isinstance(language, str):
        try:
            return LANGUAGES.index(language.upper())
        except ValueError:
            raise ValueError("no keyboard language %r (known: %s)"
                             % (language, ", ".join(LANGUAGES))) from None
    if not 0 <= language < len(LANGUAGES):
        raise ValueError("no keyboard language %r (0-7)" % (language,))
    return language


def encoded(value, what="text"):
    """`value` in the keyboard's code page, 850."""
    try:
        return value.encode("cp850")
    except UnicodeEncodeError as error:
        raise ValueError("%s: %r is not in the keyboard's code page 850"
                         % (what, value[error.start])) from None


class DeviceService:
    def __init__(self, library_folder=None):
        _, self.lib = _library.load(library_folder)

    def _command(self, name, *arguments):
        result = getattr(self.lib, name)(*arguments)
        if result != 0:
            raise QdvError(name, result)

    # ---- the customer display, the beeper, the readers

    def beep(self):
        self._command("qdv_beep")

    def display_open(self):
        self._command("qdv_display_open")

    def display_close(self):
        self._command("qdv_display_close")

    def display(self, text, row=1, column=1):
        """`text` into screen row `row` from `column` (1-based); the
        library sends it from its timer, within the program's loop."""
        self._command("qdv_display", encoded(text), row, column)

    def display_word(self, word, value=0):
        """A command word of the display ("CLEAR", "DISPLAYOFF", ...)."""
        self._command("qdv_display", encoded(word), 0, value)

    def display_data(self, text):
        self._command("qdv_display_data", encoded(text))

    def barcode_config(self, text):
        self._command("qdv_barcode_config", encoded(text))

    def barcode_data(self, text):
        self._command("qdv_barcode_data", encoded(text))

    def reader_command(self, name):
        """One reader command by its export's name without "qdv_", e.g.
        "bar_autoinput_off", "msr_read_data", "kvk_mode1"."""
        self._command("qdv_" + name)

    # ---- the language and the buffers

    @property
    def language(self):
        """The language the library reads the keyboard's typing in ("US")."""
        return LANGUAGES[self.lib.qdv_get_language()]

    @language.setter
    def language(self, language):
        self._command("qdv_set_language", language_number(language))

    def buffer(self, kind):
        """A data buffer's text: "track1", "track2", "track3", "barcode",
        "keylock" or "function_card"."""
        address = getattr(self.lib, _BUFFERS[kind])()
        return ctypes.string_at(address).decode("cp850") if address else ""
