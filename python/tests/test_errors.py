"""Every way to fail raises its own exception: no plugin takes it, a plugin
fails on it, a handle is closed, an index is past the end."""

import io
import struct

import pytest
from PIL import Image, UnidentifiedImageError

import plughost

plughost.register_pillow()


@pytest.mark.parametrize(
    "data, name, error, details",
    [
        (b"no image here", "garbage.png", plughost.Unsupported, None),
        (b"no image here", "garbage.zip", plughost.Unsupported, None),
        (b"no image here", "garbage.spr", plughost.FormatError, ("palimage", "Open", "BadFormat")),
        (b"", "empty.dtx", plughost.FormatError, ("tilesheet", "Open", "BadFormat")),
    ],
)
def test_bytes_no_plugin_takes(data, name, error, details):
    with pytest.raises(error) as caught:
        plughost.open(data, name=name)
    assert isinstance(caught.value, plughost.Error) and isinstance(caught.value, OSError)
    if details:
        assert (caught.value.plugin, caught.value.call, caught.value.code) == details


@pytest.mark.parametrize(
    "relative, details",
    [("broken/not-zlib.dtx", ("tilesheet", "Open", "BadFormat")), ("broken/cut.bin", ("flatarchive", "Open", "BadFormat"))],
)
def test_broken_samples(samples, relative, details):
    with pytest.raises(plughost.FormatError) as caught:
        plughost.open(samples / relative)
    assert (caught.value.plugin, caught.value.call, caught.value.code) == details
    assert "damaged" in caught.value.reason


def test_broken_frame_and_frames_past_the_end(samples):
    with plughost.open(samples / "broken/too-wide.spr") as picture:
        with pytest.raises(plughost.FormatError) as caught:
            picture.frames[0]
        assert (caught.value.call, caught.value.code) == ("GetImage", "Failed")
        with pytest.raises(IndexError):
            picture.frames[1]
    with pytest.raises(plughost.FormatError):  # Pillow decodes the first frame when it opens
        Image.open(samples / "broken/too-wide.spr")
    with Image.open(samples / "sprites/walker.spr") as image:
        for frame in (4, -1):
            with pytest.raises(EOFError):
                image.seek(frame)
        assert image.tell() == 0


def test_pillow_unidentified_and_files_pillow_keeps(samples):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"no image at all, in no format"))
    with Image.open(samples / "bitmaps/gradient.bmp") as image:
        assert image.format == "BMP"  # Pillow's own, unless register_pillow(bmp=True)


def test_closed_handles(samples):
    picture = plughost.open(samples / "sprites/walker.spr")
    frames = picture.frames
    picture.close()
    picture.close()  # a second close does nothing
    with pytest.raises(plughost.Closed):
        frames[0]
    with pytest.raises(ValueError):
        picture.frame(0)
    with plughost.open(samples / "packs/things.bin") as archive:
        pass
    for call in (archive.read, archive.open, archive.open_file):
        with pytest.raises(plughost.Closed):
            call(0)


def test_archive_errors(samples, tmp_path):
    with plughost.open(samples / "packs/things.bin") as archive:
        with pytest.raises(IndexError):
            archive.read(len(archive.members))
        with pytest.raises(plughost.FormatError) as caught:
            archive.open("broken-magic.bmp")
        assert (caught.value.plugin, caught.value.code) == ("dibimage", "BadFormat")
    # One member listed with more bytes than the whole archive holds.
    entry = b"big.bmp".ljust(64, b"\0") + struct.pack("<II", 80, 100000)
    (tmp_path / "past.bin").write_bytes(b"PACK" + struct.pack("<I", 1) + entry + bytes(10))
    with plughost.open(tmp_path / "past.bin") as archive:
        assert archive.members[0].size == 100000
        with pytest.raises(plughost.FormatError) as caught:
            archive.read(0)
        assert (caught.value.status, caught.value.code) == ("RunsPastEnd", "RunsPastEnd")


def test_files_that_are_not_there(samples):
    with pytest.raises(plughost.Error) as caught:
        plughost.open(samples / "no-such.spr")
    assert caught.value.status == "Unreadable"
    with pytest.raises(plughost.Error) as caught:
        plughost.open(samples / "sprites")
    assert caught.value.status == "Unreadable"
    with pytest.raises(plughost.Error) as caught:
        plughost.Session(str(samples / "sprites"))
    assert caught.value.status == "NoPlugins"
