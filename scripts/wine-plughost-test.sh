#!/usr/bin/env bash
# plughost.exe under Wine 64-bit against the native plughost: the same sample
# files, byte-identical PNG files and gallery from convert, the same manifest
# apart from paths; names outside ASCII, paths beyond MAX_PATH, the
# drag-and-drop form, import, rebase, and the exit codes.
# Usage: scripts/wine-plughost-test.sh [NATIVE_BUILD] [WIN64_BUILD]
#        (defaults build/native and build/win64, both built with plughost)
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=$(realpath "${1:-build/native}")
win_build=$(realpath "${2:-build/win64}")
native="$native_build/host/plughost"
exe="$win_build/plughost.exe"
[ -x "$native" ] || { echo "no native plughost in $native_build" >&2; exit 1; }
[ -f "$exe" ] || { echo "no plughost.exe in $win_build" >&2; exit 1; }

export WINEPREFIX="$win_build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1; wineserver -w; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# The Windows form of a path below $work, as Explorer hands it over.
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
# plughost.exe with its console output as Linux prints it (the C runtime
# writes CR LF into pipes and files).
wplughost() { wine "$exe" "$@" </dev/null | tr -d '\r'; }
# The exit code of one run.
code_of() {
  set +e
  "$@" >/dev/null 2>&1
  local rc=$?
  set -e
  echo $rc
}
# Every file below a folder with its checksum, manifest.json and the folder's
# journal and lock (whose bytes tell runs apart) left out.
tree_sums() { (cd "$1" && find . -path ./.plughost -prune -o -type f ! -name manifest.json ! -name .plughost-journal ! -name .plughost-lock -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum); }
# A manifest with every absolute path and time stamp taken out, for comparing runs of
# the two builds (which see the same files under different paths; Windows
# keeps times to the second). Lists are compared as sets: the order of a
# source's outputs follows which thread finished first.
manifest_shape() {
  python3 - "$1" <<'PY'
import json, sys
def strip(value):
    if isinstance(value, dict):
        return {k: strip(v) for k, v in value.items() if k not in ("path", "modified", "inputRoot")}
    if isinstance(value, list):
        return sorted((strip(v) for v in value), key=lambda v: json.dumps(v, sort_keys=True))
    return value
print(json.dumps(strip(json.load(open(sys.argv[1]))), sort_keys=True, indent=1))
PY
}
same_trees() {  # native-output windows-output what
  if [ "$(tree_sums "$1")" = "$(tree_sums "$2")" ]; then pass "$3: the same files, byte for byte"; else
    fail "$3: the files differ"
    diff <(tree_sums "$1") <(tree_sums "$2") | head -20 >&2
  fi
  if [ -f "$1/manifest.json" ] || [ -f "$2/manifest.json" ]; then
    if [ -f "$1/manifest.json" ] && [ -f "$2/manifest.json" ] &&
      [ "$(manifest_shape "$1/manifest.json")" = "$(manifest_shape "$2/manifest.json")" ]; then
      pass "$3: the same manifest apart from paths"
    else
      fail "$3: the manifests differ"
    fi
  fi
}
png_sums() { (cd "$1" && find . -type f -name '*.png' -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum); }

echo "== samples and convert: native and Wine"
"$native" samples native-samples >/dev/null
wplughost samples win-samples >/dev/null
if diff -r native-samples win-samples >/dev/null; then pass "samples: the same files"; else fail "samples differ"; fi
native_rc=$(code_of "$native" convert native-samples -o native-png -q)
win_rc=$(code_of wplughost convert native-samples -o win-png -q)
# The samples hold one broken file of each kind: some items fail (1).
[ "$native_rc" = 1 ] && [ "$win_rc" = 1 ] && pass "convert of the samples exits 1 in both" ||
  fail "convert of the samples exits $native_rc natively, $win_rc under Wine"
