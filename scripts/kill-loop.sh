#!/usr/bin/env bash
# plughost killed at random moments: a convert of a generated game folder
# (with --animate --sheet --palette) and an extract of a large PACK are each
# killed with SIGKILL again and again, then run once to the end; the tree must
# equal that of a run never interrupted, with no ~N file and no temp area left.
# Then an import of the converted game, killed again and again with one more
# frame edited before each run: the last run must refuse none of the files
# the killed ones wrote and give the folder an uninterrupted import of the
# same edits gives.
#
#   scripts/kill-loop.sh [KILLS] [FILES] [BUILD]
#     KILLS  kills of each command (default 20)
#     FILES  files in the generated game folder (default 2500)
#     BUILD  the build folder (default build/native-release, built if needed)
#
# Exits 1 when a tree differs. scripts/test.sh runs a short form of it
# (5 kills, 300 files, the native build with its sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
kills=${1:-20}
files=${2:-2500}
build=${3:-build/native-release}
if [ "$build" = build/native-release ]; then
  orva_build native-release plughost orva-gamefolder orva_all_plugins
fi
plughost=("$build/host/plughost" --plugins "$build/plugins")
orva_workdir

orva_gamefolder "$build" "$work/game" "$files"
"$build/tools/orva-gamefolder" --same-named-pack 60000 "$work/big.bin" >/dev/null

# run DIR ARGS...: one run to the end (exit 0 or 1 is a finished run).
run() {
  local status=0
  "${plughost[@]}" "$@" -q 2>/dev/null || status=$?
  [ $status -le 1 ] || { echo "kill-loop: plughost $* exited $status" >&2; return 1; }
}

# trial NAME ARGS...: the reference run, the killed runs, the last run, the comparison.
trial() {
  local name=$1
  shift
  local ref="$work/$name-ref" out="$work/$name-out"
  run "$@" -o "$ref"
  local k
  for k in $(seq "$kills"); do
    "${plughost[@]}" "$@" -o "$out" -q 2>/dev/null &
    local pid=$!
    # Somewhere in the first 2 s: early (temp area, manifest) and late (gallery) moments alike.
    sleep "$(awk -v s="$RANDOM" 'BEGIN { printf "%.3f", (s % 2000) / 1000 }')"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  run "$@" -o "$out"
  local problems=0
  if ! diff -r -q -x manifest.json -x .plughost-journal -x .plughost-lock "$ref" "$out" >"$work/diff" 2>&1; then
    echo "$name: trees differ after $kills kills:" >&2
    head -20 "$work/diff" >&2
    problems=1
  fi
  if [ -f "$ref/manifest.json" ] && ! cmp -s "$ref/manifest.json" "$out/manifest.json"; then
    echo "$name: manifests differ after $kills kills" >&2
    problems=1
  fi
  # ~N names the uninterrupted run did not give (same-named members give some of their own).
  local extra temps
  extra=$(($(find "$out" -name '*~[0-9]*' | wc -l) - $(find "$ref" -name '*~[0-9]*' | wc -l)))
  temps=$(find "$out" -maxdepth 1 -name '.plughost-*' ! -name .plughost-lock ! -name .plughost-journal | wc -l)
  if [ "$extra" -ne 0 ] || [ "$temps" -ne 0 ]; then
    echo "$name: $extra more ~N files than uninterrupted, $temps temp areas left" >&2
    problems=1
  fi
  echo "$name: $kills kills, $(find "$out" -type f | wc -l) files, $([ $problems -eq 0 ] && echo same tree || echo DIFFERENT)"
  return $problems
}

# paint FILE: one visible pixel of the PNG painted in the colour of another
# visible pixel, so that every format of the picture can hold the edit.
paint() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from PIL import Image
path = sys.argv[1]
image = Image.open(path).convert("RGBA")
pixels = list(image.getdata())
visible = [i for i, p in enumerate(pixels) if p[3] != 0]
for a in visible:
    other = next((b for b in visible if pixels[b] != pixels[a]), None)
    if other is not None:
        image.putpixel((a % image.width, a // image.width), pixels[other])
        break
image.save(path)
PY
}

import_trial() {
  local png="$work/import-png" out="$work/import-out" ref="$work/import-ref" k pid
  run convert "$work/game" -o "$png"
  mapfile -t frames < <(cd "$png" && find . -path ./thumbs -prune -o -name '*.spr.png' -print -o -name '*.spr.0.png' -print |
    LC_ALL=C sort | head -n "$kills")
  for k in $(seq "$kills"); do
    [ -n "${frames[k - 1]:-}" ] && paint "$png/${frames[k - 1]}"
    "${plughost[@]}" import "$png" -o "$out" -q 2>/dev/null &
    pid=$!
    sleep "$(awk -v s="$RANDOM" 'BEGIN { printf "%.3f", (s % 1000) / 1000 }')"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  local status=0
  "${plughost[@]}" import "$png" -o "$out" -q 2>"$work/import-err" || status=$?
  run import "$png" -o "$ref"
  local problems=0
  if [ $status -ne 0 ] || grep -q "did not write" "$work/import-err"; then
    echo "import: the last run exited $status:" >&2
    head -5 "$work/import-err" >&2
    problems=1
  fi
  if ! diff -r -q -x .plughost "$ref" "$out" >"$work/diff" 2>&1; then
    echo "import: folders differ after $kills kills:" >&2
    head -20 "$work/diff" >&2
    problems=1
  fi
  echo "import: $kills kills, ${#frames[@]} frames edited between them, $([ $problems -eq 0 ] && echo same folder || echo DIFFERENT)"
  return $problems
}

status=0
# 8 workers whatever the machine: more files in flight when the kill comes.
trial convert convert "$work/game" -j 8 --animate --sheet --palette || status=1
trial extract extract "$work/big.bin" || status=1
import_trial || status=1
exit $status
