#!/usr/bin/env bash
# Runs the Windows tests under wine: the facility tests and the program's road, each on its
# own Xvfb with a wine virtual desktop, in the private prefix that wine_prefix.sh made.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
python3 -m unittest discover -s "$here" -p 'test_*.py' -v "$@"
status=$?
if [[ $status -eq 0 ]]; then echo "windows tests: PASS"; else echo "windows tests: FAIL"; fi
exit $status