same_trees native-png win-png "convert of the samples"
[ "$(png_sums win-png | wc -l)" -gt 10 ] || fail "too few PNG files under Wine"
"$native" convert native-samples -o native-png2 --png-level 9 -q >/dev/null 2>&1 || true
wplughost convert native-samples -o win-png2 --png-level 9 -q >/dev/null 2>&1 || true
[ "$(png_sums native-png2)" = "$(png_sums win-png2)" ] && pass "--png-level 9: the same PNG files" ||
  fail "--png-level 9: the PNG files differ"

echo "== import: native and Wine"
# Frame 1 of the walker painted as frame 0: an edit in colours of its palette.
# Copies of the converted folders: their journals are not the copies' own,
# so the game folder is given with --game.
mkdir -p import-native import-win
cp -r native-png import-native/png && cp -r win-png import-win/png
for side in import-native import-win; do
  cp "$side/png/sprites/walker.spr.0.png" "$side/png/sprites/walker.spr.1.png"
done
native_rc=$(code_of "$native" import import-native/png -o import-native/mod -j 2 --game native-samples)
win_rc=$(code_of wplughost import import-win/png -o import-win/mod -j 2 --game native-samples)
[ "$native_rc" = 0 ] && [ "$win_rc" = 0 ] && pass "import exits 0 in both" ||
  fail "import exits $native_rc natively, $win_rc under Wine"
same_trees import-native/mod import-win/mod "import of an edited frame"
if diff -rq -x walker.spr -x .plughost native-samples import-win/mod >/dev/null &&
  ! cmp -s native-samples/sprites/walker.spr import-win/mod/sprites/walker.spr; then
  pass "import under Wine: the edited sprite rebuilt, every other file the game's"
else
  fail "import under Wine: the files are not the game's with one sprite rebuilt"
fi
rc=$(code_of wplughost import import-win/png -o native-samples/mod --game native-samples)
[ "$rc" = 2 ] && [ ! -e native-samples/mod ] && pass "import into the game folder: exit 2" ||
  fail "import into the game folder: exit $rc"

echo "== the modder's edits under Wine"
# An edited frame survives convert again (--force, --sheet); under a changed
# source it is set aside as .mine.png; a game changed after the convert is
# refused by import, and MOD_DIR holds the game's file.
mkdir -p edits-win && cp -r native-samples edits-win/game
wplughost convert edits-win/game -o edits-win/png -q >/dev/null 2>&1 || true
cp edits-win/png/sprites/walker.spr.0.png edits-win/png/sprites/walker.spr.1.png
cp edits-win/png/sprites/walker.spr.1.png edits-win/edit
wplughost convert edits-win/game -o edits-win/png --force >edits-win/forced 2>&1 || true
wplughost convert edits-win/game -o edits-win/png --sheet -q >/dev/null 2>&1 || true
if cmp -s edits-win/edit edits-win/png/sprites/walker.spr.1.png && grep -q "kept 1 edited picture" edits-win/forced &&
  ! ls edits-win/png/sprites | grep -q 'walker.spr~'; then
  pass "edits under Wine: an edited frame kept by convert --force and --sheet"
else
  fail "edits under Wine: the edit was not kept: $(cat edits-win/forced)"
fi
cp edits-win/game/sprites/rings.spr edits-win/game/sprites/walker.spr
wplughost convert edits-win/game -o edits-win/png -q >edits-win/changed 2>&1 || true
if cmp -s edits-win/edit edits-win/png/sprites/walker.spr.1.mine.png &&
  grep -q "set aside as sprites/walker.spr.1.mine.png" edits-win/changed; then
  pass "edits under Wine: under a changed source the edit is set aside as .mine.png, with a warning"
else
  fail "edits under Wine: no .mine.png: $(cat edits-win/changed)"
fi
cp edits-win/png/sprites/walker.spr.0.png edits-win/png/sprites/walker.spr.1.png
cp edits-win/game/sprites/checker.spr edits-win/game/sprites/walker.spr
set +e
wplughost import edits-win/png -o edits-win/mod >/dev/null 2>edits-win/refused
rc=$?
set -e
if [ "$rc" = 1 ] && grep -q "changed since the convert; convert it again" edits-win/refused &&
  cmp -s edits-win/game/sprites/walker.spr edits-win/mod/sprites/walker.spr; then
  pass "edits under Wine: a game file changed since the convert is refused, MOD_DIR holds the game's"
