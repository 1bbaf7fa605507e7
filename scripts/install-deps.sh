#!/usr/bin/env bash
# Installs whatever the builds, tests, demo and benchmarks need and is missing.
#
#   scripts/install-deps.sh          everything (native and Windows builds, Wine, the test tools)
#   scripts/install-deps.sh native   only what the native build of plughost and the plugins needs
#                                    (no Wine, no mingw-w64, no i386 architecture)
set -euo pipefail

# The native presets configure with their tests and benchmarks.
native=(
  build-essential cmake ninja-build zlib1g-dev libpng-dev libcli11-dev
  libgtest-dev libbenchmark-dev libstb-dev libdeflate-dev
)
full=(
  "${native[@]}"
  clang clang-format libclang-rt-14-dev imagemagick
  mingw-w64 libz-mingw-w64-dev wine wine64 wine32:i386
  zip unzip python3
  python3-pil python3-pytest python3-venv python3-setuptools python3-wheel python3-numpy
  chromium pngcheck apngdis nodejs npm=npm
)

case "${1:-all}" in
  native) packages=("${native[@]}") ;;
  all) packages=("${full[@]}") ;;
  *) echo "usage: $0 [native]" >&2; exit 2 ;;
esac

# PACKAGE=COMMAND: the command is enough (npm comes with some builds of
# nodejs, whose package then conflicts with Debian's npm).
missing=()
for entry in "${packages[@]}"; do
  p="${entry%%=*}"
  [ "$p" != "$entry" ] && command -v "${entry#*=}" >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "installing: ${missing[*]}"
for p in "${missing[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    break
  fi
done
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
