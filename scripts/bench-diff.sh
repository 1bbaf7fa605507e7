#!/usr/bin/env bash
# diff at game scale: two generated versions of about 5,000 files that
# differ in about 1 % of them (orva-gamefolder --version 2, of each kind
# of file every CHANGE_EVERY-th edited, default 200), diffed folder
# against folder and snapshot against folder, against one convert of the
# folder (the ratio); the snapshot's time and size. A benchmark, not a
# test: the numbers are printed.
#   scripts/bench-diff.sh [FILES] [JOBS]     (JOBS: ORVA_JOBS, see scripts/lib.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
files=${1:-5000}
jobs=${2:-$(orva_jobs)}
build=build/native-release
orva_build native-release plughost orva-gamefolder orva_all_plugins
plughost="$build/host/plughost --plugins $build/plugins"
orva_workdir
orva_gamefolder "$build" "$work/v1" "$files"
"$build/tools/orva-gamefolder" "$work/v2" --files "$files" --version 2 --change-every "${CHANGE_EVERY:-200}" >/dev/null

timed() {  # command...: "seconds kilobytes" of the command
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
  tail -1 "$work/time"
}
# The files that differ, as cmp sees them, against all of them.
differing=$( (diff -rq "$work/v1" "$work/v2" || true) | wc -l)
total=$(find "$work/v2" -type f | wc -l)
read -r convert_s convert_kb < <(timed $plughost convert "$work/v2" -o "$work/png" -j "$jobs" -q)
read -r diff_s diff_kb < <(timed $plughost diff "$work/v1" "$work/v2" -j "$jobs" -q)
read -r snap_s snap_kb < <(timed $plughost snapshot "$work/v1" -o "$work/v1.snapshot" -j "$jobs" -q)
read -r vs_s vs_kb < <(timed $plughost diff "$work/v1.snapshot" "$work/v2" -j "$jobs" -q)
read -r report_s report_kb < <(timed $plughost diff "$work/v1" "$work/v2" -j "$jobs" -q -o "$work/report")
changes=$( ($plughost --json diff "$work/v1" "$work/v2" -j "$jobs" || true) | tail -1 |
  python3 -c 'import json,sys; v=json.load(sys.stdin); print(v["changes"], v["decoded"])')
folder_bytes=$(du -sb "$work/v1" | cut -f1)
snap_bytes=$(stat -c %s "$work/v1.snapshot")
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
echo "versions: $total files, $differing differ (diff -rq), $(du -sh "$work/v1" | cut -f1) each; changes and sources decoded: $changes; -j $jobs"
printf '%-34s %8s s %8s KiB  %s\n' "convert of the folder" "$convert_s" "$convert_kb" ""
printf '%-34s %8s s %8s KiB  %s x convert\n' "diff folder against folder" "$diff_s" "$diff_kb" "$(ratio "$diff_s" "$convert_s")"
printf '%-34s %8s s %8s KiB  %s x convert\n' "diff with the report" "$report_s" "$report_kb" "$(ratio "$report_s" "$convert_s")"
printf '%-34s %8s s %8s KiB  %s x convert\n' "snapshot of the folder" "$snap_s" "$snap_kb" "$(ratio "$snap_s" "$convert_s")"
printf '%-34s %8s s %8s KiB  %s x convert\n' "diff snapshot against folder" "$vs_s" "$vs_kb" "$(ratio "$vs_s" "$convert_s")"
echo "snapshot: $snap_bytes bytes ($(ratio "$snap_bytes" "$folder_bytes") of the folder's $folder_bytes), report: $(du -sb "$work/report" | cut -f1) bytes"
