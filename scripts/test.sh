#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Charvex and runs every test: unit tests (with
# AddressSanitizer and UBSan, and the racing tests again under ThreadSanitizer), the page
# in headless Chromium, and the desktop program under Xvfb; then the Windows program,
# cross-built with mingw-w64, and its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs" --target charvex_unit_tests
ctest --preset tsan -R 'Race|Concurrent|SeveralThreads' --no-tests=error

cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev

cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
ctest --preset windows
