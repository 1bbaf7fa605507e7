#!/usr/bin/env bash
# The Python package against Pillow in one run: a 4096 x 4096 24-bit bitmap
# decoded to a Pillow image through plughost and through Pillow's own BMP
# reader (with the ratio and the steps of ours), and a large sheet's frames
# to numpy. Installs the package from the native-release build into a venv
# of Debian's Python, as a user would. A benchmark: nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/native-release
cmake --preset native-release >/dev/null
cmake --build "$build" -j "${ORVA_JOBS:-6}" --target plughost_capi orva_all_plugins orva_bench_files >/dev/null
venv="$build/python-venv"
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install -q --no-build-isolation --force-reinstall --no-deps ./python
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/orva-bench-files" "$work"
"$venv/bin/python" python/bench/bench.py "$work"
