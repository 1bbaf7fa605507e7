#!/usr/bin/env bash
# The round trip at game scale: a generated game folder of about 5,000 files
# converted, 1 % of its frames edited (one pixel each, painted with the
# colour of another pixel of the same frame), and imported into a new
# folder; the time of the import against the convert (ratio) and the peak
# memory of each. A benchmark, not a test: the numbers are printed.
#   scripts/bench-import.sh [FILES] [JOBS]     (JOBS: ORVA_JOBS, see scripts/lib.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
files=${1:-5000}
jobs=${2:-$(orva_jobs)}
build=build/native-release
orva_build native-release plughost orva-gamefolder orva_all_plugins
plughost="$build/host/plughost --plugins $build/plugins"
orva_workdir
orva_gamefolder "$build" "$work/game" "$files"

timed() {  # label command...: "seconds kilobytes" of the command
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
  tail -1 "$work/time"  # after "Command exited with non-zero status 1", when it did
}
read -r convert_s convert_kb < <(timed $plughost convert "$work/game" -o "$work/png" -j "$jobs" -q)

# Every 100th frame PNG of the manifest, edited in place (8-bit PNGs as
# plughost writes them: RGB, paletted, RGBA; saved again as RGBA).
edited=$(python3 - "$work/png" <<'PY'
import json, struct, sys, zlib
root = sys.argv[1]
def chunks(b):
    i = 8
    while i < len(b):
        n, = struct.unpack('>I', b[i:i + 4]); yield b[i + 4:i + 8], b[i + 8:i + 8 + n]; i += 12 + n
def rgba(path):
    b = open(path, 'rb').read(); idat = b''; pal = []; trns = b''
    for t, d in chunks(b):
        if t == b'IHDR': w, h, depth, ct = struct.unpack('>IIBB', d[:10])
        elif t == b'PLTE': pal = [d[i:i + 3] for i in range(0, len(d), 3)]
        elif t == b'tRNS': trns = d
        elif t == b'IDAT': idat += d
    bpp = {2: 3, 3: 1, 6: 4}[ct]; raw = zlib.decompress(idat); stride = w * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride]); at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0; up = prev[x]; c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + up) & 255
            elif f == 3: line[x] = (line[x] + (a + up) // 2) & 255
            elif f == 4:
                p = a + up - c; pa, pb, pc = abs(p - a), abs(p - up), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else up if pb <= pc else c)) & 255
        rows.append(line); prev = line
    out = bytearray()
    for line in rows:
        for x in range(w):
            if ct == 3:
                k = line[x]; out += pal[k] + bytes([trns[k] if k < len(trns) else 255])
            elif ct == 2: out += line[3 * x:3 * x + 3] + b'\xff'
            else: out += line[4 * x:4 * x + 4]
    return w, h, out
def save(path, w, h, px):
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    raw = b''.join(b'\0' + bytes(px[4 * w * y:4 * w * (y + 1)]) for y in range(h))
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
                           chunk(b'IDAT', zlib.compress(raw, 1)) + chunk(b'IEND', b''))
frames = [o['path'] for s in json.load(open(root + '/manifest.json'))['sources'] for o in s['outputs']
          if o['role'] == 'frame' and o.get('path')]
count = 0
for path in frames[::100]:
    w, h, px = rgba(root + '/' + path)
    seen = [i for i in range(w * h) if px[4 * i + 3] == 255]
    other = next((j for j in seen if px[4 * j:4 * j + 4] != px[4 * seen[0]:4 * seen[0] + 4]), None) if seen else None
    if other is None: continue
    px[4 * seen[0]:4 * seen[0] + 4] = px[4 * other:4 * other + 4]
    save(root + '/' + path, w, h, px); count += 1
print(f'{count} of {len(frames)}')
PY
)
read -r import_s import_kb < <(timed $plughost import "$work/png" -o "$work/mod" -j "$jobs" -q)
$plughost --json import "$work/png" -o "$work/mod2" -j "$jobs" --changed-only >"$work/lines" 2>/dev/null || true
printf 'import, %s files, %s frames edited: %.2f s against convert %.2f s (ratio %.2f), peak memory %d MB (convert %d MB), -j %s\n' \
  "$files" "$edited" "$import_s" "$convert_s" "$(awk -v a="$import_s" -v b="$convert_s" 'BEGIN { print a / b }')" \
  "$((import_kb / 1024))" "$((convert_kb / 1024))" "$jobs"
tail -1 "$work/lines"
