#!/usr/bin/env bash
# plughost at game scale: convert of a generated game folder of about 5,000
# files at -j 1 and at -j <cores> (ORVA_JOBS, see scripts/lib.sh), with the speed-up, and extract of one PACK
# archive of 65,535 same-named members (time and peak memory). A benchmark,
# not a test: the numbers are printed, nothing is asserted.
#   scripts/bench-convert.sh [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
files=${1:-5000}
runs=${2:-3}
build=build/native-release
orva_build native-release plughost orva-gamefolder orva_all_plugins
plughost="$build/host/plughost --plugins $build/plugins"
orva_workdir
orva_gamefolder "$build" "$work/game" "$files"
cores=$(orva_jobs)

# The best of some runs, in seconds, of convert at this job count into a fresh folder.
best() {
  local jobs=$1 best=""
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    local start end
    start=$(date +%s.%N)
    $plughost convert "$work/game" -o "$work/out" -j "$jobs" -q 2>/dev/null || [ $? -eq 1 ]
    end=$(date +%s.%N)
    local t
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

one=$(best 1)
many=$(best "$cores")
pictures=$(find "$work/out" -name '*.png' | wc -l)
printf 'convert, %s files (%s pictures): -j 1 %.2f s, -j %s %.2f s, speed-up %.1f x\n' \
  "$files" "$pictures" "$one" "$cores" "$many" "$(awk -v a="$one" -v b="$many" 'BEGIN { print a / b }')"

"$build/tools/orva-gamefolder" --same-named-pack 65535 "$work/same.bin"
rm -rf "$work/x"
/usr/bin/time -f '%e %M' -o "$work/time" $plughost extract "$work/same.bin" -o "$work/x" -q
read -r seconds kilobytes <"$work/time"
printf 'extract, 65,535 members of one name: %s s, peak memory %s MB\n' "$seconds" "$((kilobytes / 1024))"
