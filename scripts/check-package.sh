#!/usr/bin/env bash
# Checks the release bundle: two packaging runs from scratch give byte-identical
# zips; the zip holds at its top exactly the five DLLs (each of its width), the
# text and SHA256SUMS, and plughost/ with plughost.exe (64-bit), its README.txt
# and plugins/ (all five, 64-bit); SHA256SUMS lists every file and holds; every
# binary imports only system DLLs; plughost.exe from the unpacked zip finds its
# plugins and converts under Wine; and the native install runs from a
# temporary prefix with no build tree beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

ORVA_PACKAGE_BUILD="$work/build-a" scripts/package.sh "$work/dist-a" >/dev/null
ORVA_PACKAGE_BUILD="$work/build-b" scripts/package.sh "$work/dist-b" >/dev/null
zip_a=$(ls "$work"/dist-a/*-windows.zip)
zip_b="$work/dist-b/$(basename "$zip_a")"
cmp "$zip_a" "$zip_b" || fail "two packaging runs gave different zips"

mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip_a")
root=$(ls "$work/unzipped")
bundle="$work/unzipped/$root"
listing() { (cd "$1" && LC_ALL=C ls -p | tr '\n' ' '); }
expect_listing() {
  [ "$(listing "$1")" = "$2" ] || fail "${1#"$bundle"/} holds [$(listing "$1")], expected [$2]"
}
expect_listing "$bundle" "README-windows.txt SHA256SUMS dibimage.dll flatarchive.dll palimage.dll plughost/ splitarchive.dll tilesheet.dll "
expect_listing "$bundle/plughost" "README.txt plughost.exe plugins/ "
expect_listing "$bundle/plughost/plugins" "dibimage.dll flatarchive.dll palimage.dll splitarchive.dll tilesheet.dll "
(cd "$bundle" && sha256sum --quiet -c SHA256SUMS) || fail "checksums do not hold"
summed=$(sed 's/^[0-9a-f]*  //' "$bundle/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$bundle" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
[ "$summed" = "$present" ] || fail "SHA256SUMS does not list exactly the files of the bundle"

machine() {  # the PE machine type of a binary, as hex
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3C)[0]; assert d[pe:pe+4]==b"PE\0\0"; print("%04x" % struct.unpack_from("<H",d,pe+4)[0])' "$1"
}
for binary in tilesheet.dll splitarchive.dll palimage.dll plughost/plughost.exe plughost/plugins/{palimage,tilesheet,splitarchive,flatarchive,dibimage}.dll; do
  [ "$(machine "$bundle/$binary")" = 8664 ] || fail "$binary is not 64-bit"
done
for binary in flatarchive.dll dibimage.dll; do
  [ "$(machine "$bundle/$binary")" = 014c ] || fail "$binary is not 32-bit"
done
while IFS= read -r -d '' binary; do
  imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for i in $imports; do
    case "$i" in kernel32.dll|user32.dll|msvcrt.dll) ;; *) fail "${binary#"$bundle"/} imports $i" ;; esac
  done
done < <(find "$bundle" -type f \( -name '*.dll' -o -name '*.exe' \) -print0)

# plughost.exe as a user has it: the unpacked folder and nothing else.
export WINEPREFIX="${ORVA_PACKAGE_WINEPREFIX:-$work/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -w 2>/dev/null; rm -rf "$work"' EXIT  # the prefix may lie in $work: its server ends first
[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1; wineserver -w; }
exe="$bundle/plughost/plughost.exe"
[ "$(wine "$exe" plugins </dev/null | tr -d '\r' | grep -c -E '^(palimage|tilesheet|splitarchive|flatarchive|dibimage)$')" = 5 ] ||
  fail "the bundle's plughost.exe does not list the five plugins beside it"
wine "$exe" samples "$work/win-samples" </dev/null >/dev/null || fail "the bundle's plughost.exe samples failed"
set +e
wine "$exe" convert "$work/win-samples" -o "$work/win-png" --quiet </dev/null >/dev/null 2>&1
rc=$?
set -e
[ $rc -le 1 ] || fail "the bundle's plughost.exe convert exited $rc"
[ "$(find "$work/win-png" -name '*.png' | wc -l)" -gt 10 ] || fail "the bundle's plughost.exe wrote too few PNG files"

# The native install, unpacked where no build tree is.
tarball=$(ls "$work"/dist-a/*-linux-*.tar.gz)
mkdir "$work/prefix"
tar -C "$work/prefix" -xzf "$tarball"
prefix=$(ls -d "$work"/prefix/*)
for p in palimage tilesheet splitarchive flatarchive dibimage; do
  [ -f "$prefix/lib/orva-plugins/$p.so" ] || fail "the install lacks lib/orva-plugins/$p.so"
done
if [ -x "$prefix/bin/plughost" ]; then
  "$prefix/bin/plughost" plugins >"$work/plugins.txt" || fail "installed plughost plugins failed"
  [ "$(grep -c -E 'palimage|tilesheet|splitarchive|flatarchive|dibimage' "$work/plugins.txt")" -ge 5 ] ||
    fail "installed plughost does not list the five plugins"
  "$prefix/bin/plughost" samples "$work/samples" >/dev/null || fail "installed plughost samples failed"
  # The samples hold one broken file of each kind on purpose: exit code 1 is expected.
  set +e
  "$prefix/bin/plughost" convert "$work/samples" -o "$work/png" --quiet >"$work/convert.txt" 2>&1
  rc=$?
  set -e
  [ $rc -le 1 ] || fail "installed plughost convert exited $rc"
  [ -f "$work/png/index.html" ] || fail "installed plughost wrote no index.html"
  [ "$(find "$work/png" -name '*.png' | wc -l)" -gt 10 ] || fail "installed plughost wrote too few PNG files"
else
  fail "the install lacks bin/plughost"
fi
echo "package check: passed (reproducible zip, five DLLs of their widths, plughost.exe with its five 64-bit plugins, checksums of every file, system imports, plughost.exe under Wine, installed plughost)"
