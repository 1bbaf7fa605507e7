#!/usr/bin/env bash
# The Python package as a user installs it: a wheel built with the command
# Python users expect (pip wheel --no-build-isolation ./python, after the
# native-release build), installed offline into a new venv of Debian's
# Python (/usr/bin/python3, with Debian's Pillow, numpy and pytest through
# --system-site-packages; the python3 first on PATH may be another) in a
# folder away from the build tree, and the tests run from there against the
# installed package. Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  missing=()
  for p in python3-pil python3-numpy python3-pytest python3-venv python3-wheel python3-setuptools; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] || { apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null; }
fi
build=build/native-release
cmake --preset native-release >/dev/null
cmake --build "$build" -j "${ORVA_JOBS:-6}" --target plughost_capi plughost orva_all_plugins >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m pip wheel -q --no-build-isolation --no-deps ./python -w "$work/wheels"
rm -rf python/build python/*.egg-info
wheel=$(ls "$work"/wheels/plughost-*.whl)
case "$(basename "$wheel")" in
  plughost-*-py3-none-linux_*.whl) ;;
  *) echo "python: the wheel is tagged $(basename "$wheel"), not py3-none-<platform>" >&2; exit 1 ;;
esac
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-index --no-deps "$wheel"
cp -r python/tests "$work/tests"
cd "$work"
PLUGHOST_TEST_INSTALLED=1 PLUGHOST_TEST_README="$root/README.md" PLUGHOST_TEST_BUILD="$root/$build" "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$work/tests" "$@"
