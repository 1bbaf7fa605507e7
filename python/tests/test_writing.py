"""New files written and opened ones rebuilt, from Python and through
Pillow: each read back by the plugins."""

import ctypes
import io
import os
import shutil
import subprocess
import threading
from pathlib import Path

import pytest
from PIL import Image, ImageSequence

import plughost
from plughost import _native

plughost.register_pillow()

PALETTE = b"".join(bytes((i * 7 % 256, 255 - i, i)) for i in range(256))


def _picture(mode, width=5, height=3, seed=1):
    channels = {"P": 1, "RGB": 3, "RGBA": 4}[mode]
    pixels = bytes((seed * 31 + k * 17) % 256 for k in range(width * height * channels))
    image = Image.frombytes(mode, (width, height), pixels)
    if mode == "P":
        image.putpalette(PALETTE)
    return image


def _held(value, bits):
    """What a 5-, 6- or 4-bit field holds of an 8-bit value: its nearest step, in the high bits."""
    step = 1 << (8 - bits)
    return min((value + step // 2) >> (8 - bits), (1 << bits) - 1) << (8 - bits)


def _as_format_holds(image, suffix):
    if suffix.startswith(".dtx") and image.mode == "RGB":
        r, g, b = image.split()
        return Image.merge("RGB", (r.point(lambda v: _held(v, 5)), g.point(lambda v: _held(v, 6)),
                                   b.point(lambda v: _held(v, 5))))
    if suffix.startswith(".dtx") and image.mode == "RGBA":
        return Image.merge("RGBA", [band.point(lambda v: _held(v, 4)) for band in image.split()])
    return image


@pytest.mark.parametrize("suffix, mode, frames", [
    (".spr", "P", 1), (".spr", "P", 3),
    (".bmp", "P", 1), (".bmp", "RGB", 1),
    (".dtx", "P", 2), (".dtx", "RGB", 2), (".dtx", "RGBA", 3), (".dtx.zip", "RGB", 1), (".dtx.zip", "RGBA", 1),
])
def test_write_and_read_back(tmp_path, suffix, mode, frames):
    plughost.register_pillow(bmp=suffix == ".bmp")
    try:
        images = [_picture(mode, 5 + i, 3 + i, seed=i) for i in range(frames)]
        out = tmp_path / ("x" + suffix)
        images[0].save(out, save_all=frames > 1, append_images=images[1:])
        with Image.open(out) as back:
            assert back.format == "PLUGHOST" and getattr(back, "n_frames", 1) == frames
            for i, frame in enumerate(ImageSequence.Iterator(back)):
                want = _as_format_holds(images[i], suffix)
                assert (frame.mode, frame.size) == (want.mode, want.size)
                assert frame.tobytes() == want.tobytes(), f"frame {i}"
                if mode == "P" and not suffix.startswith(".dtx"):
                    assert bytes(frame.getpalette()[:768]) == PALETTE
    finally:
        plughost.register_pillow()


def test_bitmap_writer_only_with_bmp(tmp_path):
    _picture("RGB").save(tmp_path / "pillow.bmp")
    plughost.register_pillow(bmp=True)
    try:
        _picture("RGB").save(tmp_path / "ours.bmp")
    finally:
        plughost.register_pillow()
    # Ours is read by dibimage and by Pillow's own reader as the picture it was.
    with plughost.open(tmp_path / "ours.bmp") as ours:
        assert ours.plugin == "dibimage" and ours.frames[0].pixels == _picture("RGB").tobytes()
    with Image.open(tmp_path / "ours.bmp") as pillow:
        assert pillow.format == "BMP" and pillow.tobytes() == _picture("RGB").tobytes()
    assert Image.open(tmp_path / "pillow.bmp").format == "BMP"


@pytest.mark.parametrize("frames, format, words", [
    ([_picture("RGB")], "spr", "Indexed frames"),
    ([_picture("P"), (2, 2, "P", bytes(4), bytes(768))], "spr", "one palette"),
    ([_picture("RGBA")], "bmp", "no alpha"),
    ([_picture("RGB"), _picture("RGB")], "bmp", "one frame"),
    ([_picture("RGB"), _picture("RGBA")], "dtx", "frame 1 is Rgba"),
    ([(40000, 1, "P", bytes(40000), bytes(768))], "spr", "sides of 1 to 32767"),
    ([(0, 0, "RGB", b"")], "dtx", "sides of 1"),
])
def test_write_refusals(frames, format, words):
    with pytest.raises(plughost.RebuildError) as caught:
        plughost.write(frames, format)
    assert words in caught.value.reason


def test_write_bad_buffers():
    with pytest.raises(plughost.Error) as caught:
        plughost.write([(4, 4, "RGB", bytes(47))], "dtx")
    assert "47 bytes, not the 48" in str(caught.value)
    with pytest.raises(ValueError):
        plughost.write([_picture("RGB")], "png")
    with pytest.raises(ValueError):
        _picture("RGB").save(io.BytesIO(), format="PLUGHOST")  # no name to tell the format


def test_rebuild_keeps_bytes_and_refuses_what_the_format_cannot_hold(samples):
    path = samples / "sprites/walker.spr"
    original = path.read_bytes()
    with plughost.open(path) as picture:
        assert picture.rebuild({}) == original
        frame = picture.frames[1]
        edited = bytearray(frame.pixels)
        edited[0] = (edited[0] + 1) % 256
        rebuilt = picture.rebuild({1: (frame.width, frame.height, "P", bytes(edited))})
        assert len(rebuilt) == len(original) and rebuilt != original
        image = picture.frames[0].to_pil().convert("RGB")
        image.putpixel((0, 0), (1, 2, 254))  # a colour the palette lacks
        with pytest.raises(plughost.RebuildError) as caught:
            picture.rebuild({0: image})
        assert caught.value.reason.startswith("frame 0: ") and "x 0, y 0: #0102FE" in caught.value.reason
        assert picture.rebuild({0: image}, nearest=True) != original
        with pytest.raises(IndexError):
            picture.rebuild({picture.frame_count: image})
    with plughost.open(rebuilt, name="walker.spr") as back:
        assert back.frames[1].pixels == bytes(edited)


def test_rebuild_through_pillow_image_of_a_member(samples):
    with plughost.open(samples / "data/TEX.DAT") as archive:
        name = next(m.name for m in archive.members if m.name.endswith(".dtx") and "\\" in m.name)
        slashed = name.replace("\\", "/")
        assert archive.read(slashed) == archive.read(name)
        with archive.open(slashed) as picture:
            image = picture.frames[0].to_pil().convert("RGBA")
            image.putpixel((0, 0), (0, 0, 0, 0) if image.getpixel((0, 0))[3] else (8, 4, 8, 255))
            member = picture.rebuild({0: image})
        files = archive.rebuild({slashed: member})
    assert "TEX.DAT" in files and any(n.startswith("TEX") and n != "TEX.DAT" for n in files)
    folder = samples.parent / "rebuilt-tex"
    shutil.copytree(samples / "data", folder)
    for file_name, data in files.items():
        (folder / file_name).write_bytes(data)
    with plughost.open(folder / "TEX.DAT") as archive:
        assert archive.read(name) == member


def test_pack_rebuild_and_refusal(samples, tmp_path):
    with plughost.open(samples / "packs/things.bin") as archive:
        first = archive.members[0]
        files = archive.rebuild({first.name: b"new bytes"})
        assert list(files) == ["things.bin"]
        with pytest.raises(KeyError):
            archive.rebuild({"no such member": b""})
    (tmp_path / "things.bin").write_bytes(files["things.bin"])  # flatarchive reads files only
    with plughost.open(tmp_path / "things.bin") as back:
        assert back.read(0) == b"new bytes" and [m.name for m in back.members] == [m.name for m in archive.members]


@pytest.mark.parametrize("relative", ["sprites/walker.spr", "sheets/pulse.dtx", "sheets/atlas.dtx.zip", "bitmaps/gradient.bmp", "bitmaps/target.bmp"])
def test_straight_into_pillow_equals_through_bytes(samples, relative):
    with plughost.open(samples / relative) as picture:
        for i in range(picture.frame_count):
            direct, through = picture.to_pil(i), picture.frames[i].to_pil()
            assert (direct.mode, direct.size, direct.info) == (through.mode, through.size, through.info)
            assert direct.tobytes() == through.tobytes() and direct.getpalette() == through.getpalette()


def test_eight_threads(samples):
    errors = []
    sources = [samples / "sprites/walker.spr", samples / "sheets/pulse.dtx"]

    def work(k):
        try:
            for _ in range(10):
                with plughost.open(sources[k % 2]) as picture:
                    pixels = [f.pixels for f in picture.frames]
                    assert picture.rebuild({}) == sources[k % 2].read_bytes()
                with Image.open(sources[k % 2]) as image:
                    image.seek(image.n_frames - 1)
                    assert image.tobytes() == pixels[-1]
                assert plughost.write([_picture("RGB", seed=k)], "dtx")
        except Exception as e:  # reported below, with the thread
            errors.append((k, e))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_version_enum_session_and_repr(samples):
    assert plughost.__version__ == plughost._native.library().version
    assert plughost.__version__.count(".") == 2
    with plughost.Session() as session:
        with session.open(samples / "sprites/walker.spr") as picture:
            frame = picture.frames[0]
            assert frame.colour_type is plughost.ColourType.INDEXED and frame.colour_type == 3
            assert repr(frame) == f"<plughost.Frame {frame.width}x{frame.height} P>"
    with pytest.raises(plughost.Closed):
        session.open(samples / "sprites/walker.spr")


def test_records_match_the_header(tmp_path):
    """sizeof and offsetof of every record, from a C compiler over the header
    the package carries, against the ctypes layouts."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler")
    header = Path(plughost.__file__).parent / "_lib" / "include" / "plughost.h"
    lines = []
    for name, record in _native.RECORDS.items():
        lines.append(f'printf("{name} %zu\\n", sizeof({name}));')
        for field, *_ in record._fields_:
            lines.append(f'printf("{name}.{field} %zu\\n", offsetof({name}, {field}));')
    source = tmp_path / "layout.c"
    source.write_text('#include <stddef.h>\n#include <stdio.h>\n#include "plughost.h"\nint main(void) {\n'
                      + "\n".join(lines) + "\nreturn 0;\n}\n")
    subprocess.run([compiler, "-I", str(header.parent), str(source), "-o", str(tmp_path / "layout")], check=True)
    printed = subprocess.run([str(tmp_path / "layout")], check=True, capture_output=True, text=True).stdout
    expected = []
    for name, record in _native.RECORDS.items():
        expected.append(f"{name} {ctypes.sizeof(record)}")
        expected += [f"{name}.{field} {getattr(record, field).offset}" for field, *_ in record._fields_]
    assert printed.split("\n")[:-1] == expected


def test_readme_example_runs_as_written(samples, tmp_path):
    readme = os.environ.get("PLUGHOST_TEST_README")
    if not readme:
        pytest.skip("PLUGHOST_TEST_README names no README")
    text = Path(readme).read_text()
    start = text.index("```python\n", text.index("## From Python")) + len("```python\n")
    example = text[start:text.index("```\n", start)]
    (tmp_path / "samples").symlink_to(samples)
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        exec(compile(example, "README.md", "exec"), {})
    finally:
        os.chdir(cwd)
    assert (tmp_path / "pulse.apng.png").stat().st_size and (tmp_path / "copy.dtx").stat().st_size


def test_the_installed_wheel_is_what_runs():
    if not os.environ.get("PLUGHOST_TEST_INSTALLED"):
        pytest.skip("not run against an installed wheel")
    package = Path(plughost.__file__).resolve().parent
    assert "site-packages" in package.parts
    assert _native.library().path.resolve().parent == package / "_lib"
    assert sorted(p.name for p in (package / "_lib" / "plugins").glob("*.so")) == [
        "dibimage.so", "flatarchive.so", "libwinapi.so", "palimage.so", "splitarchive.so", "tilesheet.so"]
    assert (package / "py.typed").is_file()
