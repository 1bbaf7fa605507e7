"""The Pillow plugin: Image.open() of sprites, sheets and .dmm images.

Written against what Pillow 9.4 and every later version share: ImageFile's
_open/seek/tell/load hooks, Image.register_open/register_extension and the
list Image.ID of openers. Since Pillow 10.1 an image's mode is a read-only
property over _mode, so the mode is set through _set_mode; the size goes
through _size in every version. Pixels come in through Image.frombytes and
the core image is taken over, so no decoder or tile of Pillow's is used."""

import os

from PIL import Image, ImageFile, ImagePalette

from . import _api, _errors

FORMAT = "PLUGHOST"
SUFFIXES = (".spr", ".dtx", ".dtx.zip", ".dmm")


def _name_of(fp, filename):
    for name in (filename, getattr(fp, "name", None)):
        if isinstance(name, (str, bytes, os.PathLike)) and os.fspath(name):
            return os.fsdecode(name)
    return ""


class PlughostImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Orva plugin formats (sprites, texture sheets, .dmm images)"
    suffixes = SUFFIXES

    def _open(self):
        name = _name_of(self.fp, self.filename)
        if not name.lower().endswith(self.suffixes):
            raise SyntaxError("not a file plughost serves")  # Pillow then tries its other openers
        path = self.filename if isinstance(self.filename, (str, bytes, os.PathLike)) and self.filename else None
        try:
            if path and os.path.isfile(path):
                self._picture = _api.open(path)  # a .dmm is only read from its path
            else:
                self.fp.seek(0)
                self._picture = _api.open(self.fp.read(), name=os.path.basename(name))
        except _errors.Unsupported as e:
            raise SyntaxError(str(e)) from e
        if not isinstance(self._picture, _api.Picture):
            self._picture.close()
            raise SyntaxError("an archive, not an image")
        self._frame = -1
        try:
            self._select(0)
        except BaseException:
            self._picture.close()
            raise

    def _set_mode(self, mode):
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode  # Pillow 10.1 and later
        else:
            self.mode = mode

    def _select(self, index):
        frame = self._picture.frame(index)
        self._frame = index
        self._current = frame
        self._size = frame.size
        self._set_mode(frame.mode)
        self.info.pop("transparency", None)
        self.palette = None
        if frame.colour_type == 3:
            self.palette = ImagePalette.raw("RGB", frame.palette)
            if frame.index_zero_transparent:
                self.info["transparency"] = 0
        self.info.update(
            plugin=self._picture.plugin, frame=index, frame_count=self._picture.frame_count, colour=frame.colour
        )
        self.tile = []
        self.im = None

    @property
    def n_frames(self):
        return self._picture.frame_count

    @property
    def is_animated(self):
        return self._picture.frame_count > 1

    def seek(self, frame):
        if frame < 0 or frame >= self._picture.frame_count:
            raise EOFError(f"no frame {frame}: the image has {self._picture.frame_count}")
        if frame != self._frame:
            self._select(frame)

    def tell(self):
        return self._frame

    def load(self):
        if self.im is None:
            image = self._current.to_pil()
            self.im = image.im
        return super(ImageFile.ImageFile, self).load()

    def _close_picture(self):
        picture = getattr(self, "_picture", None)
        if picture is not None:
            picture.close()

    def close(self):
        self._close_picture()
        super().close()

    def __exit__(self, *args):
        self._close_picture()
        return super().__exit__(*args)


def _accept(prefix):
    # Nothing in the first bytes tells these formats apart; _open decides by
    # the file's name and lets Pillow go on when it is not ours.
    return True


def register_pillow(bmp=False):
    """Registers the opener for .spr, .dtx, .dtx.zip and .dmm. Pillow reads
    .bmp itself; bmp=True puts our opener first and adds .bmp, so that
    Image.open() of a bitmap goes through the dibimage plugin."""
    Image.preinit()  # Pillow's own openers first, so that it keeps the files it reads
    suffixes = SUFFIXES + (".bmp",) if bmp else SUFFIXES
    PlughostImageFile.suffixes = suffixes
    Image.register_open(FORMAT, PlughostImageFile, _accept)
    for suffix in (".spr", ".dtx", ".dmm"):
        Image.register_extension(FORMAT, suffix)
    if bmp and FORMAT in Image.ID:
        Image.ID.remove(FORMAT)
        Image.ID.insert(0, FORMAT)
    elif not bmp and Image.ID and Image.ID[0] == FORMAT:
        Image.ID.remove(FORMAT)
        Image.ID.append(FORMAT)
