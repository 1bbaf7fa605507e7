#!/usr/bin/env bash
# Builds the native preset in release mode (no sanitizers), runs every
# benchmark of the plugins built there and prints one table: workload, size,
# time, throughput, the fresh and warm bounds with the plugin's ratio to each,
# the peer's time and the ratio to it, and how time grows with size.
#
#   scripts/bench.sh                          all workloads
#   scripts/bench.sh --benchmark_filter=dib   a subset (Google Benchmark's filter)
#   ORVA_BENCH_PAIRS=5 scripts/bench.sh       fewer timed pairs per row
#   BUILD_DIR=build/mine PLUGINS="palimage;dibimage" scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# A folder of its own: the benchmarks need neither the tests nor the
# command-line host, and a release folder configured without them would not
# serve the scripts that build plughost there.
build_dir=${BUILD_DIR:-build/bench-release}
configure=(cmake --preset native-release -B "$build_dir" -DORVA_BUILD_TESTS=OFF -DORVA_BUILD_HOST_CLI=OFF)
if [ -n "${PLUGINS:-}" ]; then
  configure+=("-DORVA_PLUGINS=$PLUGINS")
fi
"${configure[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target orva_bench >/dev/null

echo "== benchmarks ($(uname -m), $(nproc) CPUs, $build_dir)" >&2
exec "$build_dir/bench/orva_bench" "$@"
