#!/usr/bin/env bash
# The Python package as a user installs it: a venv of Debian's Python
# (/usr/bin/python3, which has Debian's Pillow and pytest; the python3 first
# on PATH may be another), the package installed offline from the
# native-release build, and its tests run from outside the source folder so
# that the installed package is the one imported. Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/native-release
cmake --preset native-release >/dev/null
cmake --build "$build" -j "${ORVA_JOBS:-6}" --target plughost_capi plughost orva_all_plugins >/dev/null
venv="$build/python-venv"
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install -q --no-build-isolation --force-reinstall --no-deps ./python
PLUGHOST_TEST_BUILD="$PWD/$build" "$venv/bin/python" -m pytest -q -p no:cacheprovider python/tests "$@"
