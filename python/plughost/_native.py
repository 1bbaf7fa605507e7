"""The C interface of libplughost through ctypes: the library found and loaded,
its records, and each call checked, a failing status raised as the exception
that names it."""

import ctypes
import os
import sys
import threading
from pathlib import Path

from . import _errors

API_VERSION = 2  # the interface this module was written for; the library's may be later

OK = 0
NOT_FOUND = 16
BUFFER_TOO_SMALL = 4
KIND_PICTURE = 1
RGBA_OPAQUE = 1


class Error(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("plugin", ctypes.c_char * 64),
        ("call", ctypes.c_char * 32),
        ("code", ctypes.c_char * 32),
        ("message", ctypes.c_char * 512),
    ]


class Opened(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("picture", ctypes.c_void_p), ("archive", ctypes.c_void_p)]


class PictureInfo(ctypes.Structure):
    _fields_ = [
        ("frame_count", ctypes.c_int32),
        ("index_zero_transparent", ctypes.c_int32),
        ("plugin", ctypes.c_char * 64),
    ]


class FrameInfo(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("colour", ctypes.c_int),
        ("bytes_per_pixel", ctypes.c_uint32),
        ("pixel_bytes", ctypes.c_uint64),
        ("rgba_bytes", ctypes.c_uint64),
    ]


class Member(ctypes.Structure):
    _fields_ = [("index", ctypes.c_int32), ("size", ctypes.c_uint64), ("name", ctypes.c_char_p)]


class Image(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("colour", ctypes.c_int),
        ("pixels", ctypes.c_void_p),
        ("pixel_bytes", ctypes.c_uint64),
        ("palette", ctypes.c_char_p),
    ]


class FrameEdit(ctypes.Structure):
    _fields_ = [("frame", ctypes.c_int32), ("image", Image)]


class MemberEdit(ctypes.Structure):
    _fields_ = [("index", ctypes.c_int32), ("data", ctypes.c_char_p), ("size", ctypes.c_uint64)]


class File(ctypes.Structure):
    _fields_ = [("name", ctypes.c_void_p), ("data", ctypes.c_void_p), ("size", ctypes.c_uint64)]


# The records above as the header lays them out, by name, for the test that
# compares them with a C compiler's sizeof and offsetof.
RECORDS = {
    "plughost_error": Error, "plughost_opened": Opened, "plughost_picture_info": PictureInfo,
    "plughost_frame_info": FrameInfo, "plughost_member": Member, "plughost_image": Image,
    "plughost_frame_edit": FrameEdit, "plughost_member_edit": MemberEdit, "plughost_file": File,
}

FORMAT_SPRITE, FORMAT_BITMAP, FORMAT_SHEET = 1, 2, 3
ROWS_RGB_AS_4 = 1
REBUILD_NEAREST = 1


def _library_names():
    if sys.platform == "win32":
        return ["plughost.dll"]
    if sys.platform == "darwin":
        return ["libplughost.dylib"]
    return ["libplughost.so"]


def library_path():
    """PLUGHOST_LIBRARY, else the library this package was installed with."""
    explicit = os.environ.get("PLUGHOST_LIBRARY")
    if explicit:
        return Path(explicit)
    here = Path(__file__).resolve().parent / "_lib"
    for name in _library_names():
        if (here / name).is_file():
            return here / name
    raise _errors.Error(
        "NoLibrary",
        f"no {_library_names()[0]} in {here}; install the package from a build, or set PLUGHOST_LIBRARY",
    )


