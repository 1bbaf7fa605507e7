"""The exceptions of the package: one base, and one class for each way a
call can fail that a caller may want to tell apart."""


class Error(OSError):
    """Anything the library refused or could not do. status is the C
    interface's word for it ("Unsupported", "FormatError", "BadHandle", ...)."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


class Unsupported(Error):
    """No plugin takes the file: not an image or archive we read."""


class FormatError(Error):
    """A plugin that serves the file failed on it, or handed out what breaks
    its contract: plugin, call ("Open", "GetImage", ...), code ("BadFormat",
    "RunsPastEnd", ...) and reason say which."""

    def __init__(self, status, message, plugin="", call="", code=""):
        super().__init__(status, message)
        self.plugin = plugin
        self.call = call
        self.code = code
        self.reason = message


class Closed(Error, ValueError):
    """The picture or archive was closed (ValueError, as for a closed file)."""


class OutOfRange(Error, IndexError):
    """A frame or member index past the end."""


_CLASSES = {
    "Unsupported": Unsupported,
    "FormatError": FormatError,
    "NotAPicture": FormatError,
    "TooLarge": FormatError,
    "RunsPastEnd": FormatError,
    "BadHandle": Closed,
    "OutOfRange": OutOfRange,
}


def from_status(status, message, plugin, call, code):
    cls = _CLASSES.get(status, Error)
    if issubclass(cls, FormatError):
        return cls(status, message, plugin, call, code or status)
    return cls(status, message)
