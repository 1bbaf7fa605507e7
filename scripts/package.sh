#!/usr/bin/env bash
# Builds the shipped deliverables in release mode and writes, in DIST (dist/):
#   orva-plugins-<version>-windows.zip       the five DLLs, each of the width the viewer
#                                            loads it in, README-windows.txt, SHA256SUMS,
#                                            and plughost/: plughost.exe (64-bit) with
#                                            plugins/ (64-bit builds of all five) and README.txt
#   orva-plugins-<version>-linux-x86_64.tar.gz  the native install (plughost and plugins)
# The zip is reproducible: fixed timestamps and order, binaries without link time stamps.
# Usage: scripts/package.sh [DIST]   (ORVA_PACKAGE_BUILD sets the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-dist}
build=${ORVA_PACKAGE_BUILD:-build/package}
scripts/install-deps.sh

version=$(sed -n 's/^project(orva_plugins VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
jobs=${ORVA_JOBS:-$(nproc)}

for preset in win64 win32 native-release; do
  cmake --preset "$preset" -B "$build/$preset" -DCMAKE_BUILD_TYPE=Release -DORVA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build/$preset" -j "$jobs" >/dev/null
done

mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The Windows bundle.
name="orva-plugins-$version-windows"
top="$stage/$name"
mkdir -p "$top/plughost/plugins"
for dll in tilesheet splitarchive palimage; do cp "$build/win64/plugins/$dll.dll" "$top/"; done
for dll in flatarchive dibimage; do cp "$build/win32/plugins/$dll.dll" "$top/"; done
sed "s/@ORVA_VERSION@/$version/" packaging/README-windows.txt > "$top/README-windows.txt"
# plughost.exe loads the plugins folder beside it, so all five are there in its width.
cp "$build/win64/plughost.exe" "$top/plughost/"
for dll in palimage tilesheet splitarchive flatarchive dibimage; do cp "$build/win64/plugins/$dll.dll" "$top/plughost/plugins/"; done
sed "s/@ORVA_VERSION@/$version/" packaging/plughost-README.txt > "$top/plughost/README.txt"
(cd "$top" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum -- > SHA256SUMS)
python3 - "$top" "$dist/$name.zip" <<'PY'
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

# The native install.
tarname="orva-plugins-$version-linux-$(uname -m)"
cmake --install "$build/native-release" --prefix "$stage/$tarname" >/dev/null
tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$stage" -cf - "$tarname" | gzip -n -9 > "$dist/$tarname.tar.gz"

echo "$dist/$name.zip"
echo "$dist/$tarname.tar.gz"
