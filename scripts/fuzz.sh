#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds the libFuzzer targets (preset fuzz),
# replays every target over its committed corpus and regression inputs, then
# fuzzes each target for SECONDS (default 60), one target per core, and prints
# per target the executions, the executions per second and the crashes.
# A crash does not end a target's time: the target is restarted for what is
# left, and every crashing input is kept in build/fuzz/runs/<target>/artifacts.
# Set ORVA_PLUGINS (a ;-separated list) to build only some plugins,
# ORVA_JOBS to run fewer targets at once than there are cores (see
# scripts/lib.sh), and ORVA_FUZZ_RUNS to end each target once it has made that many executions
# (SECONDS still bounds it). Targets that read their input from a file get
# a scratch folder on /dev/shm where there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
seconds=${1:-60}
runs_wanted=${ORVA_FUZZ_RUNS:-0}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== build fuzz"
orva_build -v fuzz orva_fuzz_targets

bin=build/fuzz/fuzz
runs=build/fuzz/runs
mapfile -t targets < <(find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x ! -name fuzz_make_seeds -printf '%f\n' |
  sed 's/^fuzz_//' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi

inputs() {  # the committed inputs of a target
  local t=$1
  for d in fuzz/corpus/$t fuzz/regressions/$t; do
    if [ -d "$d" ]; then echo "$d"; fi
  done
}

status=0
mkdir -p "$runs"
echo "== replay committed inputs"
for t in "${targets[@]}"; do
  mapfile -t dirs < <(inputs "$t")
  if [ ${#dirs[@]} -eq 0 ]; then
    echo "$t: no committed inputs" >&2
    status=1
    continue
  fi
  if "$bin/fuzz_$t" -runs=0 "${dirs[@]}" >"$runs/replay.$t.log" 2>&1; then
    echo "$t: replayed $(find "${dirs[@]}" -type f | wc -l) inputs"
  else
    echo "$t: replay FAILED (log: $runs/replay.$t.log)"
    tail -n 30 "$runs/replay.$t.log"
    status=1
  fi
done

max_len() {
  case $1 in
    flatarchive_*) echo 8192 ;;
    *) echo 16384 ;;
  esac
}

# One target for SECONDS of wall time (or until ORVA_FUZZ_RUNS executions);
# writes "executions crashes seconds" to its summary.
fuzz_one() {
  local t=$1 plugin=${1%%_*} dir=$runs/$1
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  local start end execs=0 crashes=0 run=0 left n log limit dict=()
  # A target without a dictionary of its own (the rebuilders') runs without one.
  if [ -f "fuzz/dict/$plugin.dict" ]; then dict=(-dict="fuzz/dict/$plugin.dict"); fi
  start=$(date +%s)
  end=$((start + seconds))
  mapfile -t dirs < <(inputs "$t")
  while left=$((end - $(date +%s))); [ "$left" -gt 0 ]; do
    limit=()
    if [ "$runs_wanted" -gt 0 ]; then
      if [ "$execs" -ge "$runs_wanted" ]; then break; fi
      limit=(-runs=$((runs_wanted - execs)))
    fi
    run=$((run + 1))
    log=$dir/run$run.log
    # new units go to the first folder, the work corpus, never into the tree
    if "$bin/fuzz_$t" "${limit[@]}" -max_total_time="$left" -timeout=25 -rss_limit_mb=2560 -max_len="$(max_len "$t")" \
      "${dict[@]}" -artifact_prefix="$dir/artifacts/" -print_final_stats=1 \
      "$dir/corpus" "${dirs[@]}" >"$log" 2>&1; then
      :
    else
      crashes=$((crashes + 1))
    fi
    n=$(grep -a 'stat::number_of_executed_units' "$log" | tail -n 1 | awk '{print $2}' || true)
    if [ -z "$n" ]; then  # no final stats: the last status line counts
      n=$(grep -ao '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
    fi
    execs=$((execs + ${n:-0}))
  done
  echo "$execs $crashes $(($(date +%s) - start))" >"$dir/summary"
}

echo "== fuzz ${#targets[@]} targets for ${seconds}s each"
jobs_max=$(orva_jobs)
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do sleep 1; done
  fuzz_one "$t" &
done
wait

printf '%-22s %14s %10s %8s %8s\n' target executions exec/s seconds crashes
for t in "${targets[@]}"; do
  read -r execs crashes took <"$runs/$t/summary"
  printf '%-22s %14d %10d %8d %8d\n' "$t" "$execs" $((execs / (took > 0 ? took : 1))) "$took" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    status=1
    echo "  crashing inputs: $(ls "$runs/$t/artifacts" | tr '\n' ' ')"
  fi
done
exit $status
