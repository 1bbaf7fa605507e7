"""Handles on many threads, and many of them over time."""

import os
import threading

import pytest

import plughost

FILES = ["sprites/rings.spr", "sheets/pulse.dtx", "sheets/atlas.dtx.zip", "bitmaps/target.bmp"]


def decode_all(path):
    with plughost.open(path) as picture:
        return [picture.frames[i].rgba() for i in range(len(picture.frames))]


def test_threads_on_their_own_handles(samples):
    expected = {f: decode_all(samples / f) for f in FILES}
    results, errors = [], []

    def work(name):
        try:
            for _ in range(5):
                results.append(decode_all(samples / name) == expected[name])
        except Exception as e:  # reported below, not lost in the thread
            errors.append(e)

    threads = [threading.Thread(target=work, args=(FILES[i % len(FILES)],)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and len(results) == 40 and all(results)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_open_close_cycles_leave_memory_flat(samples):
    path = samples / "sprites/walker.spr"
    data = (samples / "sheets/pulse.dtx").read_bytes()

    def cycle():
        with plughost.open(path) as picture:
            picture.frames[0]
        with plughost.open(data, name="pulse.dtx") as picture:
            picture.frames[0]
        with plughost.open(samples / "packs/things.bin") as archive:
            archive.open(0).close()

    for _ in range(1000):
        cycle()
    before = resident_bytes()
    for _ in range(9000):
        cycle()
    grown = resident_bytes() - before
    assert grown < 2 * 1024 * 1024, f"resident memory grew by {grown} bytes over 9000 cycles"
