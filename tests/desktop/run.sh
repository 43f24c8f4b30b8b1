#!/usr/bin/env bash
# Runs the desktop tests: the real charvex under its own Xvfb, openbox and D-Bus.
# CHARVEX_BIN names the program (default: build/dev/src/platform/linux/charvex).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ -n ${CHARVEX_BIN:-} ]] && CHARVEX_BIN=$(realpath "$CHARVEX_BIN") && export CHARVEX_BIN
cd "$here"
python3 -m unittest discover -s "$here" -p 'test_*.py' -v "$@"
status=$?
if [[ $status -eq 0 ]]; then
  echo "desktop tests: PASS"
else
  echo "desktop tests: FAIL"
fi
exit $status
