"""The PNG files of the benchmark scripts, read and written without Pillow:
the RGBA of an 8-bit PNG as plughost writes it (RGB, RGBA or paletted, every
filter), and an RGBA picture written as a PNG with no filter."""
import struct
import zlib


def _chunks(b):
    i = 8
    while i < len(b):
        n, = struct.unpack('>I', b[i:i + 4])
        yield b[i + 4:i + 8], b[i + 8:i + 8 + n]
        i += 12 + n


def decode(path):
    """(width, height, RGBA bytearray) of the PNG file at path."""
    b = open(path, 'rb').read()
    idat, pal, trns = b'', [], b''
    for t, d in _chunks(b):
        if t == b'IHDR': w, h, _, ct = struct.unpack('>IIBB', d[:10])
        elif t == b'PLTE': pal = [d[i:i + 3] for i in range(0, len(d), 3)]
        elif t == b'tRNS': trns = d
        elif t == b'IDAT': idat += d
    bpp = {2: 3, 3: 1, 6: 4}[ct]
    raw, stride = zlib.decompress(idat), w * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            up = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + up) & 255
            elif f == 3: line[x] = (line[x] + (a + up) // 2) & 255
            elif f == 4:
                p = a + up - c
                pa, pb, pc = abs(p - a), abs(p - up), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else up if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    out = bytearray()
    for line in rows:
        for x in range(w):
            if ct == 3:
                k = line[x]
                out += pal[k] + bytes([trns[k] if k < len(trns) else 255])
            elif ct == 2: out += line[3 * x:3 * x + 3] + b'\xff'
            else: out += line[4 * x:4 * x + 4]
    return w, h, out


def encode(w, h, rgba, level=6):
    """The bytes of an 8-bit RGBA PNG of the picture, rows unfiltered."""
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    raw = b''.join(b'\0' + bytes(rgba[4 * w * y:4 * w * (y + 1)]) for y in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, level)) + chunk(b'IEND', b''))
