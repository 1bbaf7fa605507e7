#!/usr/bin/env bash
# Checks the release bundle: two packaging runs from scratch give byte-identical
# Windows zips and debug zips; the zip holds at its top exactly the five
# DLLs (each of its width), the text and SHA256SUMS, and plughost/ with
# plughost.exe and plughost.dll (64-bit), its README.txt and plugins/ (all
# five, 64-bit); SHA256SUMS lists every file and holds; every binary imports
# only system DLLs, carries no debug sections and links to its file in the
# debug archive; plughost.exe from the unpacked zip finds its plugins and
# converts under Wine, and its README.txt shows every subcommand; and the native install runs from a temporary prefix
# with no build tree beside it, its libplughost finding the plugins.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

ORVA_PACKAGE_BUILD="$work/build-a" scripts/package.sh "$work/dist-a" >/dev/null
ORVA_PACKAGE_BUILD="$work/build-b" scripts/package.sh "$work/dist-b" >/dev/null
# The Windows zip and its debug zip. (The native builds are not reproducible
# across build folders: their build IDs differ, so the tarballs are not compared.)
for archive in "$work"/dist-a/*-windows.zip "$work"/dist-a/*-windows-debug.zip; do
  cmp "$archive" "$work/dist-b/$(basename "$archive")" || fail "two packaging runs gave different $(basename "$archive")"
done
zip_a=$(ls "$work"/dist-a/*-windows.zip)

mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip_a")
root=$(ls "$work/unzipped")
bundle="$work/unzipped/$root"
listing() { (cd "$1" && LC_ALL=C ls -p | tr '\n' ' '); }
expect_listing() {
  [ "$(listing "$1")" = "$2" ] || fail "${1#"$bundle"/} holds [$(listing "$1")], expected [$2]"
}
expect_listing "$bundle" "README-windows.txt SHA256SUMS dibimage.dll flatarchive.dll palimage.dll plughost/ splitarchive.dll tilesheet.dll "
expect_listing "$bundle/plughost" "README.txt plughost.dll plughost.exe plugins/ "
expect_listing "$bundle/plughost/plugins" "dibimage.dll flatarchive.dll palimage.dll splitarchive.dll tilesheet.dll "
(cd "$bundle" && sha256sum --quiet -c SHA256SUMS) || fail "checksums do not hold"
summed=$(sed 's/^[0-9a-f]*  //' "$bundle/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$bundle" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
[ "$summed" = "$present" ] || fail "SHA256SUMS does not list exactly the files of the bundle"

machine() {  # the PE machine type of a binary, as hex
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3C)[0]; assert d[pe:pe+4]==b"PE\0\0"; print("%04x" % struct.unpack_from("<H",d,pe+4)[0])' "$1"
}
for binary in tilesheet.dll splitarchive.dll palimage.dll plughost/plughost.exe plughost/plughost.dll plughost/plugins/{palimage,tilesheet,splitarchive,flatarchive,dibimage}.dll; do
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

# Stripped, each with its debug information in the debug zip under the name its link gives.
mkdir "$work/debug"
(cd "$work/debug" && unzip -q "$(ls "$work"/dist-a/*-windows-debug.zip)")
debug_root=$(ls -d "$work"/debug/*)
while IFS= read -r -d '' binary; do
  relative=${binary#"$bundle"/}
  sections=$(x86_64-w64-mingw32-objdump -h "$binary")
  ! grep -q ' \.debug_' <<<"$sections" || fail "$relative carries debug sections"
  grep -q ' \.gnu_debuglink' <<<"$sections" || fail "$relative has no debug link"
  [ -s "$debug_root/$relative.debug" ] || fail "the debug zip lacks $relative.debug"
done < <(find "$bundle" -type f \( -name '*.dll' -o -name '*.exe' \) -print0)
dll_exports=$(x86_64-w64-mingw32-objdump -p "$bundle/plughost/plughost.dll")
grep -q 'plughost_session_open' <<<"$dll_exports" || fail "plughost.dll does not export the C interface"

# plughost.exe as a user has it: the unpacked folder and nothing else.
export WINEPREFIX="${ORVA_PACKAGE_WINEPREFIX:-$work/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -w 2>/dev/null; rm -rf "$work"' EXIT  # the prefix may lie in $work: its server ends first
[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1; wineserver -w; }
exe="$bundle/plughost/plughost.exe"
[ "$(wine "$exe" plugins </dev/null | tr -d '\r' | grep -c -E '^(palimage|tilesheet|splitarchive|flatarchive|dibimage)$')" = 5 ] ||
  fail "the bundle's plughost.exe does not list the five plugins beside it"
wine "$exe" samples "$work/win-samples" </dev/null >/dev/null || fail "the bundle's plughost.exe samples failed"
# Its README.txt shows every subcommand the program lists.
mapfile -t subcommands < <(wine "$exe" --help </dev/null | tr -d '\r' | sed -n '/^Subcommands:/,/^$/s/^  \([a-z]*\) .*/\1/p')
[ ${#subcommands[@]} -ge 8 ] || fail "plughost.exe --help lists ${#subcommands[@]} subcommands"
for sub in "${subcommands[@]}"; do
  grep -q "^ *plughost $sub " "$bundle/plughost/README.txt" || fail "the bundle's README.txt never shows plughost $sub"
done
set +e
wine "$exe" convert "$work/win-samples" -o "$work/win-png" --quiet </dev/null >/dev/null 2>&1
rc=$?
set -e
[ $rc -le 1 ] || fail "the bundle's plughost.exe convert exited $rc"
[ "$(find "$work/win-png" -name '*.png' | wc -l)" -gt 10 ] || fail "the bundle's plughost.exe wrote too few PNG files"

# The native install, unpacked where no build tree is.
tarball=$(ls "$work"/dist-a/*-linux-*.tar.gz | grep -v -- "-debug.tar.gz$")
mkdir "$work/prefix"
tar -C "$work/prefix" -xzf "$tarball"
prefix=$(ls -d "$work"/prefix/*)
for p in palimage tilesheet splitarchive flatarchive dibimage; do
  [ -f "$prefix/lib/orva-plugins/$p.so" ] || fail "the install lacks lib/orva-plugins/$p.so"
done
for file in lib/libplughost.so include/plughost.h; do
  [ -f "$prefix/$file" ] || fail "the install lacks $file"
done
elf_sections=$(readelf -S "$prefix/lib/libplughost.so")
grep -q '\.gnu_debuglink' <<<"$elf_sections" || fail "the installed libplughost.so is not stripped"
# The installed library finds the installed plugins by itself.
python3 - "$prefix/lib/libplughost.so" <<'PY' || fail "the installed libplughost does not find the five plugins"
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
session, count = ctypes.c_void_p(), ctypes.c_int32()
assert lib.plughost_session_open(None, ctypes.byref(session)) == 0
assert lib.plughost_session_plugin_count(session, ctypes.byref(count)) == 0 and count.value == 5
PY
# A C program built against the install as its users build one: through
# pkg-config and through find_package(plughost), each run with no build tree.
cat >"$work/use.c" <<'C'
#include <plughost.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  plughost_session* s;
  int32_t n = 0;
  if (strcmp(plughost_version(), PLUGHOST_VERSION_STRING) != 0) return 1;
  if (plughost_session_open(NULL, &s) != PLUGHOST_OK || plughost_session_plugin_count(s, &n) != PLUGHOST_OK) return 2;
  printf("%s %d\n", plughost_version(), (int)n);
  return plughost_session_close(s) == PLUGHOST_OK && n == 5 ? 0 : 3;
}
C
# shellcheck disable=SC2046 # pkg-config's words are meant to split
cc "$work/use.c" -o "$work/use-pc" $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs plughost) \
  -Wl,-rpath,"$prefix/lib" || fail "a program does not build with pkg-config plughost"
"$work/use-pc" >/dev/null || fail "the program built with pkg-config does not run"
mkdir "$work/use-cmake"
cat >"$work/use-cmake/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(use_plughost C)
find_package(plughost 1.0 REQUIRED)
add_executable(use $work/use.c)
target_link_libraries(use PRIVATE plughost::plughost)
CM
cmake -S "$work/use-cmake" -B "$work/use-cmake/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
  cmake --build "$work/use-cmake/build" >/dev/null || fail "a program does not build with find_package(plughost)"
"$work/use-cmake/build/use" >/dev/null || fail "the program built with find_package(plughost) does not run"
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
echo "package check: passed (reproducible zips, stripped binaries with their debug links, five DLLs of their widths, plughost.exe and plughost.dll with their five 64-bit plugins, checksums of every file, system imports, plughost.exe under Wine, installed plughost, programs built with pkg-config and find_package)"
