#!/usr/bin/env bash
# A benchmark line, not a timed test: the gallery of a generated game folder of
# 5,000 files (tools/gamefolder's generator: levels of sprites, bitmaps,
# sheets, archives and a few broken files) in headless Chromium: the render
# time and size of index.html and of its heaviest further page, and whether
# every picture is two clicks from index.html.
#
#   scripts/bench-gallery.sh           FILES=1000 scripts/bench-gallery.sh
set -euo pipefail
cd "$(dirname "$0")/.."

files=${FILES:-5000}
if [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
# The gallery is timed, not the conversion: the native build serves.
[ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
cmake --build --preset native -j "${JOBS:-6}" >/dev/null
plughost=build/native/host/plughost

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/native/tools/orva-gamefolder "$work/game" --files "$files" >/dev/null
echo "== $(find "$work/game" -type f | wc -l) files in $(find "$work/game" -mindepth 1 -maxdepth 1 | wc -l) folders" >&2
"$plughost" convert "$work/game" -o "$work/gallery" -j "${JOBS:-6}" >/dev/null 2>&1 || [ $? -eq 1 ]
cd tests/browser
node bench.mjs "$work/gallery"
