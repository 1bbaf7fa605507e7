"""The Pillow plugin: Image.open() of sprites, sheets and .dmm images, and
Image.save() of sprites, sheets and (with bmp=True) bitmaps.

Written against what Pillow 9.4 and every later version share: ImageFile's
_open/seek/tell/load hooks, Image.register_open/register_save/
register_save_all/register_extension and the list Image.ID of openers.
Since Pillow 10.1 an image's mode is a read-only property over _mode, so the
mode is set through _set_mode; the size goes through _size in every
version. Pixels come in through Image.frombytes and the core image is taken
over, so no decoder or tile of Pillow's is used."""

import os

from PIL import Image, ImageFile, ImagePalette, ImageSequence

from . import _api, _errors

FORMAT = "PLUGHOST"
SUFFIXES = (".spr", ".dtx", ".dtx.zip", ".dmm")
WRITTEN = (".spr", ".dtx", ".dtx.zip")  # and .bmp with bmp=True
# What Pillow's animated formats give: the time of a frame in milliseconds
# (plughost convert's animations run at 10 frames a second) and a loop count
# (0: for ever).
FRAME_MILLISECONDS = 100

_bmp = False


def _name_of(fp, filename):
    for name in (filename, getattr(fp, "name", None)):
        if isinstance(name, (str, bytes, os.PathLike)) and os.fspath(name):
            return os.fsdecode(name)
    return ""


def _ours(name):
    suffixes = SUFFIXES + (".bmp",) if _bmp else SUFFIXES
    return name.lower().endswith(suffixes)


class PlughostImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Orva plugin formats (sprites, texture sheets, .dmm images)"

    def _open(self):
        name = _name_of(self.fp, self.filename)
        data = None
        if not name:
            # A stream without a name: ours only when its first bytes say so.
            self.fp.seek(0)
            data = self.fp.read()
            name = _api._name_from_head(data) or ""
            if name.endswith(".bmp") and not _bmp:
                name = ""
        if not _ours(name):
            raise SyntaxError("not a file plughost serves")  # Pillow then tries its other openers
        path = self.filename if isinstance(self.filename, (str, bytes, os.PathLike)) and self.filename else None
        try:
            if path and os.path.isfile(path):
                self._picture = _api.open(path)  # a .dmm is only read from its path
            else:
                if data is None:
                    self.fp.seek(0)
                    data = self.fp.read()
                self._picture = _api.open(data, name=os.path.basename(name))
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
        # The frame is decoded here, whole, and its core image set, so that a
        # frame reached by seek() is as loaded as the first (Pillow's writers
        # read im.im of every frame of a save_all).
        image = self._picture.to_pil(index)
        self._frame = index
        self._size = image.size
        self._set_mode(image.mode)
        self.info.pop("transparency", None)
        self.palette = None
        self.im = image.im
        colour = "indexed"
        if image.mode == "P":
            self.palette = ImagePalette.raw("RGB", bytes(image.getpalette("RGB")))
            if "transparency" in image.info:
                self.info["transparency"] = image.info["transparency"]
        else:
            colour = image.mode.lower()
        self.info.update(plugin=self._picture.plugin, frame=index, frame_count=self._picture.frame_count, colour=colour)
        if self._picture.frame_count > 1:
            self.info.update(duration=FRAME_MILLISECONDS, loop=0)
        self.tile = []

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
    # The name decides, and _open sees it; Pillow goes on when it is not ours.
    return True


def _target(filename):
    name = os.fsdecode(filename) if filename else ""
    if not name.lower().endswith(WRITTEN + ((".bmp",) if _bmp else ())):
        raise ValueError(f"plughost writes .spr, .dtx, .dtx.zip{' and .bmp' if _bmp else ''}, not {name!r}")
    return name


def _write(frames, fp, filename):
    fp.write(_api.write(frames, _target(filename)))


def _save(im, fp, filename):
    _write([im], fp, filename)


def _save_all(im, fp, filename):
    frames = []
    for source in [im] + list(im.encoderinfo.get("append_images", [])):
        for frame in ImageSequence.Iterator(source):
            frames.append(frame.copy())
    _write(frames, fp, filename)


def register_pillow(bmp=False):
    """Registers the opener for .spr, .dtx, .dtx.zip and .dmm, ahead of
    Pillow's own (whose DIB reader would take some sheets), and the writer
    for .spr, .dtx and .dtx.zip. Pillow reads and writes .bmp itself;
    bmp=True adds .bmp to both, so that bitmaps go through the dibimage
    plugin and are written as it reads them."""
    global _bmp
    _bmp = bool(bmp)
    Image.preinit()
    Image.register_open(FORMAT, PlughostImageFile, _accept)
    if FORMAT in Image.ID:
        Image.ID.remove(FORMAT)
    Image.ID.insert(0, FORMAT)
    Image.register_save(FORMAT, _save)
    Image.register_save_all(FORMAT, _save_all)
    for suffix in (".spr", ".dtx", ".dmm", ".zip") + ((".bmp",) if bmp else ()):
        Image.register_extension(FORMAT, suffix)
    if not bmp and Image.EXTENSION.get(".bmp") == FORMAT:
        Image.register_extension("BMP", ".bmp")
