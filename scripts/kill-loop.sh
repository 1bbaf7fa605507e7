#!/usr/bin/env bash
# plughost killed at random moments: a convert of a generated game folder
# (with --animate --sheet --palette) and an extract of a large PACK are each
# killed with SIGKILL again and again, then run once to the end; the tree must
# equal that of a run never interrupted, with no ~N file and no temp area left.
#
#   scripts/kill-loop.sh [KILLS] [FILES] [BUILD]
#     KILLS  kills of each command (default 20)
#     FILES  files in the generated game folder (default 2500)
#     BUILD  the build folder (default build/native-release, built if needed)
#
# Exits 1 when a tree differs. The test suite runs a short form of it.
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-20}
files=${2:-2500}
build=${3:-build/native-release}
if [ "$build" = build/native-release ]; then
  cmake --preset native-release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target plughost orva-gamefolder orva_all_plugins >/dev/null
fi
plughost=("$build/host/plughost" --plugins "$build/plugins")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/orva-gamefolder" "$work/game" --files "$files" >/dev/null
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

status=0
trial convert convert "$work/game" -j 8 --animate --sheet --palette || status=1
trial extract extract "$work/big.bin" || status=1
exit $status
