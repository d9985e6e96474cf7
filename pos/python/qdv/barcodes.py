"""Barcodes with their symbology: EAN-13, EAN-8, UPC-A and UPC-E by length
and check digit, others "unknown" unless a barcode rule (a prefix or suffix
the keytable or the scanner puts around the code) names them."""

import ctypes

from . import _library, _structs
from ._structs import text
from .exceptions import QdvError

# The symbologies a rule may name by number; any other name is a "named"
# one of the program's own.
SYMBOLOGIES = {"unknown": _structs.SYMBOLOGY_UNKNOWN,
               "EAN-13": _structs.SYMBOLOGY_EAN13,
               "EAN-8": _structs.SYMBOLOGY_EAN8,
               "UPC-A": _structs.SYMBOLOGY_UPCA,
               "UPC-E": _structs.SYMBOLOGY_UPCE}


class Barcode:
    """`text` (a rule's prefix and suffix taken off), `raw` (as typed),
    `symbology` ("EAN-13", "EAN-8", "UPC-A", "UPC-E", "unknown" or a rule's
    name) and `check_digit` ("ok", "wrong", "invalid" or "none")."""

    __slots__ = ("text", "raw", "symbology", "check_digit")

    def __init__(self, record):
        self.text = text(record.text)
        self.raw = text(record.raw)
        self.symbology = text(record.symbology_name)
        index = record.check_digit
        names = _structs.CHECK_DIGIT_NAMES
        self.check_digit = names[index] if 0 <= index < len(names) else "none"

    def __str__(self):
        return self.text

    def __repr__(self):
        return "<qdv.Barcode %s %s, check digit %s>" % (
            self.text, self.symbology, self.check_digit)


def _bytes(value, name):
    try:
        return value.encode("cp850")
    except UnicodeEncodeError as error:
        raise ValueError("%s: %r is not in the keyboard's code page 850"
                         % (name, value[error.start])) from None


def classify_barcode(value):
    """The Barcode of a scanned text, under the barcode rules."""
    kit, _ = _library.load()
    record = _structs.Barcode()
    result = kit.qdvpos_classify_barcode(_bytes(value, "barcode"), ctypes.byref(record))
    if result < 0:
        raise QdvError("qdvpos_classify_barcode", result,
                       kit.qdvpos_error_text().decode("cp850"))
    return Barcode(record)


def add_barcode_rule(prefix="", suffix="", symbology="unknown"):
    """A code that begins with `prefix` and ends with `suffix` has them
    taken off and is of `symbology`: one of SYMBOLOGIES (its check digit
    verified; "unknown" means recognise the rest by its length) or a name
    of the program's own ("Code 128"). The longest prefix and suffix win;
    the rules stay for the process."""
    kit, _ = _library.load()
    number = SYMBOLOGIES.get(symbology, _structs.SYMBOLOGY_NAMED)
    name = symbology if number == _structs.SYMBOLOGY_NAMED else ""
    result = kit.qdvpos_add_barcode_rule(_bytes(prefix, "prefix"), _bytes(suffix, "suffix"),
                                         number, _bytes(name, "symbology"))
    if result != _structs.OK:
        raise QdvError("qdvpos_add_barcode_rule", result,
                       kit.qdvpos_error_text().decode("cp850"))


def clear_barcode_rules():
    kit, _ = _library.load()
    kit.qdvpos_clear_barcode_rules()
