#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Charvex and runs every test: unit tests (with
# AddressSanitizer and UBSan, and the racing tests again under ThreadSanitizer), the page
# in headless Chromium, and the desktop program under Xvfb; then the Windows program,
# cross-built with mingw-w64, and its tests under wine. Every part runs even when an
# earlier one failed; the exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
# Three builds of the same sources (tsan, dev, windows), made again in every fresh clone:
# ccache keeps what an earlier clone compiled, wherever it was cloned.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
# Tests run side by side: most of their time goes to waiting (for an X server, a browser, a
# window manager, the program under test). A page file or a desktop class counts as two
# (its PROCESSORS), so at most this many halves of them share the machine.
test_jobs=${CHARVEX_TEST_JOBS:-$((jobs * 2))}

failed=()
check() {
  local what=$1
  shift
  if ! "$@"; then failed+=("$what"); fi
}

# The ThreadSanitizer preset keeps one ctest entry per unit test, so the racing ones are
# picked by name.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs" --target charvex_unit_tests
check "ThreadSanitizer tests" \
  ctest --preset tsan -R 'Race|Concurrent|SeveralThreads' --no-tests=error -j"$test_jobs"

cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
check "dev tests" ctest --preset dev -j"$test_jobs"

cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
# One after the other: the tests share one wine prefix, whose server each test's end stops.
check "Windows tests" ctest --preset windows

if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "scripts/test.sh: every test passed"
