#!/usr/bin/env bash
# Builds the shipped deliverables in release mode and writes, in DIST (dist/):
#   orva-plugins-<version>-windows.zip       the five DLLs, each of the width the viewer
#                                            loads it in, README-windows.txt, SHA256SUMS,
#                                            and plughost/: plughost.exe and plughost.dll
#                                            (64-bit) with plugins/ (64-bit builds of all
#                                            five) and README.txt
#   orva-plugins-<version>-linux-x86_64.tar.gz  the native install (plughost, libplughost
#                                            and its header, the plugins)
#   ...-debug.zip, ...-debug.tar.gz          the debug information of every binary of
#                                            each, at the same paths with ".debug" added
# Every shipped binary is stripped and carries a debug link (file name and
# CRC) to its .debug file: put the .debug files beside the binaries, or point
# the debugger's debug-file-directory at the unpacked debug archive, to read
# a crash report. The archives are reproducible: fixed timestamps and order,
# binaries without link time stamps.
# Usage: scripts/package.sh [DIST]
# The builds are the package-* presets, in build/package/<preset>;
# ORVA_PACKAGE_BUILD puts them below another folder (check-package.sh
# packages twice from scratch).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
dist=${1:-dist}
build=${ORVA_PACKAGE_BUILD:-build/package}
scripts/install-deps.sh

version=$(sed -n 's/^project(orva_plugins VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

for preset in win64 win32 native; do
  orva_build -B "$build/$preset" "package-$preset"
done

mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# split_debug OBJCOPY ROOT DEBUGROOT: every binary below ROOT loses its debug
# sections and symbols to ROOT's twin below DEBUGROOT (same path, ".debug"
# added) and gets a debug link to that file. SOURCE_DATE_EPOCH=0: objcopy
# would otherwise stamp each PE file it writes with the time of the run.
split_debug() {
  local objcopy=$1 root=$2 debug=$3 file relative
  while IFS= read -r -d '' file; do
    relative=${file#"$root"/}
    mkdir -p "$debug/$(dirname "$relative")"
    SOURCE_DATE_EPOCH=0 "$objcopy" --only-keep-debug "$file" "$debug/$relative.debug"
    SOURCE_DATE_EPOCH=0 "$objcopy" --strip-all --add-gnu-debuglink="$debug/$relative.debug" "$file"
  done < <(find "$root" -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.so' -o -path '*/bin/*' \) -print0 | LC_ALL=C sort -z)
}

# zip_tree SRC OUT: SRC as a reproducible zip, its files below SRC's name.
zip_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
root = os.path.basename(src)
files = []
for folder, _, names in os.walk(src):
    for f in names:
        files.append(os.path.relpath(os.path.join(folder, f), src).replace(os.sep, "/"))
with zipfile.ZipFile(out + ".tmp", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for f in sorted(files):
        info = zipfile.ZipInfo(f"{root}/{f}", date_time=(1980, 1, 1, 0, 0, 0))
        info.external_attr = (0o755 if f.endswith(".exe") else 0o644) << 16
        info.create_system = 3
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(src, f), "rb") as fh:
            z.writestr(info, fh.read())
os.replace(out + ".tmp", out)
PY
}

# tar_tree PARENT NAME OUT: PARENT/NAME as a reproducible tarball.
tar_tree() {
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$1" -cf - "$2" | gzip -n -9 > "$3"
}

# The Windows bundle.
name="orva-plugins-$version-windows"
top="$stage/$name"
mkdir -p "$top/plughost/plugins"
for dll in tilesheet splitarchive palimage; do cp "$build/win64/plugins/$dll.dll" "$top/"; done
for dll in flatarchive dibimage; do cp "$build/win32/plugins/$dll.dll" "$top/"; done
sed "s/@ORVA_VERSION@/$version/" packaging/README-windows.txt > "$top/README-windows.txt"
# plughost.exe loads the plugins folder beside it, so all five are there in its width;
# plughost.dll (the C interface) finds them the same way.
cp "$build/win64/plughost.exe" "$build/win64/plughost.dll" "$top/plughost/"
for dll in palimage tilesheet splitarchive flatarchive dibimage; do cp "$build/win64/plugins/$dll.dll" "$top/plughost/plugins/"; done
sed "s/@ORVA_VERSION@/$version/" packaging/plughost-README.txt > "$top/plughost/README.txt"
split_debug x86_64-w64-mingw32-objcopy "$top" "$stage/debug/$name-debug"
(cd "$top" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum -- > SHA256SUMS)
zip_tree "$top" "$dist/$name.zip"
zip_tree "$stage/debug/$name-debug" "$dist/$name-debug.zip"

# The native install.
tarname="orva-plugins-$version-linux-$(uname -m)"
cmake --install "$build/native" --prefix "$stage/$tarname" >/dev/null
split_debug objcopy "$stage/$tarname" "$stage/debug/$tarname-debug"
tar_tree "$stage" "$tarname" "$dist/$tarname.tar.gz"
tar_tree "$stage/debug" "$tarname-debug" "$dist/$tarname-debug.tar.gz"

echo "$dist/$name.zip"
echo "$dist/$name-debug.zip"
echo "$dist/$tarname.tar.gz"
echo "$dist/$tarname-debug.tar.gz"
