"""The records of common/qdvpos.h, as ctypes sees them. Their layout is
checked against the library's own (qdvpos_event_size) when it is loaded."""

import ctypes
from ctypes import c_char, c_int32, c_uint32

TEXT_SIZE = 512
ACCOUNT_NUMBER_SIZE = 20
NAME_PART_SIZE = 27
DISCRETIONARY_SIZE = 80
REASON_SIZE = 160
SYMBOLOGY_NAME_SIZE = 32

QUEUE_BOUND = 256
MAX_BARCODE_RULES = 16
LANGUAGE_FROM_HEADER = -1

# Results.
OK = 0
NO_EVENT = 1

# Event kinds.
EVENT_CARD = 1
EVENT_BARCODE = 2
EVENT_KEYLOCK = 3
EVENT_FUNCTION_CARD = 4
EVENT_ERROR = 5

# Error events.
ERROR_FRAME_CUT = 1
ERROR_FRAME_UNREADABLE = 2
ERROR_EVENTS_LOST = 3
ERROR_LANGUAGE = 4

# Card and track status.
CARD_OK = 0
TRACK_OK = 0
TRACK_NOT_READ = 1

# Symbologies and check digits, by number.
SYMBOLOGY_UNKNOWN = 0
SYMBOLOGY_EAN13 = 1
SYMBOLOGY_EAN8 = 2
SYMBOLOGY_UPCA = 3
SYMBOLOGY_UPCE = 4
SYMBOLOGY_NAMED = 5
CHECK_DIGIT_NAMES = ("none", "ok", "wrong", "invalid")

# Options.
OPTION_FREEZE_EVENTS = 1
OPTION_DATA_EVENT_ENABLED = 2
OPTION_AUTO_DISABLE = 3
OPTION_CARD_TRACKS = 4
OPTION_CARD_GAP_MS = 5


class Track(ctypes.Structure):
    _fields_ = [
        ("status", c_int32),
        ("reason", c_char * REASON_SIZE),
        ("account_number", c_char * ACCOUNT_NUMBER_SIZE),
        ("masked_account_number", c_char * ACCOUNT_NUMBER_SIZE),
        ("expiry", c_char * 5),
        ("service_code", c_char * 4),
        ("discretionary", c_char * DISCRETIONARY_SIZE),
        ("surname", c_char * NAME_PART_SIZE),
        ("first_name", c_char * NAME_PART_SIZE),
        ("middle_name", c_char * NAME_PART_SIZE),
        ("title", c_char * NAME_PART_SIZE),
    ]


class Card(ctypes.Structure):
    _fields_ = [
        ("status", c_int32),
        ("tracks", c_uint32),
        ("reason", c_char * REASON_SIZE),
        ("account_number", c_char * ACCOUNT_NUMBER_SIZE),
        ("masked_account_number", c_char * ACCOUNT_NUMBER_SIZE),
        ("expiry", c_char * 5),
        ("service_code", c_char * 4),
        ("track1", Track),
        ("track2", Track),
        ("track3", c_char * TEXT_SIZE),
    ]


class Barcode(ctypes.Structure):
    _fields_ = [
        ("symbology", c_int32),
        ("check_digit", c_int32),
        ("symbology_name", c_char * SYMBOLOGY_NAME_SIZE),
        ("text", c_char * TEXT_SIZE),
        ("raw", c_char * TEXT_SIZE),
    ]


class Keylock(ctypes.Structure):
    _fields_ = [("position", c_int32), ("text", c_char * TEXT_SIZE)]


class FunctionCard(ctypes.Structure):
    _fields_ = [("text", c_char * TEXT_SIZE)]


class Error(ctypes.Structure):
    _fields_ = [
        ("code", c_int32),
        ("lost", c_uint32),
        ("data_type", c_uint32),
        ("message", c_char * REASON_SIZE),
    ]


class EventData(ctypes.Union):
    _fields_ = [
        ("card", Card),
        ("barcode", Barcode),
        ("keylock", Keylock),
        ("function_card", FunctionCard),
        ("error", Error),
    ]


class Event(ctypes.Structure):
    _fields_ = [("kind", c_int32), ("sequence", c_uint32), ("data", EventData)]


def text(field):
    """A record's text field as str (the keyboard's code page, 850)."""
    return bytes(field).split(b"\0", 1)[0].decode("cp850")


def wipe(record):
    """Every byte of a ctypes record zero."""
    ctypes.memset(ctypes.addressof(record), 0, ctypes.sizeof(record))
