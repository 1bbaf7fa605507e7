"""Pictures and archives: plughost.open() and what it gives, new files
written and opened ones rebuilt."""

from __future__ import annotations

import ctypes
import enum
import io
import os
import threading
from typing import Any, BinaryIO, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from . import _errors, _native


class ColourType(enum.IntEnum):
    """A frame's colour type (PNG's numbers, as the C interface gives them)."""

    RGB = 2
    INDEXED = 3
    RGBA = 6


_MODES = {ColourType.RGB: "RGB", ColourType.INDEXED: "P", ColourType.RGBA: "RGBA"}
_COLOURS = {ColourType.RGB: "rgb", ColourType.INDEXED: "indexed", ColourType.RGBA: "rgba"}
_MODE_COLOURS = {mode: colour for colour, mode in _MODES.items()}

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# A picture given to write() or rebuild(): a Pillow image, or (width, height,
# mode, pixels) or (width, height, mode, pixels, palette) with mode "P",
# "RGB" or "RGBA", pixels rows top first and palette 768 bytes of red, green,
# blue.
ImageLike = Any

# What the first bytes of a file tell, for bytes and streams without a name:
# a name the plugins take such content under.
_HEADS = ((b"SP", "stream.spr"), (b"BM", "stream.bmp"), (b"PACK", "stream.bin"))


def _name_from_head(data: bytes) -> Optional[str]:
    for head, name in _HEADS:
        if data.startswith(head):
            return name
    # A packed sheet: a 32-bit declared length, then a zlib stream's header.
    if len(data) >= 6 and data[4] & 0x0F == 8 and ((data[4] << 8) | data[5]) % 31 == 0:
        return "stream.dtx"
    return None


class Session:
    """The plugins of one folder (None: PLUGHOST_PLUGINS, else the plugins
    installed with the library)."""

    def __init__(self, plugin_folder: Optional[PathLike] = None):
        self._lib = _native.library()
        folder = plugin_folder if plugin_folder is not None else os.environ.get("PLUGHOST_PLUGINS")
        handle = ctypes.c_void_p()
        self._lib.call("session_open", os.fsencode(folder) if folder else None, ctypes.byref(handle))
        self._handle = handle

    @property
    def plugins(self) -> List[str]:
        count = ctypes.c_int32()
        self._lib.call("session_plugin_count", self._handle, ctypes.byref(count))
        names = []
        for i in range(count.value):
            name = ctypes.c_char_p()
            self._lib.call("session_plugin_name", self._handle, i, ctypes.byref(name))
            names.append(name.value.decode())
        return names

    def open(self, source: Union[PathLike, bytes, bytearray, memoryview, BinaryIO],
             name: Optional[str] = None) -> Union["Picture", "Archive"]:
        """A Picture or an Archive from a path, from bytes or from a binary
        file object. The end of name (or of a file object's own name) decides
        some formats ("walk.dtx", "atlas.dtx.zip"); without one the first
        bytes must tell the format (sprites, bitmaps, PACK archives, packed
        sheets)."""
        opened = _native.Opened()
        if hasattr(source, "read"):
            own = getattr(source, "name", None)
            if name is None and isinstance(own, (str, bytes)) and own:
                name = os.path.basename(os.fsdecode(own))
            source = source.read()
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            if name is None:
                name = _name_from_head(data)
                if name is None:
                    raise _errors.Unsupported(
                        "Unsupported", "bytes or a stream without a name, whose first bytes tell no format we read "
                        "(give name=, as in name=\"walk.dtx\")")
            self._lib.call("open_bytes", self._handle, data, len(data), os.fsencode(name), ctypes.byref(opened))
        else:
            path = os.fspath(source)
            try:
                self._lib.call("open_file", self._handle, os.fsencode(path), ctypes.byref(opened))
            except _errors.Error as e:
                if e.status == "Unreadable":
                    raise _errors.unreadable(e, path) from None
                raise
            name = name or os.path.basename(os.fsdecode(path))
        if opened.kind == _native.KIND_PICTURE:
            return Picture(self._lib, opened.picture, name)
        return Archive(self._lib, opened.archive, name)

    def write(self, frames: Sequence[ImageLike], format: str) -> bytes:
        """A new file of frames: format "spr", "bmp" or "dtx" (or a file name
        ending in .spr, .bmp, .dtx or .dtx.zip). Sprites take P frames with
        one palette; bitmaps one P (8-bit) or RGB (24-bit) frame; sheets
        frames of one mode: P as 8-bit span frames, RGB as 5-6-5 span frames,
        RGBA as a 4-4-4-4 atlas. The file is decoded by our plugins and
        compared with the frames (as the format holds them) before it is
        returned; a refusal is RebuildError."""
        kind = _format_of(format)
        images, keep = _images([_picture_of(f) for f in frames])
        data, size = ctypes.c_void_p(), ctypes.c_uint64()
        self._lib.call("write", self._handle, kind, images, len(frames), ctypes.byref(data), ctypes.byref(size))
        del keep
        return self._lib.take_bytes(data, size)

    def close(self) -> None:
        if self._handle:
            self._lib.call("session_close", self._handle)
            self._handle = None

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


