#!/usr/bin/env bash
# Builds the web page (scripts/build-web.sh) and runs its tests in headless Chromium against the
# native command (build/modemvoice, built here when missing). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-web.sh

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# chromium runs the page; lame makes the MP3 that the browser decodes, sox the other WAV forms.
missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v lame >/dev/null || missing+=(lame)
command -v sox >/dev/null || missing+=(sox)
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
    $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

command_path="${MODEMVOICE:-$PWD/build/modemvoice}"
if [ ! -x "$command_path" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$(nproc)" --target modemvoice_cli
fi

echo "== the page's tests in headless Chromium"
MODEMVOICE="$command_path" PAGE="$PWD/build-web/index.html" \
SCREENSHOT="$PWD/build-web-obj/screenshot.png" \
NODE_PATH="$PWD/build-web-obj/npm/node_modules" \
    node --test web/test/page.test.js
