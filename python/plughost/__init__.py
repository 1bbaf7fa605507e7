"""The image and archive formats of the Orva plugins from Python, over
libplughost's C interface with ctypes (one package for every CPython 3).

    import plughost
    with plughost.open("sprites/walker.spr") as picture:
        frame = picture.frames[0]            # width, height, mode, palette, pixels
        frame.to_pil().save("walker0.png")
        patched = picture.rebuild({0: edited_image})   # the file's bytes, checked
    with plughost.open("packs/things.bin") as archive:
        for m in archive.members: print(m.index, m.name, m.size)

    plughost.register_pillow()               # Image.open("walk.dtx"), .save("x.spr")
"""

from ._api import Archive, ColourType, Frame, MemberInfo, Picture, Session, open, session, write
from ._errors import (Closed, Error, FileMissing, FormatError, NoPermission, OutOfRange, RebuildError,
                      Unsupported)
try:
    from ._version import __version__  # written by the build from include/plughost.h
except ImportError:  # a source tree that was never built
    __version__ = "0+unknown"


def register_pillow(bmp: bool = False) -> None:
    """Registers the Pillow opener and writer (see plughost._pillow.register_pillow)."""
    from . import _pillow

    _pillow.register_pillow(bmp=bmp)


__all__ = [
    "Archive", "Closed", "ColourType", "Error", "FileMissing", "FormatError", "Frame", "MemberInfo", "NoPermission",
    "OutOfRange", "Picture", "RebuildError", "Session", "Unsupported", "__version__", "open", "register_pillow",
    "session", "write",
]
