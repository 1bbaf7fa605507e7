#!/usr/bin/env bash
# The gallery in headless Chromium: makes the samples, converts them with
# animations, sheets and palettes (and forty copies of them, for a gallery of
# several pages) with the native plughost, writes the report of diff between
# a generated pair of versions and the conflicts page of a rebase, and runs
# tests/browser with node's test runner. Screenshots are left in
# build/browser-test/ to be looked at.
#
#   scripts/browser-test.sh
#   CHROMIUM=/path/to/chrome scripts/browser-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

for tool in node npm "${CHROMIUM:-/usr/bin/chromium}"; do
  command -v "$tool" >/dev/null || { echo "browser-test: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi

build_dir=build/native
orva_build native plughost orva_all_plugins
plughost=$build_dir/host/plughost

orva_workdir
"$plughost" samples "$work/samples" >/dev/null
status=0
"$plughost" convert "$work/samples" -o "$work/gallery" --animate --sheet --palette >/dev/null 2>&1 || status=$?
# The samples hold broken files on purpose: some items fail (exit 1).
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
  echo "browser-test: plughost convert of the samples exited $status" >&2
  exit 1
fi

# Forty copies of the samples: a gallery past what one page holds.
mkdir "$work/game"
for i in $(seq -w 1 40); do cp -r "$work/samples" "$work/game/part-$i"; done
"$plughost" convert "$work/game" -o "$work/split" -j "$(orva_jobs)" >/dev/null 2>&1 || [ $? -eq 1 ]

# The report of diff between a generated pair of versions.
gamefolder=$build_dir/tools/orva-gamefolder
"$gamefolder" "$work/v1" --files 100 --files-per-level 5 >/dev/null
"$gamefolder" "$work/v2" --files 100 --files-per-level 5 --version 2 --change-every 1000 >/dev/null
"$plughost" diff "$work/v1" "$work/v2" -o "$work/diff" >/dev/null || [ $? -eq 1 ]

# A rebase with one conflict, the old version still where it was: the walker
# redrawn upstream (the rings in its place), its frame 1 edited (frame 0 over it).
"$plughost" convert "$work/samples" -o "$work/rebase-old" >/dev/null 2>&1 || [ $? -eq 1 ]
cp -r "$work/samples" "$work/samples-2"
cp "$work/samples/sprites/rings.spr" "$work/samples-2/sprites/walker.spr"
cp "$work/rebase-old/sprites/walker.spr.0.png" "$work/rebase-old/sprites/walker.spr.1.png"
"$plughost" rebase "$work/rebase-old" --onto "$work/samples-2" -o "$work/rebase-new" >/dev/null 2>&1 || [ $? -eq 1 ]

shots=$PWD/build/browser-test
mkdir -p "$shots"
cd tests/browser
GALLERY_DIR="$work/gallery" SPLIT_GALLERY_DIR="$work/split" DIFF_REPORT_DIR="$work/diff" CONFLICTS_DIR="$work/rebase-new" SCREENSHOT_DIR="$shots" node --test
