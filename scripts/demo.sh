#!/usr/bin/env bash
# The main job: builds the release plughost, the plugins and the game-folder
# generator (the native-release preset, no sanitizers), writes a small sample game folder
# with the format writers, turns every picture in it into PNG files, and
# prints the summary and where the gallery is.
#
#   scripts/demo.sh        the samples, into build/demo/png
#   scripts/demo.sh DIR    your own folder of game files instead
set -euo pipefail
input=""
if [ $# -ge 1 ]; then
  [ -e "$1" ] || { echo "demo.sh: $1: no such file or folder" >&2; exit 2; }
  input="$(realpath "$1")"
fi
cd "$(dirname "$0")/.."
. scripts/lib.sh

scripts/install-deps.sh native
orva_build -v native-release plughost orva_all_plugins orva-gamefolder

plughost=build/native-release/host/plughost
out=build/demo/png
rm -rf "$out"
if [ -z "$input" ]; then
  rm -rf build/demo/samples
  "$plughost" samples build/demo/samples
  input=build/demo/samples
fi

echo "== plughost convert $input -o $out"
status=0
"$plughost" convert "$input" -o "$out" || status=$?
echo
echo "gallery: $(realpath "$out/index.html")"
if [ "$input" = build/demo/samples ] && [ $status -eq 1 ]; then
  echo "(the failures above are the broken samples in build/demo/samples/broken and the broken-* members, there on purpose)"
  status=0
fi
exit $status
