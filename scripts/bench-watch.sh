#!/usr/bin/env bash
# The live edit loop: from an edited PNG's last write to the rebuilt game
# file in MOD_DIR, for a sprite and for one member of a PACK archive of
# 10,000 members, with the watcher's own rebuild time beside it. The settle
# time is part of the delay by design; it is printed apart. A benchmark, not
# a test: the numbers are printed.
#   scripts/bench-watch.sh [BUILD] [SETTLE_MS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
build=${1:-build/native-release}
settle=${2:-500}
rounds=${3:-5}
if [ "$build" = build/native-release ]; then
  orva_build native-release plughost orva-gamefolder orva_all_plugins
fi
plughost="$build/host/plughost"
orva_workdir
trap 'kill -INT $(jobs -p) 2>/dev/null || true; wait || true; rm -rf "$work"' EXIT
"$plughost" samples "$work/game" >/dev/null
"$build/tools/orva-gamefolder" --same-named-pack 10000 "$work/game/packs/many.bin" >/dev/null
"$plughost" --plugins "$build/plugins" convert "$work/game" -o "$work/png" -q 2>/dev/null || [ $? -eq 1 ]
"$plughost" --plugins "$build/plugins" --json watch "$work/png" -o "$work/mod" --settle "$settle" -q \
  >"$work/lines" 2>"$work/err" &
python3 - "$work" "$settle" "$rounds" <<'PY'
import json, os, sys, time
sys.path.insert(0, 'scripts')
from png_rgba import decode, encode
work, settle, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def lines():
    with open(os.path.join(work, 'lines')) as f:
        return [json.loads(l) for l in f if l.strip()]
def wait_for(pred, start=0, limit=600):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for l in lines()[start:]:
            if pred(l): return l
        time.sleep(0.001)
    sys.exit('no line: ' + open(os.path.join(work, 'err')).read())
def png(width, height, rgba): return encode(width, height, rgba)
wait_for(lambda l: l.get('type') == 'watching')
cases = [('sprite', 'sprites/walker.spr.1.png', 'sprites/walker.spr', 'walker.spr'),
         ('member of 10,000', 'packs/many.bin/same~5000.bmp.png', 'packs/many.bin', 'many.bin')]
for label, png_rel, mod_rel, source in cases:
    path, target = os.path.join(work, 'png', png_rel), os.path.join(work, 'mod', mod_rel)
    w, h, rgba = decode(path)
    visible = [k for k in range(w * h) if rgba[4 * k + 3] == 255]
    colours = sorted({bytes(rgba[4 * k:4 * k + 4]) for k in visible})
    delays, rebuilds = [], []
    for r in range(rounds):
        edit = bytearray(rgba)
        # a colour the format holds: another colour of the frame, or any for a grey 24-bit bitmap
        colour = colours[(r + 1) % len(colours)] if len(colours) > 1 else bytes([r * 40 % 256, 7, 9, 255])
        at = visible[r % len(visible)]
        edit[4 * at:4 * at + 4] = colour
        before = os.stat(target).st_mtime_ns if os.path.exists(target) else 0
        seen = len(lines())
        with open(path, 'wb') as f: f.write(png(w, h, bytes(edit)))
        t0 = time.monotonic()
        while not os.path.exists(target) or os.stat(target).st_mtime_ns == before: time.sleep(0.0005)
        delays.append((time.monotonic() - t0) * 1000)
        l = wait_for(lambda l: l.get('source', '').endswith(source), seen)
        rebuilds.append(l.get('ms', -1))
        time.sleep(settle / 1000 * 2)
    med = lambda v: sorted(v)[len(v) // 2]
    print(f'{label}: last write -> rebuilt file in place: median {med(delays):.0f} ms '
          f'(min {min(delays):.0f}, max {max(delays):.0f}; settle {settle} ms of it), '
          f'the rebuild itself: median {med(rebuilds)} ms, over {rounds} saves')
PY
