#!/usr/bin/env bash
# The one test command: installs what is missing, checks the style, builds the
# presets and runs every test natively (AddressSanitizer and
# UndefinedBehaviorSanitizer, and the release build users install) and under
# Wine, 64-bit and 32-bit.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

scripts/install-deps.sh

echo "== style (clang-format)"
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^build/')
clang-format --dry-run --Werror "${sources[@]}"

for preset in native native-release win64 win32; do
  echo "== build $preset"
  orva_build -v "$preset"
done

status=0
echo "== fuzz: replay the committed corpora and regressions, then a 20 s smoke run of every target"
scripts/fuzz.sh 20 || status=1
echo "== release: the Windows bundle and the native install"
scripts/check-package.sh || status=1
echo "== Wine: plughost.exe against the native plughost"
scripts/wine-plughost-test.sh build/native build/win64 || status=1
echo "== kill-loop: convert, extract and import killed 5 times each at random moments, then finished"
scripts/kill-loop.sh 5 300 build/native || status=1
echo "== browser: the gallery in headless Chromium"
scripts/browser-test.sh || status=1

echo "== python: the package installed from the native-release build, under Debian's Python"
scripts/python-test.sh || status=1

# The unit tests last, so that the run ends with CTest's summary of each.
for preset in native native-release win64 win32; do
  echo "== test $preset"
  ctest --preset "$preset" || status=1
done
exit $status
