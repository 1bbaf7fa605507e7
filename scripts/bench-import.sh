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
import json, sys
sys.path.insert(0, 'scripts')
from png_rgba import decode as rgba, encode
root = sys.argv[1]
def save(path, w, h, px): open(path, 'wb').write(encode(w, h, px, 1))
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
