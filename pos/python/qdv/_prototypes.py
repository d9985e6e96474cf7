"""The result and argument types of every export of the two libraries, so
that a call returns what the C function returns: a byte result as the
small number it is, a buffer as its address (read with ctypes.string_at),
never an int cut to 32 bits."""

import ctypes
from ctypes import (POINTER, c_char_p, c_int, c_int32, c_size_t, c_ssize_t,
                    c_uint8, c_uint32, c_void_p)

from . import _structs
from .exceptions import QdvError

# The device service library's callbacks (common/qdvfunc.h, QdvCallback).
DATA_CALLBACK = ctypes.CFUNCTYPE(None, c_int32)
# The kit's event callback (common/qdvpos.h, QdvposEventCallback).
EVENT_CALLBACK = ctypes.CFUNCTYPE(None, POINTER(_structs.Event), c_void_p)
TIMER_ARGUMENTS = [c_void_p, c_uint32, c_size_t, c_uint32]

_BYTE_COMMANDS = [
    "qdv_open", "qdv_close", "load_qdvi32", "qdv_captured",
    "qdv_msr_autoinput_on", "qdv_msr_autoinput_off", "qdv_msr_read_data",
    "qdv_fc_autoinput_on", "qdv_fc_autoinput_off", "qdv_fc_read_data",
    "qdv_kl_autoinput_on", "qdv_kl_autoinput_off", "qdv_kl_read_data",
    "qdv_bar_autoinput_on", "qdv_bar_autoinput_off", "qdv_bar_read_data",
    "qdv_kvk_mode1", "qdv_kvk_mode2", "qdv_kvk_read_data",
    "qdv_display_open", "qdv_display_close", "qdv_get_language", "qdv_beep",
    "qdv_fat_finger_on", "qdv_fat_finger_off", "qdv_msr_cancel_read",
    "qdv_msr_delete_data",
]
_BUFFERS = ["qdv_msr_get_track1", "qdv_msr_get_track2", "qdv_msr_get_track3",
            "qdv_get_barcode", "qdv_get_keylock", "qdv_get_functioncard",
            "qdv_get_data_capture"]
_CHARACTERS = ["qdv_get_char_track1", "qdv_get_char_track2",
               "qdv_get_char_track3", "qdv_get_char_barcode",
               "qdv_get_char_keylock", "qdv_get_char_functioncard"]
_REGISTRATIONS = ["qdv_callback_data_capture", "qdv_msr_callback_track1",
                  "qdv_msr_callback_track2", "qdv_msr_callback_track3",
                  "qdv_callback_barcode", "qdv_callback_keylock",
                  "qdv_callback_functioncard", "qdv_callback_displaycomplete"]

# (name, result type, argument types) of every export of libqdvfunc.so.
SERVICE = (
    [(name, c_uint8, []) for name in _BYTE_COMMANDS]
    + [(name, c_void_p, []) for name in _BUFFERS]
    + [(name, c_uint8, [c_int32]) for name in _CHARACTERS]
    + [(name, c_uint8, [DATA_CALLBACK]) for name in _REGISTRATIONS]
    + [(name, None, TIMER_ARGUMENTS) for name in
       ("CaptureTimerProc", "TimerProc", "KeyTimerProc", "RefreshTimerProc")]
    + [
        ("unload_qdvi32", c_int32, []),
        ("qdv_set_interface", c_uint8, [c_char_p]),
        ("qdv_event_fd", c_int32, []),
        ("qdv_dispatch", c_int32, []),
        ("KeybrdHook", c_ssize_t, [c_int, c_size_t, c_ssize_t]),
        ("qdv_capture_data", c_int32, [c_int32, c_int32, c_uint32]),
        ("qdv_display", c_uint8, [c_char_p, c_uint8, c_int32]),
        ("qdv_vba_display", c_uint8, [c_uint8, c_int32, c_char_p]),
        ("qdv_display_data", c_uint8, [c_char_p]),
        ("qdv_set_language", c_uint8, [c_uint32]),
        ("qdv_msr_set_tracks", c_uint8, [c_uint32]),
        ("qdv_msr_set_leds", c_uint8, [c_uint32]),
        ("qdv_barcode_data", c_uint8, [c_char_p]),
        ("qdv_barcode_config", c_uint8, [c_char_p]),
        ("sendbyte", c_uint8, [c_uint32]),
        ("qdv_snd_data", c_uint8, [c_uint32]),
        ("qdv_sendstring", c_uint8, [c_char_p]),
    ])

_EVENT = POINTER(_structs.Event)
_TRACK = POINTER(_structs.Track)

# (name, result type, argument types) of every export of libqdvpos.so.
KIT = [
    ("qdvpos_open", c_int32, [c_char_p, c_int32]),
    ("qdvpos_close", c_int32, []),
    ("qdvpos_language", c_int32, []),
    ("qdvpos_event_fd", c_int32, []),
    ("qdvpos_dispatch", c_int32, []),
    ("qdvpos_next_event", c_int32, [_EVENT]),
    ("qdvpos_event_count", c_int32, []),
    ("qdvpos_set_event_callback", c_int32, [EVENT_CALLBACK, c_void_p]),
    ("qdvpos_set_option", c_int32, [c_int32, c_int32]),
    ("qdvpos_get_option", c_int32, [c_int32]),
    ("qdvpos_keylock_position", c_int32, []),
    ("qdvpos_parse_track1", c_int32, [c_char_p, _TRACK]),
    ("qdvpos_parse_track2", c_int32, [c_char_p, _TRACK]),
    ("qdvpos_parse_card", c_int32, [c_char_p, c_char_p, c_char_p,
                                    POINTER(_structs.Card)]),
    ("qdvpos_classify_barcode", c_int32, [c_char_p, POINTER(_structs.Barcode)]),
    ("qdvpos_add_barcode_rule", c_int32, [c_char_p, c_char_p, c_int32, c_char_p]),
    ("qdvpos_clear_barcode_rules", c_int32, []),
    ("qdvpos_event_text", c_int32, [_EVENT, c_char_p, c_uint32]),
    ("qdvpos_card_text", c_int32, [POINTER(_structs.Card), c_char_p, c_uint32]),
    ("qdvpos_clear_event", None, [_EVENT]),
    ("qdvpos_event_size", c_uint32, []),
    ("qdvpos_error_text", c_char_p, []),
]


def declare(library, table):
    for name, result, arguments in table:
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments


def check_layout(kit):
    size = kit.qdvpos_event_size()
    if size != ctypes.sizeof(_structs.Event):
        raise QdvError("qdvpos_event_size", size,
                       "the kit's event record has %d bytes, this package's %d: "
                       "the package and the library are of different versions"
                       % (size, ctypes.sizeof(_structs.Event)))
