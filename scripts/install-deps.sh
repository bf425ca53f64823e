#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is already there.
set -euo pipefail

# clang-14 with its sanitizer and libFuzzer runtimes (libclang-rt-14-dev) and llvm-14's
# symbolizer build and run the fuzz targets. libsamplerate0-dev is for the benchmark alone
# (bench/resampler_measure measures its converters beside the engine's); the engine does not
# link it.
packages=(build-essential cmake binutils python3 libgtest-dev googletest libgsm1-dev
          libgsm-tools sox libbenchmark-dev pkg-config file lintian
          libcli11-dev nlohmann-json3-dev libsamplerate0-dev libsoxr-dev libsndfile1-dev
          libmpg123-dev
          flac opus-tools lame ffmpeg time util-linux groff-base zsh fish
          clang-14 libclang-rt-14-dev llvm-14
          python3-numpy python3-pytest python3-pip python3-venv python3-setuptools python3-wheel
          python3-soundfile)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# libgsm's source tree (into build-sources/): the engine builds the searching GSM coder of
# quality best from it, as the Windows and web builds do.
bash "$(dirname "$0")/fetch-sources.sh" libgsm >/dev/null