else
  fail "edits under Wine: import of a changed game exits $rc: $(cat edits-win/refused)"
fi

echo "== watch under Wine"
# A running watcher driven with each way of saving, each result waited for
# as its line (long limits, a generous settle time): the rebuilt sprite the
# bytes a native import of the same folder writes, one rebuild per burst,
# none for a touch, no refusal of a half-written file; one watcher per
# MOD_DIR (exit 3), and Ctrl-C ends it with 130.
mkdir -p watch-win
cp -r win-png watch-win/png
wine "$exe" --json watch watch-win/png -o watch-win/mod --game native-samples --settle 1000 -j 2 </dev/null \
  >watch-win/lines 2>watch-win/err &
watcher=$!
# Waits until the watcher has said N lines of this type since it began.
await_lines() {
  for _ in $(seq 1 900); do
    [ "$(sed -n '/"watching"/,$p' watch-win/lines | grep -c "\"type\":\"$1\"")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
walker=watch-win/png/sprites/walker.spr.1.png
# The edits: frame 1 painted as frame 0, and frame 1 as it was (the game's
# sprite again). The watcher's sprite is compared with a native import of a
# native convert given the same PNG.
cp watch-win/png/sprites/walker.spr.0.png watch-win/edit
cp "$walker" watch-win/orig
mkdir -p watch-ref && cp -r native-png watch-ref/png
as_imported() {
  cp "$walker" watch-ref/png/sprites/walker.spr.1.png
  rm -rf watch-ref/mod
  "$native" import watch-ref/png -o watch-ref/mod --game native-samples >/dev/null 2>&1 || true
  cmp -s watch-ref/mod/sprites/walker.spr watch-win/mod/sprites/walker.spr
}
saves_ok=1
if await_lines watching 1; then
  rc=$(code_of wplughost watch watch-win/png -o watch-win/mod --game native-samples)
  [ "$rc" = 3 ] && pass "watch: a second watcher of MOD_DIR exits 3" || fail "watch: a second watcher exits $rc"
  # in place in pieces, with a pause inside longer than the settle time
  { head -c 100 watch-win/edit; sleep 2.5; tail -c +101 watch-win/edit; } >"$walker"
  await_lines rebuilt 1 && as_imported || { saves_ok=0; fail "watch: written in pieces"; }
  # to a temporary name, moved over the file
  cp watch-win/orig watch-win/png/sprites/~walker.tmp && mv watch-win/png/sprites/~walker.tmp "$walker"
  await_lines restored 1 && as_imported || { saves_ok=0; fail "watch: temp and move"; }
  # deleted and written anew
  rm "$walker" && sleep 0.2 && cp watch-win/edit "$walker"
  await_lines rebuilt 2 && as_imported || { saves_ok=0; fail "watch: delete and write"; }
  touch "$walker"
  await_lines unchanged 1 || { saves_ok=0; fail "watch: touch"; }
  for i in $(seq 1 20); do
    if [ $((i % 2)) = 0 ]; then cp watch-win/orig "$walker"; else cp watch-win/edit "$walker"; fi
    sleep 0.03
  done
  await_lines restored 2 && as_imported || { saves_ok=0; fail "watch: a burst of 20 saves"; }
  touch "$walker"  # a last save: every line of the burst has come before its line
  await_lines unchanged 2 || saves_ok=0
  count_of() { grep -c "\"type\":\"$1\"" watch-win/lines || true; }  # grep -c fails on none
  counts="$(count_of rebuilt) $(count_of restored) $(count_of failure)"
  [ "$saves_ok" = 1 ] && [ "$counts" = "2 2 0" ] &&
    pass "watch under Wine: each way of saving rebuilt once, to a native import's bytes" ||
    fail "watch under Wine: rebuilt, restored and failure lines $counts, expected 2 2 0: $(cat watch-win/lines watch-win/err)"
else
  fail "watch under Wine: it did not begin: $(cat watch-win/err)"
fi
pid=""
for _ in $(seq 1 50); do
  pid=$(pgrep -f '^Z:.*plughost\.exe --json watch watch-win/png' | head -1 || true)
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] && kill -INT "$pid"
set +e
wait $watcher
rc=$?
set -e
[ "$rc" = 130 ] && pass "watch: Ctrl-C ends it with 130" || fail "watch: ended with $rc, expected 130"

