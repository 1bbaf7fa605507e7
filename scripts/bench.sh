#!/usr/bin/env bash
# Builds the native preset in release mode (no sanitizers), runs every
# benchmark of the plugins built there and prints one table: workload, size,
# time, throughput, the fresh and warm bounds with the plugin's ratio to each,
# the peer's time and the ratio to it, and how time grows with size.
#
#   scripts/bench.sh                          all workloads
#   scripts/bench.sh --benchmark_filter=dib   a subset (Google Benchmark's filter)
#   ORVA_BENCH_PAIRS=5 scripts/bench.sh       fewer timed pairs per row
#   ORVA_PLUGINS="palimage;dibimage" scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# The bench preset: a folder of its own (build/bench), without the tests and
# the command-line host.
build_dir=build/bench
orva_build bench orva_bench

echo "== benchmarks ($(uname -m), $(nproc) CPUs, $build_dir)" >&2
exec "$build_dir/bench/orva_bench" "$@"
