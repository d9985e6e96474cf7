"""The package's exceptions."""


class QdvError(Exception):
    """A call of the device service library or of the kit failed.

    `function` names the call, `code` is its result (the library's own
    value, or a QDVPOS_ERR_* of the kit), and the message says why.
    """

    def __init__(self, function, code, message=""):
        self.function = function
        self.code = code
        text = "%s failed (%d)" % (function, code)
        if message:
            text += ": " + message
        super().__init__(text)


class TrackError(QdvError):
    """A card track that does not parse: `track` (1 or 2), `status` (a
    QDVPOS_TRACK_* number) and `reason` ("track 2: account number: 'A' at
    position 7 is not a digit"). The reason never carries a digit of the
    account number."""

    def __init__(self, track, status, reason):
        self.track = track
        self.status = status
        self.reason = reason
        super().__init__("parse_track%d" % track, status, reason)

    def __str__(self):
        return self.reason
