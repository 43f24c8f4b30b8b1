#!/usr/bin/env bash
# Runs the page tests in headless Chromium against charvex-dev serve.
#   run.sh                    every *.test.js
#   run.sh FILE...            those files (node --test's arguments)
#   run.sh --install          only installs the driver library when it is missing
#   CHARVEX_DEV          the charvex-dev binary (default build/dev/tools/charvex-dev)
#   CHARVEX_SCREENSHOTS  where the panel's screenshots go (default build/dev/screenshots)
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  # Only the driver library: the tests use the system's Chromium.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
[ "${1:-}" = --install ] && exit 0
exec node --test --test-concurrency=1 "$@"
