#!/usr/bin/env bash
# Checks the release bundle: two packaging runs from scratch give byte-identical
# zips; the zip holds exactly the five DLLs (each of its width), the text and
# SHA256SUMS, whose checksums hold; every DLL imports only system DLLs; and the
# native install runs from a temporary prefix with no build tree beside it.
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
listing=$(cd "$work/unzipped/$root" && LC_ALL=C ls | tr '\n' ' ')
expected="README-windows.txt SHA256SUMS dibimage.dll flatarchive.dll palimage.dll splitarchive.dll tilesheet.dll "
[ "$listing" = "$expected" ] || fail "zip holds [$listing], expected [$expected]"
(cd "$work/unzipped/$root" && sha256sum --quiet -c SHA256SUMS) || fail "checksums do not hold"

machine() {  # the PE machine type of a DLL, as hex
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3C)[0]; assert d[pe:pe+4]==b"PE\0\0"; print("%04x" % struct.unpack_from("<H",d,pe+4)[0])' "$1"
}
for dll in tilesheet splitarchive palimage; do
  [ "$(machine "$work/unzipped/$root/$dll.dll")" = 8664 ] || fail "$dll.dll is not a 64-bit DLL"
done
for dll in flatarchive dibimage; do
  [ "$(machine "$work/unzipped/$root/$dll.dll")" = 014c ] || fail "$dll.dll is not a 32-bit DLL"
done
for dll in "$work/unzipped/$root"/*.dll; do
  imports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for i in $imports; do
    case "$i" in kernel32.dll|user32.dll|msvcrt.dll) ;; *) fail "$(basename "$dll") imports $i" ;; esac
  done
done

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
echo "package check: passed (reproducible zip, five DLLs of their widths, checksums, system imports, installed plughost)"
