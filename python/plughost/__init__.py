"""The image and archive formats of the Orva plugins from Python, over
libplughost's C interface with ctypes (one package for every CPython 3).

    import plughost
    with plughost.open("sprites/walker.spr") as picture:
        frame = picture.frames[0]            # width, height, mode, palette, pixels
        frame.to_pil().save("walker0.png")
    with plughost.open("packs/things.bin") as archive:
        for m in archive.members: print(m.index, m.name, m.size)

    plughost.register_pillow()               # Image.open("walk.dtx") then works
"""

from ._api import Archive, Frame, MemberInfo, Picture, Session, open, session
from ._errors import Closed, Error, FormatError, OutOfRange, Unsupported


def register_pillow(bmp=False):
    """Registers the Pillow opener (see plughost._pillow.register_pillow)."""
    from . import _pillow

    _pillow.register_pillow(bmp=bmp)


__all__ = [
    "Archive", "Closed", "Error", "FormatError", "Frame", "MemberInfo", "OutOfRange", "Picture", "Session",
    "Unsupported", "open", "register_pillow", "session",
]
