#!/usr/bin/env bash
# Installs what is missing, builds the library and its tests (normal and sanitized) and runs
# every test, then runs the fuzz targets for a bounded time, the Windows build's tests and the
# web page's, and last tries the Debian packages in this system.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== build/ (release with debug info)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== the README's Python steps in a fresh clone"
bash scripts/test-python-install.sh "$jobs"

echo "== build-testmodem/ (a made-up extra modem row: every list and check follows the table)"
cmake -S . -B build-testmodem -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODEMVOICE_TEST_MODEM=ON
cmake --build build-testmodem -j "$jobs"
ctest --test-dir build-testmodem --output-on-failure -j "$jobs"

echo "== build-asan/ (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMODEMVOICE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

bash scripts/fuzz.sh

bash scripts/test-win32.sh

bash scripts/test-web.sh

echo "== packages: build/'s .deb files installed into this system with apt-get, tried, removed"
rm -rf build/packages
cpack --config build/CPackConfig.cmake -B build/packages
bash scripts/test-packages.sh build/packages
