#!/usr/bin/env bash
# The Python package as a user installs it (orva_venv in scripts/lib.sh: a
# wheel from pip wheel, installed offline into a new venv of Debian's Python;
# the python3 first on PATH may be another) in a folder away from the build
# tree, and the tests run from there against the installed package.
# Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$PWD
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  missing=()
  for p in python3-pil python3-numpy python3-pytest python3-venv python3-wheel python3-setuptools; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] || { apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null; }
fi
build=build/native-release
orva_build native-release orva_capi plughost orva_all_plugins
orva_workdir
orva_venv "$work"
case "$(basename "$wheel")" in
  plughost-*-py3-none-linux_*.whl) ;;
  *) echo "python: the wheel is tagged $(basename "$wheel"), not py3-none-<platform>" >&2; exit 1 ;;
esac
cp -r python/tests "$work/tests"
cd "$work"
PLUGHOST_TEST_INSTALLED=1 PLUGHOST_TEST_README="$root/README.md" PLUGHOST_TEST_BUILD="$root/$build" "$venv/bin/python" -m pytest -q -p no:cacheprovider "$work/tests" "$@"
