#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL and its tests into build-win32/ and runs the tests under
# Wine. Installs what is missing first (Debian 12, as root or with sudo, no input needed).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    need_update=1
fi

packages=(build-essential cmake googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 libcli11-dev nlohmann-json3-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$need_update" -eq 1 ] || [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

# The libraries that Debian builds for Linux only are compiled from their source packages.
bash scripts/fetch-sources.sh libgsm libsndfile libogg libvorbis flac opus mpg123 lame libsoxr \
    >/dev/null

jobs=$(nproc)
echo "== build-win32/ (i686 Windows DLL, tests under Wine)"
# The native command, where it is built, for comparing the two builds' resampling.
native=()
[ -x build/modemvoice ] && native=(-DMODEMVOICE_NATIVE_COMMAND="$PWD/build/modemvoice")
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${native[@]}"
cmake --build build-win32 -j "$jobs"
# Stop this prefix's Wine server when done, so that nothing is left running.
trap 'WINEPREFIX="$PWD/build-win32/wineprefix" wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir build-win32 --output-on-failure -j "$jobs"
