"""The package against Pillow, in one run: python bench/bench.py DIR, where DIR
holds big.bmp (4096 x 4096, 24 bits) and big-sheet.dtx (orva-bench-files).
Prints the best of several rounds of each step and the ratios."""

import ctypes
import sys
import time
from pathlib import Path

from PIL import Image

import plughost
from plughost import _native


def best(fn, rounds=7):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def once(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def bitmap(path):
    plughost.register_pillow(bmp=True)

    def pillow():  # Pillow's own BMP reader, the peer
        with Image.open(path, formats=["BMP"]) as image:
            image.load()

    def ours():  # Image.open(...).load() through dibimage
        with Image.open(path, formats=["PLUGHOST"]) as image:
            image.load()

    # The first decode of each in this process: ours then meets no freed
    # blocks to reuse, so every page of the file's copy and of the plugin's
    # pixels is a fresh one.
    t_first_ours, t_first_pillow = once(ours), once(pillow)

    # The steps of ours, each timed alone.
    lib = _native.library()
    info = _native.FrameInfo()

    def open_only():  # the plugin reads the file
        with plughost.open(path):
            pass

    def decode():  # open, the plugin's GetImage and the library's checks, close
        with plughost.open(path) as fresh:
            lib.call("frame_info_get", fresh._handle, 0, ctypes.byref(info))

    picture = plughost.open(path)
    decode()
    size = (info.width, info.height)
    kept = Image.core.new("RGB", size)

    def rows():  # the one pass of the kept frame into a new Pillow image's rows
        core = Image.core.new("RGB", size)
        lib.call("frame_rows", picture._handle, 0, _native.ROWS_RGB_AS_4, dict(core.unsafe_ptrs)["image"], info.height)

    def rows_kept():  # the same pass into an image whose pages are there already
        lib.call("frame_rows", picture._handle, 0, _native.ROWS_RGB_AS_4, dict(kept.unsafe_ptrs)["image"], info.height)

    def new_image():  # the bound of a new image: Pillow's blocks allocated and written once
        Image.Image()._new(Image.core.new("RGB", size)).paste((1, 2, 3), (0, 0) + size)

    data = bytearray(path.stat().st_size)

    def read_file():  # the bound of reading the file: into memory already there
        with open(path, "rb", buffering=0) as f:
            f.readinto(data)

    pixels = picture.frames[0].pixels
    copy = bytearray(len(pixels))

    def copy_pixels():  # one copy of the frame's bytes between pages already there
        ctypes.memmove((ctypes.c_char * len(copy)).from_buffer(copy), pixels, len(pixels))

    with Image.open(path, formats=["BMP"]) as theirs, Image.open(path, formats=["PLUGHOST"]) as mine:
        assert mine.tobytes() == theirs.tobytes(), "the two decoders disagree"
    t_pillow, t_ours = best(pillow), best(ours)
    t_open, t_decode, t_rows, t_rows_kept = best(open_only), best(decode), best(rows), best(rows_kept)
    t_new, t_read, t_copy = best(new_image), best(read_file), best(copy_pixels)
    megapixels = info.width * info.height / 1e6
    ms = lambda t: f"{t * 1e3:8.1f} ms"  # noqa: E731
    print(f"bitmap {info.width} x {info.height} 24-bit ({path.stat().st_size / 2**20:.0f} MiB), Image.open().load():")
    print(f"  Pillow's BMP decoder         {ms(t_pillow)}  {megapixels / t_pillow:7.0f} Mpx/s")
    print(f"  plughost (bmp=True)          {ms(t_ours)}  {megapixels / t_ours:7.0f} Mpx/s"
          f"  ratio ours/Pillow {t_ours / t_pillow:.2f}")
    print(f"  first of each in the process: Pillow {t_first_pillow * 1e3:.1f} ms, ours {t_first_ours * 1e3:.1f} ms"
          f" (ratio {t_first_ours / t_first_pillow:.2f})")
    print("  steps of ours:")
    print(f"    open (the plugin reads)    {ms(t_open)}  (reading the file into memory already there: {ms(t_read)})")
    print(f"    GetImage and checks        {ms(t_decode - t_open)}  (a copy of the frame's bytes: {ms(t_copy)})")
    print(f"    one pass into Pillow's rows{ms(t_rows)}  (into an image already there: {ms(t_rows_kept)})")
    print(f"  a new Pillow image, written once {ms(t_new)}  (the floor of every decoder into one)")
    picture.close()


def sheet(path):
    import numpy

    def frames_to_numpy():
        with plughost.open(path) as picture:
            return [numpy.asarray(f) for f in picture.frames]

    def rgba_to_numpy():
        with plughost.open(path) as picture:
            return [numpy.frombuffer(picture.frames[i].rgba(), numpy.uint8) for i in range(len(picture.frames))]

    def open_only():
        with plughost.open(path) as picture:
            return picture.frame_count

    def bytes_copy():  # the bound: one copy of every frame's bytes
        return [bytes(memoryview(a)) for a in arrays]

    arrays = frames_to_numpy()
    assert all(not a.flags.owndata for a in arrays)  # numpy's arrays over the frames' own bytes, no copy
    pixels = sum(a.shape[0] * a.shape[1] for a in arrays)
    t_open, t_frames, t_rgba = best(open_only, 3), best(frames_to_numpy, 3), best(rgba_to_numpy, 3)
    t_copy = best(bytes_copy, 3)
    print(f"sheet {len(arrays)} frames of {arrays[0].shape[1]} x {arrays[0].shape[0]} "
          f"({path.stat().st_size / 2**20:.0f} MiB packed):")
    print(f"  open (inflate + checks)      {t_open * 1e3:8.1f} ms")
    print(f"  every frame to numpy (RGB)   {t_frames * 1e3:8.1f} ms  {pixels / 1e6 / t_frames:7.0f} Mpx/s")
    print(f"  every frame as RGBA to numpy {t_rgba * 1e3:8.1f} ms  {pixels / 1e6 / t_rgba:7.0f} Mpx/s")
    print(f"  (one copy of every frame     {t_copy * 1e3:8.1f} ms, the bound of a copy out of the plugin's blocks)")


if __name__ == "__main__":
    folder = Path(sys.argv[1])
    bitmap(folder / "big.bmp")
    sheet(folder / "big-sheet.dtx")