echo "== names outside ASCII"
name='Spiel ÄÖü 日本 🎮'
cp -r native-samples "$name"
wplughost convert "$name" -o "Ausgabe ß 出力" -q >/dev/null 2>&1 || true
[ -n "$(png_sums native-png)" ] && [ "$(png_sums native-png)" = "$(png_sums "Ausgabe ß 出力")" ] &&
  pass "convert from and into non-ASCII folders" || fail "convert with non-ASCII folders"
probe=$(wplughost probe "$name/sprites/walker.spr" 2>&1 || true)
case "$probe" in "$name/sprites/walker.spr: palimage"*) pass "probe prints the non-ASCII name as UTF-8" ;;
  *) fail "probe of a non-ASCII path printed: $probe" ;; esac
# On a console (a terminal under Wine) the name goes through the console's
# wide-character output and still arrives whole. (Wine's terminal console
# shows characters beyond U+FFFF as two U+FFFD, so this name has none.)
mkdir "Konsole ÄÖü 日本"
cp native-samples/sprites/walker.spr "Konsole ÄÖü 日本/"
console=$(LANG=C.UTF-8 script -qec "wine '$exe' probe 'Konsole ÄÖü 日本/walker.spr'" /dev/null </dev/null 2>&1 || true)
case "$console" in *"Konsole ÄÖü 日本/walker.spr: palimage"*) pass "a console shows the non-ASCII name" ;;
  *) fail "a console showed: $(tr -d '\033' <<<"$console")" ;; esac
mkdir -p "pack ü"
wplughost extract "$name/packs/things.bin" -o "pack ü/Inhalt é" -q >/dev/null 2>&1 || true
"$native" extract native-samples/packs/things.bin -o native-members -q >/dev/null 2>&1 || true
[ "$(tree_sums native-members)" = "$(tree_sums "pack ü/Inhalt é")" ] && pass "extract into a non-ASCII folder" ||
  fail "extract into a non-ASCII folder"

echo "== names that differ only in letter case"
# A folder for every pair of letters of Basic Latin, Latin-1, Latin Extended-A,
# Greek and Coptic and Cyrillic that are each other's capital or small letter
# (by Python's Unicode data), each holding a bitmap under either name: the
# names handed out under Wine, whose file system folds some of these pairs,
# are those of the native run.
python3 - native-samples/bitmaps/gradient.bmp <<'PY'
import os, shutil, sys
in_blocks = lambda c: c < 0x180 or 0x370 <= c < 0x500
pairs = set()
for c in range(0x41, 0x500):
    for other in (chr(c).upper(), chr(c).lower()):
        if in_blocks(c) and len(other) == 1 and other != chr(c) and in_blocks(ord(other)):
            pairs.add(tuple(sorted((c, ord(other)))))
for a, b in sorted(pairs):
    folder = f"case/{a:04X}-{b:04X}"
    os.makedirs(folder)
    for c in (a, b):
        shutil.copy(sys.argv[1], f"{folder}/x{chr(c)}.bmp")
print(len(pairs), "pairs")
PY
"$native" convert case -o case-native -q >/dev/null 2>&1 || true
wplughost convert case -o case-wine -q >/dev/null 2>&1 || true
[ "$(find case-native -name '*~2*' | wc -l)" -gt 300 ] || fail "letter case: too few names told apart by ~2 natively"
same_trees case-native case-wine "names that differ only in letter case"

# A path that starts with '/' is a path, not a Windows-style option.
rc=$(code_of wplughost probe "$work/native-samples/sprites/walker.spr")
[ "$rc" = 0 ] && pass "a path starting with / is taken as a path" || fail "probe of $work/... exits $rc"

