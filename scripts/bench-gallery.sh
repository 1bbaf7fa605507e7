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
. scripts/lib.sh

files=${FILES:-5000}
if [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
# The gallery is timed, not the build or the conversion, which the release
# build does (the sanitizers' build would only take longer).
build=build/native-release
orva_build native-release plughost orva-gamefolder orva_all_plugins
plughost=$build/host/plughost

orva_workdir
orva_gamefolder "$build" "$work/game" "$files"
echo "== $(find "$work/game" -type f | wc -l) files in $(find "$work/game" -mindepth 1 -maxdepth 1 | wc -l) folders" >&2
"$plughost" convert "$work/game" -o "$work/gallery" -j "$(orva_jobs)" >/dev/null 2>&1 || [ $? -eq 1 ]
cd tests/browser
node bench.mjs "$work/gallery"