_default = None
_default_lock = threading.Lock()


def session() -> Session:
    """The session open() uses, made at the first call."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Session()
        return _default


def open(source, name: Optional[str] = None) -> Union["Picture", "Archive"]:  # noqa: A001 - as gzip.open
    """plughost.open(path), plughost.open(fileobj) or plughost.open(data, name="walk.dtx") -> Picture or Archive."""
    return session().open(source, name)


def write(frames: Sequence[ImageLike], format: str) -> bytes:
    """A new file of these frames (see Session.write)."""
    return session().write(frames, format)


_FORMATS = {"spr": _native.FORMAT_SPRITE, "bmp": _native.FORMAT_BITMAP, "dtx": _native.FORMAT_SHEET}


def _format_of(format: str) -> int:
    text = format.lower()
    if text.endswith(".dtx.zip"):
        text = "dtx"
    text = text.rsplit(".", 1)[-1]
    if text not in _FORMATS:
        raise ValueError(f"no writer for {format!r}: spr, bmp, dtx or dtx.zip")
    return _FORMATS[text]


def _picture_of(item: ImageLike, pil_indexed: bool = True) -> Tuple[int, int, str, bytes, Optional[bytes]]:
    """(width, height, mode, pixels, palette) of a Pillow image or a tuple.
    Pillow images in other modes are converted: with alpha to RGBA, else to
    RGB; a P image too unless pil_indexed."""
    if isinstance(item, tuple):
        width, height, mode, pixels, *rest = item
        palette = bytes(rest[0]) if rest and rest[0] is not None else None
        return int(width), int(height), mode, bytes(pixels), palette
    image = item
    if image.mode not in _MODE_COLOURS or (image.mode == "P" and not pil_indexed):
        alpha = "A" in image.getbands() or "transparency" in image.info
        image = image.convert("RGBA" if alpha else "RGB")
    palette = None
    if image.mode == "P":
        palette = bytes(image.getpalette("RGB") or b"")[:768].ljust(768, b"\0")
    return image.width, image.height, image.mode, image.tobytes(), palette


def _images(pictures):
    """The pictures as an array of plughost_image, and what keeps their bytes alive."""
    array = (_native.Image * max(1, len(pictures)))()
    keep = []
    for slot, (width, height, mode, pixels, palette) in zip(array, pictures):
        if mode not in _MODE_COLOURS:
            raise ValueError(f"mode {mode!r}: P, RGB or RGBA")
        # The library only reads the pixels: a pointer into the bytes object
        # itself, which keep holds alive, rather than a copy.
        keep += [pixels, palette]
        slot.width, slot.height, slot.colour = width, height, int(_MODE_COLOURS[mode])
        slot.pixels = ctypes.cast(ctypes.c_char_p(pixels), ctypes.c_void_p) if pixels else None
        slot.pixel_bytes = len(pixels)
        if palette is not None and len(palette) != 768:
            raise ValueError(f"a palette of {len(palette)} bytes, not 768")
        slot.palette = palette
    return array, keep


class _Handle:
    """A handle of the library, closed by close(), the end of a with block, or
    when it is collected."""

    _close_call = ""

    def __init__(self, lib, handle, name):
        self._lib = lib
        self._handle = ctypes.c_void_p(handle)
        self.name = name

    def close(self) -> None:
        if self._handle is not None:
            handle, self._handle = self._handle, None
            self._lib.call(self._close_call, handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def _live(self):
        # A closed object still asks the library, which answers BadHandle: one
        # rule for every way a handle can be stale.
        return self._handle if self._handle is not None else ctypes.c_void_p(0)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


class Frame:
    """One decoded frame: width, height, colour_type (2, 3, 6), colour ("rgb",
    "indexed", "rgba"), mode (Pillow's "RGB", "P", "RGBA"), palette (768 bytes
    of red, green, blue for indexed frames, else None), pixels (rows top
    first, unpadded) and index_zero_transparent (what convert does with index
    0 of this frame)."""

    def __init__(self, width, height, colour_type, palette, pixels, index_zero_transparent, rgba):
        self.width = width
        self.height = height
        colour_type = ColourType(colour_type)
        self.colour_type = colour_type
        self.colour = _COLOURS[colour_type]
        self.mode = _MODES[colour_type]
        self.palette = palette
        self._pixels = pixels
        self.index_zero_transparent = index_zero_transparent
        self._rgba = rgba

    @property
    def size(self) -> Tuple[int, int]:
        return (self.width, self.height)

    def __repr__(self) -> str:
        return f"<plughost.Frame {self.width}x{self.height} {self.mode}>"

    @property
    def pixels(self) -> bytes:
        return self._pixels

    def rgba(self, opaque: bool = False) -> bytes:
        """The pixels as red, green, blue, alpha, with convert's transparency
        (index 0 transparent for sprites and indexed sheets unless opaque)."""
        return self._rgba(opaque)

    @property
    def __array_interface__(self):
        # Rows, columns and, but for indexed frames, channels; the data is the
        # frame's own bytes (numpy makes a read-only array over them).
        channels = {2: 3, 3: 1, 6: 4}[self.colour_type]
        shape = (self.height, self.width) if channels == 1 else (self.height, self.width, channels)
        data = self._pixels
        return {"shape": shape, "typestr": "|u1", "data": data, "version": 3}

    def to_pil(self, opaque: bool = False):
        """A Pillow image as plughost convert writes the frame: mode P with the
        palette and info["transparency"] = 0 where index 0 is transparent,
        else RGB or RGBA."""
        from PIL import Image

        image = Image.frombytes(self.mode, self.size, self._pixels)
        if self.colour_type == 3:
            image.putpalette(self.palette)
            if self.index_zero_transparent and not opaque:
                image.info["transparency"] = 0
        return image


class _Frames:
    """The frames of a picture as a sequence; each is decoded when asked for."""

    def __init__(self, picture):
        self._picture = picture

    def __len__(self):
        return self._picture.frame_count

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        if index < 0:
            index += len(self)
        return self._picture.frame(index)


class Picture(_Handle):
    """An image file: plugin, frame_count, frames (a sequence of Frame)."""

    _close_call = "picture_close"

    def __init__(self, lib, handle, name):
        super().__init__(lib, handle, name)
        info = _native.PictureInfo()
        lib.call("picture_info_get", self._handle, ctypes.byref(info))
        self.frame_count = info.frame_count
        self.index_zero_transparent = bool(info.index_zero_transparent)
        self.plugin = info.plugin.decode()
        self.frames = _Frames(self)

    def frame_info(self, index):
        info = _native.FrameInfo()
        self._lib.call("frame_info_get", self._live(), index, ctypes.byref(info))
        return info

    def _palette(self, index, info):
        if info.colour != ColourType.INDEXED:
            return None
        buffer = ctypes.create_string_buffer(768)
        self._lib.call("frame_palette", self._live(), index, buffer)
        return buffer.raw

    def frame(self, index: int) -> Frame:
        info = self.frame_info(index)
        pixels, address = _native.new_bytes(info.pixel_bytes)
        written = ctypes.c_uint64()
        self._lib.call("frame_pixels", self._live(), index, address, len(pixels), ctypes.byref(written))
        clear = self.index_zero_transparent and info.colour == ColourType.INDEXED
        return Frame(info.width, info.height, info.colour, self._palette(index, info), pixels, clear,
                     lambda opaque: self._rgba(index, opaque))

    def to_pil(self, index: int = 0, opaque: bool = False):
        """Frame index as a Pillow image, as Frame.to_pil() gives it, decoded
        straight into the image's own memory: the plugin's decode and one
        pass into Pillow's rows (where Pillow tells where they lie)."""
        from PIL import Image

        info = self.frame_info(index)
        colour = ColourType(info.colour)
        size = (info.width, info.height)
        core = Image.core.new(_MODES[colour], size)  # Pillow's memory, not yet cleared
        rows = dict(getattr(core, "unsafe_ptrs", ())).get("image")
        if not rows or not info.width or not info.height:
            image = self.frame(index).to_pil(opaque)  # a Pillow without row pointers: through bytes
            return image
        self._lib.call("frame_rows", self._live(), index, _native.ROWS_RGB_AS_4, rows, info.height)
        image = Image.Image()._new(core)
        if colour == ColourType.INDEXED:
            image.putpalette(self._palette(index, info))
            if self.index_zero_transparent and not opaque:
                image.info["transparency"] = 0
        return image

    def _rgba(self, index, opaque):
        info = self.frame_info(index)
        out, address = _native.new_bytes(info.rgba_bytes)
        written = ctypes.c_uint64()
        flags = _native.RGBA_OPAQUE if opaque else 0
        self._lib.call("frame_rgba", self._live(), index, flags, address, len(out), ctypes.byref(written))
        return out

    def rebuild(self, edits: Mapping[int, ImageLike], nearest: bool = False) -> bytes:
        """The file with these frames edited, as plughost import writes it:
        every byte the readers skip kept, colours mapped into the format by
        its rule (a palette by colour; with nearest, a colour the format lacks
        takes the nearest it holds), the result decoded by our plugins and
        compared before it is returned. A Pillow image in mode P is taken by
        its colours; a tuple in mode P without a palette is indices into the
        frame's own palette. What the format cannot hold is RebuildError."""
        items = sorted(edits.items())
        images, keep = _images([_picture_of(image, pil_indexed=False) for _, image in items])
        array = (_native.FrameEdit * max(1, len(items)))()
        for slot, image, (frame, _) in zip(array, images, items):
            slot.frame, slot.image = int(frame), image
        data, size = ctypes.c_void_p(), ctypes.c_uint64()
        flags = _native.REBUILD_NEAREST if nearest else 0
        self._lib.call("picture_rebuild", self._live(), array, len(items), flags, ctypes.byref(data), ctypes.byref(size))
        del keep
        return self._lib.take_bytes(data, size)

    def __repr__(self) -> str:
        return f"<plughost.Picture {self.name!r} {self.plugin} {self.frame_count} frames>"