P = ctypes.c_void_p
_SIGNATURES = {
    "plughost_api_version": (ctypes.c_int32, []),
    "plughost_version": (ctypes.c_char_p, []),
    "plughost_status_name": (ctypes.c_char_p, [ctypes.c_int]),
    "plughost_last_error": (ctypes.c_int, [ctypes.POINTER(Error)]),
    "plughost_free": (None, [P]),
    "plughost_session_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(P)]),
    "plughost_session_close": (ctypes.c_int, [P]),
    "plughost_session_plugin_count": (ctypes.c_int, [P, ctypes.POINTER(ctypes.c_int32)]),
    "plughost_session_plugin_name": (ctypes.c_int, [P, ctypes.c_int32, ctypes.POINTER(ctypes.c_char_p)]),
    "plughost_open_file": (ctypes.c_int, [P, ctypes.c_char_p, ctypes.POINTER(Opened)]),
    "plughost_open_bytes": (ctypes.c_int, [P, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.POINTER(Opened)]),
    "plughost_picture_close": (ctypes.c_int, [P]),
    "plughost_picture_info_get": (ctypes.c_int, [P, ctypes.POINTER(PictureInfo)]),
    "plughost_frame_info_get": (ctypes.c_int, [P, ctypes.c_int32, ctypes.POINTER(FrameInfo)]),
    "plughost_frame_palette": (ctypes.c_int, [P, ctypes.c_int32, ctypes.c_char_p]),
    "plughost_frame_pixels": (ctypes.c_int, [P, ctypes.c_int32, P, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint64)]),
    "plughost_frame_rgba": (
        ctypes.c_int,
        [P, ctypes.c_int32, ctypes.c_uint32, P, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint64)],
    ),
    "plughost_frame_rows": (ctypes.c_int, [P, ctypes.c_int32, ctypes.c_uint32, P, ctypes.c_uint32]),
    "plughost_archive_close": (ctypes.c_int, [P]),
    "plughost_archive_member_count": (ctypes.c_int, [P, ctypes.POINTER(ctypes.c_int32)]),
    "plughost_archive_member": (ctypes.c_int, [P, ctypes.c_int32, ctypes.POINTER(Member)]),
    "plughost_archive_read": (ctypes.c_int, [P, ctypes.c_int32, ctypes.POINTER(P), ctypes.POINTER(ctypes.c_uint64)]),
    "plughost_archive_open_member": (ctypes.c_int, [P, ctypes.c_int32, ctypes.POINTER(P)]),
    "plughost_archive_find": (ctypes.c_int, [P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32)]),
    "plughost_write": (
        ctypes.c_int,
        [P, ctypes.c_int, ctypes.POINTER(Image), ctypes.c_int32, ctypes.POINTER(P), ctypes.POINTER(ctypes.c_uint64)],
    ),
    "plughost_picture_rebuild": (
        ctypes.c_int,
        [P, ctypes.POINTER(FrameEdit), ctypes.c_int32, ctypes.c_uint32, ctypes.POINTER(P),
         ctypes.POINTER(ctypes.c_uint64)],
    ),
    "plughost_archive_rebuild": (
        ctypes.c_int,
        [P, ctypes.POINTER(MemberEdit), ctypes.c_int32, ctypes.POINTER(ctypes.POINTER(File)),
         ctypes.POINTER(ctypes.c_int32)],
    ),
    "plughost_files_free": (None, [ctypes.POINTER(File), ctypes.c_int32]),
}


class Library:
    """The loaded library, its functions typed; call() raises on a failing status."""

    def __init__(self, path):
        self.path = Path(path)
        self._dll = ctypes.CDLL(str(self.path))
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(self._dll, name)
            function.restype = restype
            function.argtypes = argtypes
        version = self._dll.plughost_api_version()
        if version < API_VERSION:
            raise _errors.Error(
                "BadVersion", f"{self.path} has interface version {version}, older than {API_VERSION}")
        self.version = self._dll.plughost_version().decode()

    def raw(self, name, *args):
        """The call's status, unchecked."""
        return getattr(self._dll, "plughost_" + name)(*args)

    def call(self, name, *args):
        status = self.raw(name, *args)
        if status != OK:
            raise self.error(status)
        return status

    def error(self, status):
        detail = Error()
        self._dll.plughost_last_error(ctypes.byref(detail))
        word = self._dll.plughost_status_name(status).decode()
        text = lambda raw: raw.decode("utf-8", "replace")
        return _errors.from_status(
            word, text(detail.message), text(detail.plugin), text(detail.call), text(detail.code)
        )

    def free(self, pointer):
        self._dll.plughost_free(pointer)

    def take_bytes(self, data, size):
        """The bytes of a buffer the library allocated, which is then released."""
        try:
            return ctypes.string_at(data, size.value)
        finally:
            self.free(data)


def _bytes_maker():
    """new_bytes(n) -> (bytes of n, the address to write them at). In CPython a
    bytes object made from no source is filled in by its maker before anyone
    else sees it (PyBytes_FromStringAndSize(NULL, n)): frames land in the
    bytes Pillow and numpy take, with no copy. Elsewhere, a bytearray."""
    try:
        make = ctypes.pythonapi.PyBytes_FromStringAndSize
        address = ctypes.pythonapi.PyBytes_AsString
    except (AttributeError, OSError):
        make = None
    if make is None:
        def new_bytes(n):
            buffer = bytearray(n)
            return buffer, ctypes.addressof((ctypes.c_char * n).from_buffer(buffer)) if n else None
        return new_bytes
    make.restype, make.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_ssize_t]
    address.restype, address.argtypes = ctypes.c_void_p, [ctypes.py_object]

    def new_bytes(n):
        data = make(None, n)
        return data, address(data) if n else None

    return new_bytes


new_bytes = _bytes_maker()

_library = None
_library_lock = threading.Lock()


def library():
    global _library
    with _library_lock:
        if _library is None:
            _library = Library(library_path())
        return _library
