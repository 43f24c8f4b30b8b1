#!/usr/bin/env bash
# Runs the page tests in headless Chromium against charvex-dev serve.
#   CHARVEX_DEV          the charvex-dev binary (default build/dev/tools/charvex-dev)
#   CHARVEX_SCREENSHOTS  where the panel's screenshots go (default build/dev/screenshots)
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  # Only the driver library: the tests use the system's Chromium.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 "$@"
