"""Payment cards read from their tracks (ISO/IEC 7813).

A ``Track`` is a track that parsed, every field filled; one that does not
parse is a ``TrackError`` with its reason instead, never a half-filled
``Track``. A ``Card`` is one swipe. Neither shows its full account number
in ``str()`` or ``repr()``: they show ``masked_account_number``; the full
number is ``account_number``.
"""

import ctypes

from . import _library, _structs
from ._structs import text
from .exceptions import QdvError, TrackError

CARD_STATUS_NAMES = ("ok", "unreadable", "disagree", "no account")


def _expiry_shown(expiry):
    return " expires %s/%s" % (expiry[2:], expiry[:2]) if expiry else ""


class Track:
    """One parsed track (1 or 2); the name parts only on track 1."""

    __slots__ = ("number", "_account_number", "masked_account_number",
                 "expiry", "service_code", "discretionary", "surname",
                 "first_name", "middle_name", "title")

    def __init__(self, number, record):
        self.number = number
        self._account_number = text(record.account_number)
        self.masked_account_number = text(record.masked_account_number)
        self.expiry = text(record.expiry)                  # "YYMM", "" if none
        self.service_code = text(record.service_code)      # "" if none
        self.discretionary = text(record.discretionary)
        self.surname = text(record.surname)
        self.first_name = text(record.first_name)
        self.middle_name = text(record.middle_name)
        self.title = text(record.title)

    @property
    def account_number(self):
        """The full primary account number."""
        return self._account_number

    def __repr__(self):
        return "<qdv.Track %d %s%s>" % (self.number, self.masked_account_number,
                                        _expiry_shown(self.expiry))


def _track_of(number, record):
    """(Track, None), (None, TrackError) or (None, None) for a track that
    did not come."""
    if record.status == _structs.TRACK_OK:
        return Track(number, record), None
    if record.status == _structs.TRACK_NOT_READ:
        return None, None
    return None, TrackError(number, record.status, text(record.reason))


class Card:
    """One swipe: `ok` when the tracks 1 and 2 that came parse and agree
    (then `account_number`, `expiry` and `service_code` are the card's);
    otherwise `reason` says why and those are None. `track1`/`track2` are
    the tracks that parsed, `track1_error`/`track2_error` the ones that did
    not, `track3` track 3's raw text (None when it did not come)."""

    __slots__ = ("status", "reason", "tracks", "track1", "track2",
                 "track1_error", "track2_error", "track3", "_account_number",
                 "masked_account_number", "expiry", "service_code", "_text")

    def __init__(self, record, shown):
        self.status = record.status
        self.reason = text(record.reason)
        self.tracks = tuple(t for t in (1, 2, 3) if record.tracks & (1 << (t - 1)))
        self.track1, self.track1_error = _track_of(1, record.track1)
        self.track2, self.track2_error = _track_of(2, record.track2)
        self.track3 = text(record.track3) if 3 in self.tracks else None
        good = self.status == _structs.CARD_OK
        self._account_number = text(record.account_number) if good else None
        self.masked_account_number = text(record.masked_account_number) if good else None
        self.expiry = text(record.expiry) if good else None
        self.service_code = text(record.service_code) if good else None
        self._text = shown

    @property
    def ok(self):
        return self.status == _structs.CARD_OK

    @property
    def account_number(self):
        """The card's full primary account number (None unless ok)."""
        return self._account_number

    @property
    def surname(self):
        return self.track1.surname if self.track1 else None

    @property
    def first_name(self):
        return self.track1.first_name if self.track1 else None

    @property
    def middle_name(self):
        return self.track1.middle_name if self.track1 else None

    @property
    def title(self):
        return self.track1.title if self.track1 else None

    def __str__(self):
        return self._text

    def __repr__(self):
        return "<qdv.Card %s>" % self._text


def _encoded(value, name):
    if value is None:
        return None
    try:
        return value.encode("cp850")
    except UnicodeEncodeError as error:
        raise ValueError("%s: %r is not in the keyboard's code page 850"
                         % (name, value[error.start])) from None


def card_from_record(kit, record):
    """A Card of a QdvposCard record (the record is left as it is)."""
    line = ctypes.create_string_buffer(512)
    kit.qdvpos_card_text(ctypes.byref(record), line, len(line))
    return Card(record, line.value.decode("cp850"))


def _parse_track(number, value):
    kit, _ = _library.load()
    record = _structs.Track()
    parse = kit.qdvpos_parse_track1 if number == 1 else kit.qdvpos_parse_track2
    status = parse(_encoded(value, "track %d" % number), ctypes.byref(record))
    try:
        if status < 0:
            raise QdvError("qdvpos_parse_track%d" % number, status,
                           kit.qdvpos_error_text().decode("cp850"))
        track, error = _track_of(number, record)
        if error is not None:
            raise error
        return track
    finally:
        _structs.wipe(record)


def parse_track1(value):
    """Track 1 (format B) as the reader delivers it, with or without the
    sentinels and the LRC: a Track, or TrackError."""
    return _parse_track(1, value)


def parse_track2(value):
    """Track 2, as parse_track1."""
    return _parse_track(2, value)


def parse_card(track1=None, track2=None, track3=None):
    """One swipe's tracks (None: the track did not come) as a Card."""
    kit, _ = _library.load()
    record = _structs.Card()
    try:
        status = kit.qdvpos_parse_card(_encoded(track1, "track 1"),
                                       _encoded(track2, "track 2"),
                                       _encoded(track3, "track 3"),
                                       ctypes.byref(record))
        if status < 0:
            raise QdvError("qdvpos_parse_card", status,
                           kit.qdvpos_error_text().decode("cp850"))
        return card_from_record(kit, record)
    finally:
        _structs.wipe(record)