class MemberInfo:
    """index, name (UTF-8 as listed, not made safe) and size of a member."""

    def __init__(self, index, name, size):
        self.index = index
        self.name = name
        self.size = size

    def __repr__(self):
        return f"<member {self.index} {self.name!r} {self.size} bytes>"


class Archive(_Handle):
    """An archive: members, read(member), open(member), open_file(member)."""

    _close_call = "archive_close"

    def __init__(self, lib, handle, name):
        super().__init__(lib, handle, name)
        count = ctypes.c_int32()
        lib.call("archive_member_count", self._handle, ctypes.byref(count))
        self.members = []
        for i in range(count.value):
            m = _native.Member()
            lib.call("archive_member", self._handle, i, ctypes.byref(m))
            self.members.append(MemberInfo(m.index, m.name.decode("utf-8", "replace"), m.size))

    def _index(self, member):
        if isinstance(member, MemberInfo):
            return member.index
        if isinstance(member, str):
            index = ctypes.c_int32()
            status = self._lib.raw("archive_find", self._live(), member.encode("utf-8"), ctypes.byref(index))
            if status == _native.NOT_FOUND:
                raise KeyError(member)
            if status != _native.OK:
                raise self._lib.error(status)
            return index.value
        return int(member)

    def read(self, member: Union[str, int, MemberInfo]) -> bytes:
        """The member's bytes (a MemberInfo, its index or its name)."""
        data = ctypes.c_void_p()
        size = ctypes.c_uint64()
        self._lib.call("archive_read", self._live(), self._index(member), ctypes.byref(data), ctypes.byref(size))
        return self._lib.take_bytes(data, size)

    def open(self, member: Union[str, int, MemberInfo]) -> "Picture":
        """The member opened as a Picture."""
        index = self._index(member)
        picture = ctypes.c_void_p()
        self._lib.call("archive_open_member", self._live(), index, ctypes.byref(picture))
        return Picture(self._lib, picture.value, self.members[index].name)

    def open_file(self, member: Union[str, int, MemberInfo]) -> io.BytesIO:
        """The member as a binary file object named as the member, for
        Image.open() once register_pillow() has run."""
        index = self._index(member)
        stream = io.BytesIO(self.read(index))
        stream.name = self.members[index].name
        return stream

    def rebuild(self, members: Mapping[Union[str, int, MemberInfo], bytes]) -> Dict[str, bytes]:
        """The archive with these members' bytes replaced (in the form read()
        gives them), members in their order with their names, every other
        byte kept, checked by our plugins: {file name: bytes}. A PACK archive
        gives its one file; a TEX index the index and the data files that
        changed. What the format cannot hold is RebuildError."""
        edits = [(self._index(m), bytes(data)) for m, data in members.items()]
        array = (_native.MemberEdit * max(1, len(edits)))()
        for slot, (index, data) in zip(array, edits):
            slot.index, slot.data, slot.size = index, data, len(data)
        files, count = ctypes.POINTER(_native.File)(), ctypes.c_int32()
        self._lib.call("archive_rebuild", self._live(), array, len(edits), ctypes.byref(files), ctypes.byref(count))
        try:
            return {ctypes.string_at(files[i].name).decode("utf-8", "replace"):
                    ctypes.string_at(files[i].data, files[i].size) for i in range(count.value)}
        finally:
            self._lib.raw("files_free", files, count)

    def __repr__(self) -> str:
        return f"<plughost.Archive {self.name!r} {len(self.members)} members>"
