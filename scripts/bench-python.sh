#!/usr/bin/env bash
# The Python package against Pillow in one run: a 4096 x 4096 24-bit bitmap
# decoded to a Pillow image through plughost and through Pillow's own BMP
# reader (with the ratio and the steps of ours), and a large sheet's frames
# to numpy. The package is the wheel installed into a venv of Debian's
# Python, as a user installs it. A benchmark: nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/native-release
cmake --preset native-release >/dev/null
cmake --build "$build" -j "${ORVA_JOBS:-6}" --target plughost_capi orva_all_plugins orva_bench_files >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m pip wheel -q --no-build-isolation --no-deps ./python -w "$work/wheels"
rm -rf python/build python/*.egg-info
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-index --no-deps "$work"/wheels/plughost-*.whl
"$build/bench/orva-bench-files" "$work"
"$work/venv/bin/python" python/bench/bench.py "$work"
