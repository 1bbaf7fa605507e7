"""What Pillow's users lean on, as one table, and save_all from every
multi-frame source."""

import io
import struct

import pytest
from PIL import Image, ImageSequence, UnidentifiedImageError

import plughost

plughost.register_pillow()


def _dib_like_sheet():
    """A valid sheet whose declared length (its first 32-bit number) is 64,
    which Pillow's DIB reader takes for a header size: one 6 x 1 RGB frame."""
    data = plughost.write([(6, 1, "RGB", bytes(range(18)))], "dtx")
    assert struct.unpack_from("<i", data)[0] == 64
    return data


def _stream(data, name=None):
    stream = io.BytesIO(data)
    if name:
        stream.name = name
    return stream


CASES = [
    # (what, how to open, the exceptions it must be, or the format it opens as)
    ("junk with our suffix", lambda s: Image.open(_stream(b"junk" * 10, "x.spr")),
     (UnidentifiedImageError, plughost.FormatError)),
    ("damaged sample", lambda s: Image.open(s / "broken/not-zlib.dtx"), (UnidentifiedImageError, plughost.FormatError)),
    ("missing file", lambda s: plughost.open(s / "nothing.spr"), (FileNotFoundError, plughost.Error)),
    ("missing file through Pillow", lambda s: Image.open(s / "nothing.spr"), (FileNotFoundError,)),
    ("a stream without a name, by content", lambda s: Image.open(_stream((s / "sprites/walker.spr").read_bytes())),
     "PLUGHOST"),
    ("a stream with a name", lambda s: Image.open(_stream((s / "sheets/pulse.dtx").read_bytes(), "p.dtx")), "PLUGHOST"),
    ("plughost.open of a file object", lambda s: plughost.open(io.BytesIO((s / "sprites/walker.spr").read_bytes())),
     plughost.Picture),
    ("plughost.open of a named file object", lambda s: plughost.open(_stream((s / "sheets/pulse.dtx").read_bytes(),
                                                                             "/any/where/p.dtx")), plughost.Picture),
    ("plughost.open of unnamed junk", lambda s: plughost.open(io.BytesIO(b"nothing we know")), (plughost.Unsupported,)),
    ("a sheet Pillow's DIB reader would take", lambda s: Image.open(_stream(_dib_like_sheet(), "d.dtx")), "PLUGHOST"),
    ("a bitmap stays Pillow's", lambda s: Image.open(s / "bitmaps/gradient.bmp"), "BMP"),
]


@pytest.mark.parametrize("what, opener, expected", CASES, ids=[c[0] for c in CASES])
def test_conventions(samples, what, opener, expected):
    if isinstance(expected, tuple):
        with pytest.raises(expected[0]) as caught:
            opener(samples)
        for cls in expected:
            assert isinstance(caught.value, cls)
        if isinstance(caught.value, plughost.FormatError):
            assert caught.value.reason and "damaged" in str(caught.value)
        return
    opened = opener(samples)
    try:
        if isinstance(expected, str):
            assert opened.format == expected
            opened.load()
        else:
            assert isinstance(opened, expected)
    finally:
        opened.close()


def test_permission_error(samples, tmp_path):
    import os

    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    locked = tmp_path / "locked.spr"
    locked.write_bytes((samples / "sprites/walker.spr").read_bytes())
    locked.chmod(0)
    with pytest.raises(PermissionError) as caught:
        plughost.open(locked)
    assert isinstance(caught.value, plughost.Error)


@pytest.mark.parametrize("relative", ["sprites/walker.spr", "sheets/pulse.dtx"])
@pytest.mark.parametrize("suffix", [".apng.png", ".gif", ".webp", ".tiff"])
def test_save_all_from_multi_frame_sources(samples, tmp_path, relative, suffix):
    with Image.open(samples / relative) as image:
        assert image.n_frames > 1 and image.info["duration"] == 100 and image.info["loop"] == 0
        wanted = [(frame.convert("RGBA").tobytes(), frame.convert("RGB").tobytes())
                  for frame in ImageSequence.Iterator(image)]
        image.seek(0)
        out = tmp_path / ("x" + suffix)
        image.save(out, save_all=True, **({"lossless": True} if suffix == ".webp" else {}))
    with Image.open(out) as back:
        assert back.n_frames == len(wanted)
        # APNG keeps every frame as it was, TIFF its colours (Pillow writes P
        # without its transparency); GIF and WebP are Pillow's own conversions.
        if suffix in (".apng.png", ".tiff"):
            mode, k = ("RGBA", 0) if suffix == ".apng.png" else ("RGB", 1)
            for i, frame in enumerate(ImageSequence.Iterator(back)):
                assert frame.convert(mode).tobytes() == wanted[i][k], f"frame {i}"
