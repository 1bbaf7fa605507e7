#!/usr/bin/env bash
# The main job: builds the native preset and shows what the plugins read.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
ctest --preset native