echo "== paths beyond MAX_PATH"
# Folders of 60 characters, four deep below $work: files there lie beyond the
# 259 units a plugin can take, and an output folder five deep beyond 300.
seg=$(printf 'x%.0s' $(seq 60))
deep="deep/$seg/$seg/$seg/$seg"
mkdir -p "$deep"
cp -r native-samples/sprites native-samples/bitmaps "$deep/"
deep_out="long-out/$seg/$seg/$seg/$seg/$seg-png"
[ ${#deep_out} -gt 300 ] || fail "the long output path is only ${#deep_out} units"
rc=$(code_of wplughost convert native-samples/sprites native-samples/bitmaps -o "$deep_out" -q)
"$native" convert native-samples/sprites native-samples/bitmaps -o native-deep -q >/dev/null 2>&1 || true
[ "$rc" = 0 ] && pass "convert into a folder beyond MAX_PATH exits 0" || fail "convert into a long path exits $rc"
[ -n "$(png_sums native-deep)" ] && [ "$(png_sums native-deep)" = "$(png_sums "$deep_out")" ] &&
  pass "long output path: the same PNG files as natively" || fail "long output path: PNG files differ or are missing"
[ -z "$(find "$deep_out" -name '.plughost-tmp*')" ] && pass "long output path: no temp area left" ||
  fail "long output path: a temp area is left"
# Sources beyond what a plugin can take: each is listed as such, not lost.
too_long=$(wplughost convert "$deep" -o long-sources -q 2>&1 | grep -c 'PathTooLong' || true)
native_too_long=$("$native" convert "$deep" -o native-long-sources -q 2>&1 | grep -c 'PathTooLong' || true)
[ "$too_long" = 6 ] && [ "$native_too_long" = 6 ] && pass "the six sources beyond 259 units are reported as too long" ||
  fail "sources beyond 259 units: $too_long reported under Wine, $native_too_long natively, expected 6"

echo "== drag and drop"
mkdir dropped
cp -r native-samples/sprites dropped/Sprites
cp native-samples/bitmaps/gradient.bmp dropped/
rc=$(code_of timeout 60 wine "$exe" "$(winpath dropped/Sprites)" "$(winpath dropped/gradient.bmp)")
[ "$rc" = 0 ] && pass "dropping a folder and a file exits 0 and does not wait for a key" ||
  fail "dropping a folder and a file exits $rc"
mkdir native-dropped
cp -r dropped/Sprites dropped/gradient.bmp native-dropped/
"$native" "$work/native-dropped/Sprites" "$work/native-dropped/gradient.bmp" >/dev/null
for out in Sprites-png gradient.bmp-png; do
  [ -f "dropped/$out/index.html" ] || fail "dropping wrote no $out/index.html"
  [ -n "$(png_sums "dropped/$out")" ] && [ "$(png_sums "dropped/$out")" = "$(png_sums "native-dropped/$out")" ] &&
    pass "dropped: $out holds the same PNG files as natively" || fail "dropped: $out differs from the native run"
done
summary=$(wplughost "$(winpath dropped/Sprites)" 2>&1 || true)
case "$summary" in *"files: "*"gallery: "*) pass "a drop prints the summary" ;; *) fail "a drop printed: $summary" ;; esac
# One path style in a run's lines: the failures and the summary of a drop
# name their paths alike (with '/').
mkdir dropped-broken
cp native-samples/broken/cut.bin native-samples/sprites/walker.spr dropped-broken/
lines=$(wplughost "$(winpath dropped-broken)" 2>&1 | tr -d '\r' || true)
failed=$(grep '^failed: ' <<<"$lines" | head -1 || true)
gallery=$(grep '^gallery: ' <<<"$lines" || true)
[[ $failed == "failed: Z:/"*"/dropped-broken/cut.bin"* && $gallery == "gallery: Z:/"*"/dropped-broken-png/index.html" ]] &&
  pass "a drop's failure lines and summary name paths in one style" || fail "a drop printed: $lines"
# A folder given with a trailing separator (as a shell completes it) still
# gets its output beside it, not inside.
for side in native wine; do
  mkdir -p "slash-$side/Game"
  cp native-samples/sprites/walker.spr "slash-$side/Game/"
