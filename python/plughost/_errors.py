"""The exceptions of the package: one base, and one class for each way a
call can fail that a caller may want to tell apart."""

import errno as _errno

try:  # With Pillow present, a damaged file is also what Pillow's callers catch.
    from PIL import UnidentifiedImageError as _Unidentified
except ImportError:  # pragma: no cover - Pillow is optional
    _Unidentified = OSError


class Error(OSError):
    """Anything the library refused or could not do. status is the C
    interface's word for it ("Unsupported", "FormatError", "BadHandle", ...)."""

    def __init__(self, status, message, errno=None, filename=None):
        if errno is None:
            super().__init__(message)
        else:
            super().__init__(errno, message, filename)
        self.status = status
        self.message = message

    def __str__(self):
        return self.message if self.errno is None else super().__str__()


class Unsupported(Error):
    """No plugin takes the file: not an image or archive we read."""


class FormatError(Error, _Unidentified):
    """A plugin that serves the file failed on it, or handed out what breaks
    its contract: plugin, call ("Open", "GetImage", ...), code ("BadFormat",
    "RunsPastEnd", ...) and reason say which. Also Pillow's
    UnidentifiedImageError, which code that scans folders catches."""

    def __init__(self, status, message, plugin="", call="", code=""):
        super().__init__(status, message)
        self.plugin = plugin
        self.call = call
        self.code = code
        self.reason = message


class RebuildError(Error, ValueError):
    """A write or rebuild refused: the format cannot hold the frames or
    colours given, or the file written did not decode to them. reason says
    why, in the words plughost import uses."""

    def __init__(self, status, message):
        super().__init__(status, message)
        self.reason = message


class Closed(Error, ValueError):
    """The picture or archive was closed (ValueError, as for a closed file)."""


class OutOfRange(Error, IndexError):
    """A frame or member index past the end."""


class FileMissing(Error, FileNotFoundError):
    """The file to open is not there."""


class NoPermission(Error, PermissionError):
    """The file to open may not be read."""


_CLASSES = {
    "Unsupported": Unsupported,
    "FormatError": FormatError,
    "NotAPicture": FormatError,
    "TooLarge": FormatError,
    "RunsPastEnd": FormatError,
    "Refused": RebuildError,
    "BadHandle": Closed,
    "OutOfRange": OutOfRange,
}


def from_status(status, message, plugin, call, code):
    cls = _CLASSES.get(status, Error)
    if issubclass(cls, FormatError):
        return cls(status, message, plugin, call, code or status)
    return cls(status, message)


def unreadable(error, path):
    """An Unreadable failure of a path as the OSError Python gives for it."""
    import os

    if not os.path.lexists(path):
        return FileMissing(error.status, error.message, _errno.ENOENT, os.fsdecode(path))
    if os.path.isfile(path) and not os.access(path, os.R_OK):
        return NoPermission(error.status, error.message, _errno.EACCES, os.fsdecode(path))
    return error
