#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL and its tests into build-win32/ and runs the tests under
# Wine. Installs what is missing first (Debian 12, as root or with sudo, no input needed).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# libgsm and libsamplerate have no mingw builds in Debian: the build compiles them from their
# source packages, which apt fetches only with a deb-src entry for the archive this machine
# already uses.
have_deb_src() {
    grep -hqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}
need_update=0
if ! have_deb_src; then
    shopt -s nullglob
    for f in /etc/apt/sources.list.d/*.sources; do
        # The same entries as source entries; Types lines name only the binary kind here.
        sed -E 's/^Types:.*/Types: deb-src/' "$f" |
            $sudo tee "/etc/apt/sources.list.d/$(basename "$f" .sources)-src.sources" >/dev/null
    done
    shopt -u nullglob
    if [ -f /etc/apt/sources.list ] && grep -qE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list
    then
        sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list |
            $sudo tee /etc/apt/sources.list.d/modemvoice-src.list >/dev/null
    fi
    need_update=1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    need_update=1
fi

packages=(build-essential cmake dpkg-dev googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 libcli11-dev nlohmann-json3-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A source index is needed too, even when every package is there.
apt-get source --print-uris -qq libgsm >/dev/null 2>&1 || need_update=1
if [ "$need_update" -eq 1 ] || [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
echo "== build-win32/ (i686 Windows DLL, tests under Wine)"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-win32 -j "$jobs"
# Stop this prefix's Wine server when done, so that nothing is left running.
trap 'WINEPREFIX="$PWD/build-win32/wineprefix" wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir build-win32 --output-on-failure -j "$jobs"
