#!/usr/bin/env bash
# scripts/fuzz-coverage.sh: how much of each plugin's sources the committed
# fuzz corpora reach. Builds the fuzz targets with clang's source-based
# coverage (preset fuzz-coverage: the replay runners, the fuzz build's
# allocation cap), replays every target over fuzz/corpus/<target> and
# fuzz/regressions/<target>, merges the profiles and prints, per plugin, the
# line and branch coverage of every source file under plugins/<plugin>/ (the
# plugin's own sources, with their total), then of the shared files under
# plugins/common/ and common/ as that plugin's module holds them (functions a plugin does
# not call count as missed there), and last one summary line per plugin.
#   scripts/fuzz-coverage.sh            every plugin
#   scripts/fuzz-coverage.sh tilesheet  one plugin
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
build=build/fuzz-coverage
only=${1:-}

profdata=$(command -v llvm-profdata || command -v llvm-profdata-14)
cov=$(command -v llvm-cov || command -v llvm-cov-14)
orva_build fuzz-coverage orva_fuzz_targets

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
export TMPDIR=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then TMPDIR=/dev/shm; fi

plugins=(palimage tilesheet splitarchive flatarchive dibimage)
if [ -n "$only" ]; then plugins=("$only"); fi
status=0
summary=()
for plugin in "${plugins[@]}"; do
  module=$build/plugins/$plugin.so
  if [ ! -f "$module" ]; then
    echo "$plugin: not built" >&2
    status=1
    continue
  fi
  for exe in "$build"/fuzz/fuzz_"$plugin"_*; do
    t=${exe##*/fuzz_}
    dirs=()
    for d in fuzz/corpus/$t fuzz/regressions/$t; do
      if [ -d "$d" ]; then dirs+=("$d"); fi
    done
    if [ ${#dirs[@]} -eq 0 ]; then continue; fi
    LLVM_PROFILE_FILE="$profiles/$plugin.$t.%p.profraw" "$exe" "${dirs[@]}" >/dev/null 2>&1 || {
      echo "$t: replay failed" >&2
      status=1
    }
  done
  "$profdata" merge -sparse "$profiles/$plugin".*.profraw -o "$profiles/$plugin.profdata"
  echo "== $plugin"
  "$cov" report "$module" -instr-profile="$profiles/$plugin.profdata" "$PWD/plugins/$plugin" | sed "s|$PWD/||"
  echo "-- plugins/common and common in $plugin"
  "$cov" report "$module" -instr-profile="$profiles/$plugin.profdata" "$PWD/plugins/common" "$PWD/common" |
    sed "s|$PWD/||"
  summary+=("$(printf '%-13s %s' "$plugin" "$("$cov" report "$module" -instr-profile="$profiles/$plugin.profdata" \
    "$PWD/plugins/$plugin" | awk '/^TOTAL/ {print "lines " $10 " branches " $13}')")")
done
echo "== own sources"
printf '%s\n' "${summary[@]}"
exit $status