done
"$native" "$work/slash-native/Game/" >/dev/null 2>&1 || true
wplughost "$(winpath slash-wine/Game)\\" >/dev/null 2>&1 || true
for side in native wine; do
  [ -f "slash-$side/Game-png/index.html" ] && [ ! -e "slash-$side/Game/-png" ] &&
    pass "$side: a folder with a trailing separator converts into Game-png beside it" ||
    fail "$side: a folder with a trailing separator did not convert into Game-png beside it"
done
# A subcommand name beats a folder of that name.
mkdir -p by-name/plugins
listing=$(cd by-name && wine "$exe" plugins </dev/null 2>&1 | tr -d '\r')
[ "$(grep -c -E '^(palimage|tilesheet|splitarchive|flatarchive|dibimage)$' <<<"$listing")" = 5 ] &&
  [ ! -e by-name/plugins-png ] && pass "\"plugins\" beside a plugins folder lists the plugins" ||
  fail "\"plugins\" beside a plugins folder did not list the plugins"

echo "== exit codes"
mkdir clean
cp native-samples/sprites/walker.spr native-samples/bitmaps/gradient.bmp clean/
touch blocker
# name | expected | arguments
while IFS='|' read -r what expected args; do
  read -r -a argv <<<"$args"
  rc=$(code_of wplughost "${argv[@]}")
  nrc=$(code_of "$native" "${argv[@]}")
  [ "$rc" = "$expected" ] && [ "$nrc" = "$expected" ] && pass "exit $expected: $what" ||
    fail "$what: exit $rc under Wine, $nrc natively, expected $expected"
done <<'EOF'
all done|0|convert clean -o out-clean -q
some items failed|1|convert native-samples -o out-broken -q
unknown option|2|convert clean --no-such-switch
no subcommand, no paths|2|
a missing input|3|convert no-such-folder -o out-missing -q
an output that cannot be made|3|convert clean -o blocker/out -q
EOF

