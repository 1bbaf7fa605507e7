#!/usr/bin/env bash
# PNG output against ImageMagick on a generated set (tools/pictureset: smooth
# RGB art, icon-like RGB art, paletted sprites, noisy pictures): per kind the
# time and bytes per picture of plughost convert at -j JOBS and of
# /usr/bin/convert in JOBS processes over the same bitmaps, the speed-up
# (ImageMagick's time over plughost's, of the wall clock and of processor
# time) and the size ratio (plughost's bytes over ImageMagick's). Times are
# the best of RUNS, in milliseconds a picture; bytes are the picture
# files alone (not thumbnails, gallery or manifest). ImageMagick writes a
# truecolour picture of at most 256 colours as paletted, so its count of
# such files is shown ("IM pal"), and the size ratio over the others alone
# ("size*", where there are both). A benchmark, not a test: nothing is asserted.
#   scripts/bench-png.sh [COUNT] [JOBS] [RUNS]     (COUNT pictures of each kind)
#   LEVELS="1 6" scripts/bench-png.sh              plughost at these --png-level values
# Pin it for steady figures: taskset -c 4-7 scripts/bench-png.sh (JOBS is
# then 4: ORVA_JOBS, or what nproc counts under taskset).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
count=${1:-100}
jobs=${2:-$(orva_jobs)}
runs=${3:-3}
levels=${LEVELS:-1}
build=build/native-release
orva_build native-release plughost orva-pictureset orva_all_plugins
plughost="$build/host/plughost --plugins $build/plugins"
magick=/usr/bin/convert  # ImageMagick's own; /usr/local/bin/convert may be something else
orva_workdir
"$build/tools/orva-pictureset" "$work/set" --count "$count" >/dev/null

# The least wall time and the least processor time (user and system, the
# process and all it waited for) of runs of "$@", which writes into
# $work/out (made fresh each run): "wall cpu" in seconds.
best() {
  local wall="" cpu="" w c
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" bash -c '"$@"' _ "$@"
    read -r w u s <"$work/time"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    if [ -z "$wall" ] || awk -v t="$w" -v b="$wall" 'BEGIN { exit !(t < b) }'; then wall=$w; fi
    if [ -z "$cpu" ] || awk -v t="$c" -v b="$cpu" 'BEGIN { exit !(t < b) }'; then cpu=$c; fi
  done
  echo "$wall $cpu"
}
plughost_run() { $plughost convert "$work/set/$1" -o "$work/out" -j "$jobs" --png-level "$2" -q 2>/dev/null; }
magick_run() {
  find "$work/set/$1" -name '*.bmp' -print0 |
    xargs -0 -P "$jobs" -I{} sh -c "$magick \"\$1\" \"$work/out/\$(basename \"\$1\").png\"" _ {}
}
export -f plughost_run magick_run
export plughost magick work jobs
bytes_of() { find "$work/out" -maxdepth 1 -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
# The bytes of the files named in $work/truecolour (ImageMagick's truecolour files).
truecolour_bytes_of() {
  (cd "$work/out" && xargs -r stat -c %s <"$work/truecolour") | awk '{ s += $1 } END { print s + 0 }'
}

echo "== PNG against ImageMagick ($count pictures a kind, -j $jobs, best of $runs, $(nproc) CPUs usable)"
printf '%-8s %5s | %-9s %7s %7s %10s | %7s %7s %10s %6s | %7s %7s %6s %6s\n' kind files plughost 'ms/pic' 'cpu' 'bytes/pic' 'IM ms' 'cpu' 'bytes/pic' 'IM pal' speed-up 'cpu' size 'size*'
have_magick=1
[ -x "$magick" ] || have_magick=0
for kind in smooth art sprites noisy; do
  n=$(find "$work/set/$kind" -name '*.bmp' | wc -l)
  if [ "$have_magick" = 1 ]; then
    read -r mt mc < <(best magick_run "$kind")
    mb=$(bytes_of)
    mp=$(find "$work/out" -name '*.png' -print0 | xargs -0 file | grep -c colormap || true)
    { (cd "$work/out" && find . -name "*.png" -print0 | xargs -0 file | grep -v colormap | cut -d: -f1) || true; } >"$work/truecolour"
    mtb=$(truecolour_bytes_of)
  fi
  for level in $levels; do
    read -r pt pc < <(best plughost_run "$kind" "$level")
    pb=$(bytes_of)
    ptb=$(truecolour_bytes_of)
    if [ "$have_magick" = 1 ]; then
      awk -v k="$kind" -v n="$n" -v l="$level" -v pt="$pt" -v pc="$pc" -v pb="$pb" -v mt="$mt" -v mc="$mc" -v mb="$mb" -v mp="$mp" -v ptb="$ptb" -v mtb="$mtb" 'BEGIN {
        printf "%-8s %5d | level %-3s %7.2f %7.2f %10.0f | %7.2f %7.2f %10.0f %6d | %6.2fx %6.2fx %5.2fx %s\n",
          k, n, l, 1000 * pt / n, 1000 * pc / n, pb / n, 1000 * mt / n, 1000 * mc / n, mb / n, mp, mt / pt, mc / pc, pb / mb,
          ((mtb > 0 && mp > 0) ? sprintf("%5.2fx", ptb / mtb) : "") }'
    else
      awk -v k="$kind" -v n="$n" -v l="$level" -v pt="$pt" -v pc="$pc" -v pb="$pb" 'BEGIN {
        printf "%-8s %5d | level %-3s %7.2f %7.2f %10.0f | (no ImageMagick at /usr/bin/convert)\n", k, n, l, 1000 * pt / n, 1000 * pc / n, pb / n }'
    fi
  done
done
