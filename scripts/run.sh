#!/usr/bin/env bash
# Sets up a Debian 12 machine (with the fonts that draw every sheet), builds Charvex in
# release mode and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --fonts
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
exec build/release/src/platform/linux/charvex "$@"
