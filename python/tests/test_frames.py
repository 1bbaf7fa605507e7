"""Every frame of every sample through the package and through Pillow equals
plughost convert's PNG of it, pixel for pixel (palette and transparency
included)."""

import pytest
from PIL import Image

import plughost

plughost.register_pillow()

PICTURES = [
    "sprites/walker.spr", "sprites/checker.spr", "sprites/rings.spr", "sheets/pulse.dtx", "sheets/atlas.dtx.zip",
    "maps/hills.dmm", "maps/valley.dmm", "bitmaps/target.bmp", "bitmaps/gradient.bmp", "bitmaps/board-top-down.bmp",
]
ARCHIVES = {"data/TEX.DAT": 10, "packs/things.bin": 5}


def frame_outputs(converted, relative, member=None):
    out, sources = converted
    source = next(s for s in sources if s["path"].endswith("/" + relative))
    frames = [o for o in source["outputs"] if o["role"] == "frame" and o.get("member") == member]
    return {o["frame"]: out / o["path"] for o in frames}


def assert_same(image, png_path):
    with Image.open(png_path) as png:
        png.load()
        assert (image.mode, image.size) == (png.mode, png.size)
        assert image.info.get("transparency") == png.info.get("transparency")
        if image.mode == "P":
            assert image.getpalette() == png.getpalette()
        assert image.tobytes() == png.tobytes()


@pytest.mark.parametrize("relative", PICTURES)
def test_pillow_frames_equal_plughost_png(samples, converted, relative):
    pngs = frame_outputs(converted, relative)
    assert pngs
    if relative.endswith(".bmp"):  # Pillow keeps .bmp for itself: ours through to_pil()
        with plughost.open(samples / relative) as picture:
            assert len(picture.frames) == len(pngs)
            for index, png in pngs.items():
                assert_same(picture.frames[index].to_pil(), png)
        return
    with Image.open(samples / relative) as image:
        assert image.format == "PLUGHOST"
        assert image.n_frames == len(pngs) and image.is_animated == (len(pngs) > 1)
        for index, png in sorted(pngs.items()):
            image.seek(index)
            assert image.tell() == index and image.info["frame"] == index
            assert_same(image, png)


@pytest.mark.parametrize("relative", sorted(ARCHIVES))
def test_archive_members_listed_read_and_decoded(samples, converted, relative):
    with plughost.open(samples / relative) as archive:
        assert isinstance(archive, plughost.Archive)
        assert len(archive.members) == ARCHIVES[relative]
        decoded = 0
        for member in archive.members:
            data = archive.read(member)
            assert len(data) == member.size
            pngs = frame_outputs(converted, relative, member.name)
            if not pngs:
                continue
            if member.name.endswith(".bmp"):
                with archive.open(member) as picture:
                    images = [picture.frames[i].to_pil() for i in sorted(pngs)]
            else:
                image = Image.open(archive.open_file(member))
                images = []
                for i in sorted(pngs):
                    image.seek(i)
                    image.load()
                    images.append(image.copy())
                image.close()
            for index, image in zip(sorted(pngs), images):
                assert_same(image, pngs[index])
                decoded += 1
        assert decoded > 0


def test_frame_fields_numpy_and_rgba(samples):
    numpy = pytest.importorskip("numpy")
    with plughost.open(samples / "sprites/walker.spr") as sprite, plughost.open(samples / "sheets/atlas.dtx.zip") as sheet:
        frame = sprite.frames[1]
        assert (frame.colour, frame.mode, frame.colour_type) == ("indexed", "P", 3)
        assert len(frame.palette) == 768 and len(frame.pixels) == frame.width * frame.height
        indices = numpy.asarray(frame)
        assert indices.shape == (frame.height, frame.width) and indices.tobytes() == frame.pixels
        # Over the frame's own bytes: no copy, read-only.
        assert not indices.flags.owndata and not indices.flags.writeable
        assert indices.__array_interface__["data"][0] == numpy.frombuffer(frame.pixels, numpy.uint8).ctypes.data
        rgba = numpy.frombuffer(frame.rgba(), numpy.uint8).reshape(frame.height, frame.width, 4)
        palette = numpy.frombuffer(frame.palette, numpy.uint8).reshape(256, 3)
        assert (rgba[..., :3] == palette[indices]).all()
        assert ((rgba[..., 3] == 0) == (indices == 0)).all()
        assert (numpy.frombuffer(frame.rgba(opaque=True), numpy.uint8)[3::4] == 255).all()
        wide = sheet.frames[-1]
        assert numpy.asarray(wide).shape == (wide.height, wide.width, 4)
        assert frame.to_pil(opaque=True).info.get("transparency") is None


def test_bytes_and_files_give_the_same_frames(samples):
    data = (samples / "sheets/pulse.dtx").read_bytes()
    with plughost.open(samples / "sheets/pulse.dtx") as a, plughost.open(data, name="pulse.dtx") as b:
        assert [f.pixels for f in a.frames] == [f.pixels for f in b.frames]
        assert a.frames[-1].pixels == a.frames[len(a.frames) - 1].pixels


def test_opener_with_a_read_only_mode(samples, monkeypatch):
    """Since Pillow 10.1 mode is a property over _mode that refuses to be set;
    the opener must not set it directly."""
    from plughost import _pillow

    def refuse(self, value):
        if value:  # Pillow's own __init__ sets "" in 9.4
            raise AttributeError("mode is read-only")
        self._mode = value

    monkeypatch.setattr(_pillow.PlughostImageFile, "mode", property(lambda self: self._mode, refuse), raising=False)
    with Image.open(samples / "sheets/atlas.dtx.zip") as image:
        image.seek(2)
        assert image.mode == "RGBA" and image.load() is not None


def _bitmap(width, height, bits, top_down, seed):
    """An uncompressed bitmap as dibimage reads it: rows padded to 4 bytes,
    bottom row first unless top_down (a negative height)."""
    import struct

    row = width * bits // 8
    stride = (row + 3) // 4 * 4
    table = b"".join(bytes((i, 255 - i, i * 3 % 256, 0)) for i in range(256)) if bits == 8 else b""
    offset = 54 + len(table)
    rows = b"".join(bytes((seed + y * 37 + k * 11) % 256 for k in range(row)) + b"\0" * (stride - row)
                    for y in range(height))
    head = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0, 0, 2835, 2835,
                       256 if bits == 8 else 0, 0)
    return head + info + table + rows


# Widths around the steps of the fast paths (four and sixteen pixels) and
# rows with and without padding; both row orders; both depths.
@pytest.mark.parametrize("width", [1, 5, 6, 7, 13, 16, 33])
@pytest.mark.parametrize("bits, top_down", [(24, False), (24, True), (8, False), (8, True)])
def test_bitmaps_into_pillow_as_pillow_reads_them(tmp_path, width, bits, top_down):
    path = tmp_path / "x.bmp"
    path.write_bytes(_bitmap(width, 3, bits, top_down, seed=width))
    plughost.register_pillow(bmp=True)
    try:
        with Image.open(path) as ours, Image.open(path, formats=["BMP"]) as theirs:
            ours.load()
            assert ours.format == "PLUGHOST" and (ours.mode, ours.size) == (theirs.mode, theirs.size)
            assert ours.tobytes() == theirs.tobytes()
            if bits == 8:
                assert ours.getpalette() == theirs.getpalette()
        with plughost.open(path) as picture:  # straight into Pillow's rows and through bytes
            assert picture.to_pil().tobytes() == picture.frames[0].to_pil().tobytes()
    finally:
        plughost.register_pillow()
