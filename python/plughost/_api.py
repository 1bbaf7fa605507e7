"""Pictures and archives: plughost.open() and what it gives."""

import ctypes
import io
import os
import threading

from . import _errors, _native

_MODES = {2: "RGB", 3: "P", 6: "RGBA"}
_COLOURS = {2: "rgb", 3: "indexed", 6: "rgba"}


class Session:
    """The plugins of one folder (None: PLUGHOST_PLUGINS, else the plugins
    installed with the library)."""

    def __init__(self, plugin_folder=None):
        self._lib = _native.library()
        folder = plugin_folder if plugin_folder is not None else os.environ.get("PLUGHOST_PLUGINS")
        handle = ctypes.c_void_p()
        self._lib.call("session_open", os.fsencode(folder) if folder else None, ctypes.byref(handle))
        self._handle = handle

    @property
    def plugins(self):
        count = ctypes.c_int32()
        self._lib.call("session_plugin_count", self._handle, ctypes.byref(count))
        names = []
        for i in range(count.value):
            name = ctypes.c_char_p()
            self._lib.call("session_plugin_name", self._handle, i, ctypes.byref(name))
            names.append(name.value.decode())
        return names

    def open(self, source, name=None):
        """A Picture or an Archive from a path, or from bytes with a file name
        (its end decides some formats: "walk.dtx", "atlas.dtx.zip")."""
        opened = _native.Opened()
        if isinstance(source, (bytes, bytearray, memoryview)):
            if name is None:
                raise TypeError("bytes need a name= whose end says what they are")
            data = bytes(source)
            self._lib.call("open_bytes", self._handle, data, len(data), os.fsencode(name), ctypes.byref(opened))
        else:
            path = os.fspath(source)
            self._lib.call("open_file", self._handle, os.fsencode(path), ctypes.byref(opened))
            name = name or os.path.basename(path)
        if opened.kind == _native.KIND_PICTURE:
            return Picture(self._lib, opened.picture, name)
        return Archive(self._lib, opened.archive, name)

    def close(self):
        if self._handle:
            self._lib.call("session_close", self._handle)
            self._handle = None

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


_default = None
_default_lock = threading.Lock()


def session():
    """The session open() uses, made at the first call."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Session()
        return _default


def open(source, name=None):  # noqa: A001 - the package's own open, as in gzip.open
    """plughost.open(path) or plughost.open(data, name="walk.dtx") -> Picture or Archive."""
    return session().open(source, name)


class _Handle:
    """A handle of the library, closed by close(), the end of a with block, or
    when it is collected."""

    _close_call = ""

    def __init__(self, lib, handle, name):
        self._lib = lib
        self._handle = ctypes.c_void_p(handle)
        self.name = name

    def close(self):
        if self._handle is not None:
            handle, self._handle = self._handle, None
            self._lib.call(self._close_call, handle)

    @property
    def closed(self):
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
        self.colour_type = colour_type
        self.colour = _COLOURS[colour_type]
        self.mode = _MODES[colour_type]
        self.palette = palette
        self._pixels = pixels
        self.index_zero_transparent = index_zero_transparent
        self._rgba = rgba

    @property
    def size(self):
        return (self.width, self.height)

    @property
    def pixels(self):
        return self._pixels

    def rgba(self, opaque=False):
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

    def to_pil(self, opaque=False):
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

    def frame(self, index):
        info = self.frame_info(index)
        pixels, address = _native.new_bytes(info.pixel_bytes)
        written = ctypes.c_uint64()
        self._lib.call("frame_pixels", self._live(), index, address, len(pixels), ctypes.byref(written))
        palette = None
        if info.colour == 3:
            buffer = ctypes.create_string_buffer(768)
            self._lib.call("frame_palette", self._live(), index, buffer)
            palette = buffer.raw
        clear = self.index_zero_transparent and info.colour == 3
        return Frame(info.width, info.height, info.colour, palette, pixels, clear,
                     lambda opaque: self._rgba(index, opaque))

    def _rgba(self, index, opaque):
        info = self.frame_info(index)
        out, address = _native.new_bytes(info.rgba_bytes)
        written = ctypes.c_uint64()
        flags = _native.RGBA_OPAQUE if opaque else 0
        self._lib.call("frame_rgba", self._live(), index, flags, address, len(out), ctypes.byref(written))
        return out

    def __repr__(self):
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
            for m in self.members:
                if m.name == member:
                    return m.index
            raise KeyError(member)
        return int(member)

    def read(self, member):
        """The member's bytes (a MemberInfo, its index or its name)."""
        data = ctypes.c_void_p()
        size = ctypes.c_uint64()
        self._lib.call("archive_read", self._live(), self._index(member), ctypes.byref(data), ctypes.byref(size))
        try:
            return ctypes.string_at(data, size.value)
        finally:
            self._lib.free(data)

    def open(self, member):
        """The member opened as a Picture."""
        index = self._index(member)
        picture = ctypes.c_void_p()
        self._lib.call("archive_open_member", self._live(), index, ctypes.byref(picture))
        return Picture(self._lib, picture.value, self.members[index].name)

    def open_file(self, member):
        """The member as a binary file object named as the member, for
        Image.open() once register_pillow() has run."""
        index = self._index(member)
        stream = io.BytesIO(self.read(index))
        stream.name = self.members[index].name
        return stream

    def __repr__(self):
        return f"<plughost.Archive {self.name!r} {len(self.members)} members>"
