#!/usr/bin/env bash
# Two plughost binaries on the same inputs (the sample folder and a generated
# game folder): convert with and without --animate --sheet --palette, extract,
# list, probe, plugins and the --json lines. The trees they write must be the
# same byte for byte (the journals aside), the manifests apart from times, and
# so must what they print apart from the seconds a run took.
#
#   scripts/compare-outputs.sh OLD_PLUGHOST NEW_PLUGHOST [GAMEFOLDER_TOOL] [FILES]
#
# Either binary may be a plughost.exe, run under Wine (set WINEPREFIX).
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
gamefolder=${3:-}
files=${4:-2000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

launch() {  # launch BINARY ARGS...: a plughost.exe under Wine, anything else as it is
  local bin=$1
  shift
  if [[ $bin == *.exe ]]; then
    WINEDEBUG=-all wine "$bin" "$@"
  else
    "$bin" "$@"
  fi
}

run() {  # run BINARY ARGS...: in the current folder, stdout and stderr to files
  local status=0
  launch "$@" >stdout 2>stderr || status=$?
  echo "$status" >status
}

# Times are the only thing allowed to differ: the seconds of a run in the
# summary and the JSON lines, and the times the manifest records.
normalise() {
  local dir=$1
  # plugins names each plugin's file, below the build folder of its binary.
  sed -E -i 's/ in [0-9]+\.[0-9]+ s(\r?)$/ in N s\1/; s/"seconds":[0-9.e+-]+/"seconds":N/g
    s#(file: +|"file":")[^"]*[/\\]plugins[/\\]#\1PLUGINS/#' "$dir/stdout" "$dir/stderr"
  find "$dir" -name manifest.json -print0 |
    xargs -0 -r sed -E -i 's/"(started|finished|written|time|seconds)":[0-9.e+-]+/"\1":N/g'
}

compare() {  # compare NAME ARGS...: both binaries, each in a folder of its own
  local name=$1
  shift
  mkdir -p "$work/old/$name" "$work/new/$name"
  (cd "$work/old/$name" && run "$old" "$@")
  (cd "$work/new/$name" && run "$new" "$@")
  normalise "$work/old/$name"
  normalise "$work/new/$name"
  # The journal names the run's temporary area (its process id) and each
  # file's identity (inode numbers): two runs of one binary differ there.
  if diff -r -x .plughost-journal "$work/old/$name" "$work/new/$name" >"$work/$name.diff"; then
    echo "same: $name"
  else
    echo "DIFFERENT: $name ($*)" >&2
    head -20 "$work/$name.diff" >&2
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/in"
(cd "$work/in" && launch "$old" samples samples >/dev/null)
inputs=(samples)
if [ -n "$gamefolder" ]; then
  (cd "$work/in" && "$gamefolder" game --files "$files" >/dev/null)
  inputs+=(game)
fi

compare plugins plugins
compare json-plugins --json plugins
for input in "${inputs[@]}"; do
  src=../../in/$input
  compare "$input-convert" convert "$src" -o out
  compare "$input-convert-extras" convert "$src" -o out --animate --sheet --palette
  compare "$input-json-convert" --json convert "$src" -o out --animate --sheet --palette
  # A second run over the first one's output: the resume plan keeps everything.
  mkdir -p "$work/old/$input-again" "$work/new/$input-again"
  cp -a "$work/old/$input-convert/out" "$work/old/$input-again/"
  cp -a "$work/new/$input-convert/out" "$work/new/$input-again/"
  compare "$input-again" convert "$src" -o out
  mapfile -t archives < <(cd "$work/in" && find "$input" -type f \( -iname '*.dat' -o -iname '*.bin' -o -iname '*.zip' \
    -o -iname '*.pak' \) | sort | head -8)
  i=0
  for archive in "${archives[@]}"; do
    i=$((i + 1))
    compare "$input-list-$i" list "../../in/$archive"
    compare "$input-json-list-$i" --json list "../../in/$archive"
    compare "$input-extract-$i" extract "../../in/$archive" -o out
  done
  mapfile -t some < <(cd "$work/in" && find "$input" -type f | sort | head -40 | sed 's|^|../../in/|')
  compare "$input-probe" probe "${some[@]}"
  compare "$input-json-probe" --json probe "${some[@]}"
done

if [ $failures -ne 0 ]; then
  echo "$failures comparisons differ" >&2
  exit 1
fi
echo "all the same"