# The default -j is the number of processors the run may use (the process
# affinity mask, which Wine takes from taskset), not the machine's.
one=$(/usr/bin/python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
jobs_line=$(taskset -c "$one" wine "$exe" convert --help </dev/null 2>&1 | tr -d '\r' | grep -- '-j,--jobs' || true)
[[ "$jobs_line" == *"]=1" ]] && pass "the default -j under an affinity of one processor is 1" ||
  fail "the default -j under an affinity of one processor: $jobs_line"

# Waits (up to 30 s) until a run writing into DIR has placed its first picture.
await_first_png() {
  for _ in $(seq 1 300); do
    [ -n "$(find "$1" -name '*.png' -print -quit 2>/dev/null)" ] && return
    sleep 0.1
  done
}

# Interrupted: Ctrl-C reaches a Windows program as a console event (Wine
# turns SIGINT into one). The run keeps what it finished, removes its temp
# area and exits 130; the same command again completes it, to the tree of an
# uninterrupted native run.
mkdir many
for i in $(seq 1 60); do cp -r native-samples "many/copy$i"; done
# One try: a run started, Ctrl-C sent once its process is seen; its exit code.
interrupt_once() {
  wine "$exe" convert many -o many-interrupted -q -j 1 </dev/null >/dev/null 2>&1 &
  local runner=$! pid="" rc
  await_first_png many-interrupted
  # The Windows process may show up under its name a moment after its first
  # file on a loaded machine: looked for again for a while, not once.
  for _ in $(seq 1 50); do
    pid=$(pgrep -f '^Z:.*plughost\.exe convert many -o many-interrupted' | head -1 || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] && kill -INT "$pid"
  set +e
  wait $runner
  rc=$?
  set -e
  echo $rc
}
# A run that finished before its Ctrl-C arrived (a busy machine: exit 1, the
# samples' broken files) proves nothing: tried again on a fresh folder.
for _ in 1 2 3; do
  rc=$(interrupt_once)
  [ "$rc" = 130 ] && break
  rm -rf many-interrupted
done
[ "$rc" = 130 ] && pass "exit 130: interrupted" || fail "interrupted: exit $rc, expected 130"
[ -z "$(find many-interrupted -maxdepth 1 -name '.plughost-tmp*')" ] && pass "interrupted: no temp area left" ||
  fail "interrupted: a temp area is left"
rc=$(code_of wplughost convert many -o many-interrupted -q -j 2)
"$native" convert many -o many-native -q -j 2 >/dev/null 2>&1 || true
same_trees many-native many-interrupted "an interrupted run completed by a second (it exited $rc)"

echo "== one run per output folder, killed runs finished by the journal, no link followed"
wine "$exe" convert many -o many-killed -q -j 1 </dev/null >/dev/null 2>&1 &
runner=$!
await_first_png many-killed
second=$(wine "$exe" convert many -o many-killed -q </dev/null 2>&1 | tr -d '\r' || true)
rc=$(code_of wplughost convert many -o many-killed -q)
[ "$rc" = 3 ] && grep -q "is in use by another plughost run (process " <<<"$second" &&
  pass "a second run into a held folder: exit 3, the holder named" ||
  fail "a second run into a held folder: exit $rc: $second"
pid=$(pgrep -f '^Z:.*plughost\.exe convert many -o many-killed' | head -1 || true)
[ -n "$pid" ] && kill -KILL "$pid"
wait $runner 2>/dev/null || true
wplughost convert many -o many-killed -q -j 2 >/dev/null 2>&1 || true
same_trees many-native many-killed "a killed run completed by the next, its lock taken over"
[ -z "$(find many-killed -name '*~[0-9]*')" ] && pass "a killed run completed: no ~N file" ||
  fail "a killed run completed: ~N files"
# A sub-folder of the output replaced by a link to a folder outside, and a
# manifest (its journal gone) naming a file outside: the next run removes nothing there.
mkdir -p confined-in victim
cp native-samples/sprites/*.spr confined-in/ 2>/dev/null || true
mkdir -p confined-in/sub && cp native-samples/sprites/walker.spr confined-in/sub/
wplughost convert confined-in -o confined -q >/dev/null 2>&1 || true
mv confined/sub victim/sub
ln -s "$PWD/victim/sub" confined/sub
echo keep >victim/victim.txt
rm -f confined/.plughost-journal
python3 - confined/manifest.json <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["files"].append({"role": "gallery", "path": "../victim/victim.txt", "bytes": 5})
m["sources"][0]["outputs"].append({"role": "frame", "path": "sub/../../victim/victim.txt", "bytes": 5})
json.dump(m, open(sys.argv[1], "w"))
PY
before=$(find victim -type f | LC_ALL=C sort | xargs sha256sum)
touch confined-in/*.spr confined-in/sub/*.spr
wplughost convert confined-in -o confined -q >/dev/null 2>&1 || true
[ "$(find victim -type f | LC_ALL=C sort | xargs sha256sum)" = "$before" ] &&
  pass "a link and a hostile manifest in the output folder: nothing outside removed" ||
  fail "a link or a hostile manifest in the output folder: files outside changed"

echo "== diff and snapshot: native and Wine"
gamefolder="$native_build/tools/orva-gamefolder"
"$gamefolder" v1 --files 100 --files-per-level 5 >/dev/null
"$gamefolder" v2 --files 100 --files-per-level 5 --version 2 --change-every 1000 --expect v2-expected.txt >/dev/null
set +e
"$native" --json diff v1 v2 -j 1 -o native-report >native-diff.json
native_rc=$?
wplughost --json diff v1 v2 -j 1 -o win-report >win-diff-1.json
win_rc=$?
wplughost --json diff v1 v2 -j 4 >win-diff-4.json
set -e
[ "$native_rc" = 1 ] && [ "$win_rc" = 1 ] && pass "diff of the pair: exit 1 in both" ||
  fail "diff of the pair: exit $native_rc native, $win_rc under Wine"
cmp -s native-diff.json win-diff-1.json && cmp -s win-diff-1.json win-diff-4.json &&
  pass "diff of the pair: the same JSON lines natively and under Wine, -j 1 and -j 4" ||
  { fail "diff of the pair: the JSON lines differ"; diff native-diff.json win-diff-1.json | head -10 >&2; }
change_list() {
  python3 - "$1" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    v = json.loads(line)
    if v["type"] != "change": continue
    if v["class"] == "moved": print("moved %s -> %s" % (v["from"], v["path"]))
    else: print(v["class"] + " " + v["path"] + (" frame %d" % v["frame"] if "frame" in v else ""))
PY
}
[ "$(change_list win-diff-1.json | LC_ALL=C sort)" = "$(LC_ALL=C sort v2-expected.txt)" ] &&
  pass "diff under Wine: the change list the generator expects" || fail "diff under Wine: another change list"
same_trees native-report win-report "the diff report"
wplughost snapshot v2 -o win-v1.snapshot >/dev/null
wplughost snapshot v1 -o win-v1.snapshot >/dev/null  # written over the one before
"$native" snapshot v1 -o native-v1.snapshot >/dev/null
sed 1d win-v1.snapshot >win-body && sed 1d native-v1.snapshot >native-body
cmp -s win-body native-body && pass "snapshot: the same record natively and under Wine" || fail "snapshot: the records differ"
[ "$(code_of "$native" diff win-v1.snapshot v1)" = 0 ] && [ "$(code_of wplughost diff native-v1.snapshot v1)" = 0 ] &&
  pass "a snapshot of either build is the same as the folder to the other" || fail "a snapshot against its folder differs"
set +e
wplughost --json diff win-v1.snapshot v2 >win-snapshot-diff.json
set -e
[ "$(change_list win-snapshot-diff.json | LC_ALL=C sort)" = "$(LC_ALL=C sort v2-expected.txt)" ] &&
  pass "diff under Wine against a snapshot: the same change list" || fail "diff under Wine against a snapshot: another list"
codes="$(code_of wplughost diff v1 v1) $(code_of wplughost diff v1) $(code_of wplughost diff v1 no-such-folder)"
[ "$codes" = "0 2 3" ] && pass "diff under Wine: exit codes 0, 2 and 3" || fail "diff under Wine: exit codes $codes, not 0 2 3"

echo "== rebase: native and Wine"
# Each build's convert of the samples with two edits, onto a new version in
# which the walker is redrawn (the rings in its place): the checker's edit is
# carried, the walker's is a conflict whose page shows the old frame (the old
# version is still where each convert read it).
mkdir -p rebase-native rebase-win
cp -r native-samples rebase-v2 && cp native-samples/sprites/rings.spr rebase-v2/sprites/walker.spr
cp -r native-png rebase-native/png && cp -r win-png rebase-win/png
for side in rebase-native rebase-win; do
  cp "$side/png/sprites/checker.spr.0.png" "$side/png/sprites/checker.spr.1.png"
  cp "$side/png/sprites/walker.spr.0.png" "$side/png/sprites/walker.spr.1.png"
done
set +e
"$native" rebase rebase-native/png --onto rebase-v2 -o rebase-native/png2 -j 2 >rebase-native/out 2>/dev/null
native_rc=$?
wplughost rebase rebase-win/png --onto rebase-v2 -o rebase-win/png2 -j 2 >rebase-win/out 2>/dev/null
win_rc=$?
set -e
[ "$native_rc" = 1 ] && [ "$win_rc" = 1 ] && pass "rebase exits 1 (a conflict) in both" ||
  fail "rebase exits $native_rc natively, $win_rc under Wine"
cmp -s rebase-native/out rebase-win/out && grep -q "^1 edits carried, 1 conflicts$" rebase-win/out &&
  pass "rebase: the same lines in both" || fail "rebase: the lines differ: $(head -3 rebase-win/out)"
same_trees rebase-native/png2 rebase-win/png2 "rebase"
grep -q 'img src="old-frames/sprites_walker.spr.1.old.png"' rebase-win/png2/conflicts.html &&
  pass "rebase under Wine: the conflicts page shows the old frame" || fail "rebase under Wine: no old frame on the page"

echo
if [ $failures -eq 0 ]; then echo "wine plughost test: passed"; else echo "wine plughost test: $failures failed" >&2; fi
[ $failures -eq 0 ]
