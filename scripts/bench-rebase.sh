#!/usr/bin/env bash
# rebase at game scale: a generated version (orva-gamefolder) converted, a
# modder's edits painted into it (one pixel of every frame of each source
# that changes upstream, pixels or palette, and of every 30th frame besides),
# carried onto the generated next version; against a convert of the new
# version (the work rebase cannot do without), and again with the old
# version moved away (no old frame read: what reading the old frames costs).
# A benchmark, not a test: the numbers are printed.
#   scripts/bench-rebase.sh [FILES] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-2000}
jobs=${2:-$(nproc)}
build=build/native-release
cmake --preset native-release >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-4}" --target plughost orva-gamefolder orva_all_plugins >/dev/null
plughost="$build/host/plughost --plugins $build/plugins"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/orva-gamefolder" "$work/v1" --files "$files" >/dev/null
"$build/tools/orva-gamefolder" "$work/v2" --files "$files" --version 2 --change-every "${CHANGE_EVERY:-20}" \
  --expect "$work/expected.txt" >/dev/null
$plughost convert "$work/v1" -o "$work/png" -j "$jobs" -q >/dev/null 2>&1 || [ $? -eq 1 ]

# The edits: pixel 0 of an 8-bit PNG painted with the value of pixel 1.
changed=$(grep -E '^(palette-only|pixels-changed) ' "$work/expected.txt" | cut -d' ' -f2 | tr '\\' / | sort -u)
pngs=$( (for s in $changed; do ls "$work/png/$s".*png "$work/png/$s.png" 2>/dev/null || true; done
  find "$work/png" -name '*.png' ! -path '*/thumbs/*' | LC_ALL=C sort | awk 'NR % 30 == 0') | sort -u)
edited=$(python3 - $pngs <<'PY'
import struct, sys, zlib
def paeth(a, b, c):
    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c
def edit(path):
    data = open(path, 'rb').read()
    pos, chunks = 8, []
    while pos < len(data):
        n, = struct.unpack('>I', data[pos:pos + 4])
        chunks.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n])); pos += 12 + n
    w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    if depth != 8 or interlace or w < 2 or ctype not in (2, 3, 6): return 0
    bpp = {3: 1, 2: 3, 6: 4}[ctype]
    raw = zlib.decompress(b''.join(c for t, c in chunks if t == b'IDAT'))
    stride, rows, prev = 1 + w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for i in range(len(line)):
            a = line[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[f]) & 255
        rows.append(line); prev = line
    if rows[0][:bpp] == rows[0][bpp:2 * bpp]: return 0
    rows[0][:bpp] = rows[0][bpp:2 * bpp]
    def chunk(t, c): return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c))
    body = b''.join(chunk(t, c) for t, c in chunks if t not in (b'IDAT', b'IEND'))
    open(path, 'wb').write(data[:8] + body + chunk(b'IDAT', zlib.compress(b''.join(b'\0' + r for r in rows))) +
                           chunk(b'IEND', b''))
    return 1
print(sum(edit(p) for p in sys.argv[1:]))
PY
)

timed() {  # command...: "seconds kilobytes" of the command; its output in $work/out
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>/dev/null || [ $? -eq 1 ]
  tail -1 "$work/time"
}
read -r convert_s convert_kb < <(timed $plughost convert "$work/v2" -o "$work/fresh" -j "$jobs" -q)
read -r rebase_s rebase_kb < <(timed $plughost --json rebase "$work/png" --onto "$work/v2" -o "$work/png2" -j "$jobs")
outcomes=$(python3 -c 'import collections, json, sys
c = collections.Counter(json.loads(l)["reason"] for l in sys.stdin if "\"reason\"" in l)
print(", ".join(f"{n} {r}" for r, n in sorted(c.items())))' <"$work/out")
mv "$work/v1" "$work/v1-away"
read -r away_s away_kb < <(timed $plughost rebase "$work/png" --onto "$work/v2" -o "$work/png3" -j "$jobs")
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
echo "versions: $(find "$work/v2" -type f | wc -l) files, $edited edits ($outcomes); -j $jobs"
printf '%-40s %8s s %8s KiB  %s\n' "convert of the new version" "$convert_s" "$convert_kb" ""
printf '%-40s %8s s %8s KiB  %s x convert\n' "rebase, the old version there" "$rebase_s" "$rebase_kb" "$(ratio "$rebase_s" "$convert_s")"
printf '%-40s %8s s %8s KiB  %s x convert\n' "rebase, the old version moved away" "$away_s" "$away_kb" "$(ratio "$away_s" "$convert_s")"
