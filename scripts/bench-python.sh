#!/usr/bin/env bash
# The Python package against Pillow in one run: a 4096 x 4096 24-bit bitmap
# decoded to a Pillow image through plughost and through Pillow's own BMP
# reader (with the ratio and the steps of ours), and a large sheet's frames
# to numpy. The package is the wheel installed into a venv of Debian's
# Python, as a user installs it. A benchmark: nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
build=build/native-release
orva_build native-release orva_capi orva_all_plugins orva_bench_files
orva_workdir
orva_venv "$work"
"$build/bench/orva-bench-files" "$work"
"$venv/bin/python" python/bench/bench.py "$work"
