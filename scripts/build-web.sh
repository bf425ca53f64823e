#!/usr/bin/env bash
# Builds the web page into build-web/ (static files: open build-web/index.html, or serve the
# folder): the library and the engine compiled to WebAssembly with emscripten, with libgsm,
# libsoxr and libsndfile from Debian's source packages. Installs what is missing first (Debian 12).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
work="$root/build-web-obj"   # emscripten's build tree and the page's npm packages
out="$root/build-web"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
packages=(emscripten cmake make)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
    $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's emscripten runs its JavaScript tools with the machine's node, which finds their
# modules (acorn, ...) only here when node itself is not Debian's.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Its system libraries come prebuilt in a cache under /usr; without write access there, a cache
# of our own in the build tree, built on the first run.
if [ ! -w /usr/share/emscripten/cache ]; then
    export EM_CACHE="$work/emcache" EM_FROZEN_CACHE=0
fi

mapfile -t trees < <(bash scripts/fetch-sources.sh libgsm libsoxr libsndfile)
jobs="${MODEMVOICE_JOBS:-4}"

# libsoxr and libsndfile with their own builds, into a prefix of WebAssembly libraries: libsoxr
# without threads or SIMD, libsndfile without external codec libraries (the browser decodes
# those formats itself).
prefix="$work/prefix"
dependency() {
    local name="$1" tree="$2" stamp="$prefix/.$1"
    shift 2
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$tree $*" ] && return 0
    emcmake cmake -S "$tree" -B "$work/$name" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Wno-dev "$@" >/dev/null
    cmake --build "$work/$name" -j "$jobs" >/dev/null
    cmake --install "$work/$name" >/dev/null
    echo "$tree $*" >"$stamp"
}
mkdir -p "$prefix"
dependency soxr "${trees[1]}" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF \
    -DWITH_LSR_BINDINGS=OFF -DWITH_CR32S=OFF -DWITH_CR64S=OFF -DWITH_DEV_TRACE=OFF \
    -DWITH_HI_PREC_CLOCK=OFF
dependency sndfile "${trees[2]}" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_REGTEST=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF \
    -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF -DINSTALL_MANPAGES=OFF \
    -DCMAKE_C_FLAGS="-include $root/web/compat/sndfile_gsm.h"

# fflate (bundled into the page) and playwright-core (the browser tests), as locked.
mkdir -p "$work/npm"
cp web/package.json web/package-lock.json "$work/npm/"
if ! cmp -s web/package-lock.json "$work/npm/node_modules/.package-lock.json.installed" 2>/dev/null
then
    (cd "$work/npm" && npm ci --no-audit --no-fund --loglevel=error)
    cp web/package-lock.json "$work/npm/node_modules/.package-lock.json.installed"
fi

emcmake cmake -S web -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
    -DMODEMVOICE_GSM_SOURCE="${trees[0]}" \
    -DMODEMVOICE_WEB_PREFIX="$prefix" \
    -DMODEMVOICE_NODE_MODULES="$work/npm/node_modules" -DMODEMVOICE_WEB_OUTPUT="$out"
cmake --build "$work/cmake" -j "$jobs"
# The release: the folder zipped as modemvoice-web/.
python3 - "$out" "$work/modemvoice-web.zip" <<'PY'
import os, sys, zipfile
folder, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(folder)):
        z.write(os.path.join(folder, name), "modemvoice-web/" + name)
PY
echo "== the page: $out/index.html ($(du -sb "$out" | cut -f1) bytes; zipped: $work/modemvoice-web.zip)"
