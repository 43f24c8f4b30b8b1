#!/usr/bin/env bash
# Creates the private wine prefix that the Windows tests run in, fresh for every run, so
# that nothing of an earlier run (registry, application data) can change a result.
# Usage: wine_prefix.sh create|stop   (WINEPREFIX names the prefix)
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the private prefix}"
case "${1:-}" in
  create)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    started=$(date +%s)
    wineboot -i
    wineserver -w
    echo "wine prefix created in $(($(date +%s) - started)) s: $WINEPREFIX"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 create|stop" >&2
    exit 2
    ;;
esac
