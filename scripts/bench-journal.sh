#!/usr/bin/env bash
# What the output folder's journal costs: extract of one PACK archive of
# 65,535 same-named members and convert of a generated game folder of about
# 5,000 files at -j <cores>, each run by this build and by the last commit
# before the journal (the parent of the commit that put every file of the
# output stage through the journal), alternately, with the medians and their
# ratio (this build's time over the old one's). This build also hashes every
# source and output (XXH64); the old one does not, and that counts in the
# ratio. Convert is timed at --png-level 0, where both builds store, as the
# encoder's default level packs harder since, and at the default. A
# benchmark, not a test: nothing is asserted.
#   scripts/bench-journal.sh [FILES] [RUNS]
# Pin it for steady figures: taskset -c 8-11 scripts/bench-journal.sh (-j is
# then 4, as nproc counts under taskset; ORVA_JOBS sets it, see scripts/lib.sh). The old commit is built once, in
# build/pre-journal (its sources unpacked there from git, not checked out).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
files=${1:-5000}
runs=${2:-5}
journal_commit=a01de0c  # "output stage: every file made, moved and removed through the confined tree ..."
old_commit=$(git rev-parse "$journal_commit^")
new=build/native-release
old=build/pre-journal
targets=(plughost orva-gamefolder orva_all_plugins)

orva_build native-release "${targets[@]}"
if [ "$(cat "$old/commit" 2>/dev/null)" != "$old_commit" ]; then
  rm -rf "$old" && mkdir -p "$old/src"
  git archive "$old_commit" | tar -x -C "$old/src"
  echo "$old_commit" >"$old/commit"
fi
(cd "$old/src" && cmake --preset native-release >/dev/null && cmake --build build/native-release -j "$(orva_jobs)" --target "${targets[@]}" >/dev/null)
oldbuild=$old/src/build/native-release

orva_workdir
# The inputs from this build's generator; the old one's must make the same bytes.
orva_gamefolder "$new" "$work/game" "$files"
"$new/tools/orva-gamefolder" --same-named-pack 65535 "$work/same.bin"
orva_gamefolder "$oldbuild" "$work/game-old" "$files"
"$oldbuild/tools/orva-gamefolder" --same-named-pack 65535 "$work/same-old.bin"
digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -c1-16); }
inputs="same inputs from both generators"
if [ "$(digest "$work/game")" != "$(digest "$work/game-old")" ] || ! cmp -s "$work/same.bin" "$work/same-old.bin"; then
  inputs="the generators differ: both builds read this build's inputs"
fi
rm -rf "$work/game-old" "$work/same-old.bin"
cores=$(orva_jobs)

# One run's wall time in seconds: build ($1) doing the rest into a fresh $work/out.
timed() {
  local build=$1
  shift
  rm -rf "$work/out"
  sync
  local start end
  start=$(date +%s.%N)
  "$build/host/plughost" "$@" --plugins "$build/plugins" -o "$work/out" -q 2>/dev/null || [ $? -eq 1 ]
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A row: the runs of both builds, alternately (old first, then new, RUNS times).
compare() {
  local label=$1
  shift
  : >"$work/old.t" && : >"$work/new.t"
  for _ in $(seq "$runs"); do
    timed "$oldbuild" "$@" >>"$work/old.t"
    timed "$new" "$@" >>"$work/new.t"
  done
  local o n
  o=$(median <"$work/old.t")
  n=$(median <"$work/new.t")
  awk -v l="$label" -v o="$o" -v n="$n" -v os="$(paste -sd' ' "$work/old.t")" -v ns="$(paste -sd' ' "$work/new.t")" 'BEGIN {
    printf "%-34s %8.2f s %8.2f s %6.2f x   (old: %s; new: %s)\n", l, o, n, n / o, os, ns }'
}

echo "== the journal's cost: this build against $old_commit (before the journal)"
echo "   $cores CPUs usable, medians of $runs runs each, alternately; $inputs"
printf '%-34s %10s %10s %8s\n' run old new ratio
compare "extract, 65,535 members" extract "$work/same.bin"
# The PNG encoder changed after the journal (level 1 now deflates at zlib's
# level 6): at --png-level 0 both builds store, so that what differs is the
# output stage; the default is shown beside it for the whole.
compare "convert, $files files, -j $cores, level 0" convert "$work/game" -j "$cores" --png-level 0
compare "convert, $files files, -j $cores, default" convert "$work/game" -j "$cores"
