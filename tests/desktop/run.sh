#!/usr/bin/env bash
# Runs the desktop tests: the real charvex under its own Xvfb, window manager and D-Bus.
#   run.sh                          every test
#   run.sh test_panel.PanelTest ... the named modules, classes or tests
#   run.sh --registered NAME...     checks that NAME... (module.Class) are all the classes
# CHARVEX_BIN names the program (default: build/dev/src/platform/linux/charvex).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ -n ${CHARVEX_BIN:-} ]] && CHARVEX_BIN=$(realpath "$CHARVEX_BIN") && export CHARVEX_BIN
cd "$here"
if [[ ${1:-} == --registered ]]; then
  shift
  exec python3 - "$@" <<'PYTHON'
import sys, unittest
def classes(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from classes(item)
        elif isinstance(item, unittest.loader._FailedTest):
            sys.exit(f"could not load {item.id()}")
        else:
            yield f"{type(item).__module__}.{type(item).__name__}"
found = set(classes(unittest.defaultTestLoader.discover(".", pattern="test_*.py")))
missing = sorted(found - set(sys.argv[1:]))
extra = sorted(set(sys.argv[1:]) - found)
for name in missing:
    print(f"not registered with ctest: {name} (configure again; is it a TestCase?)")
for name in extra:
    print(f"registered but not found: {name}")
print(f"{len(found)} test classes")
sys.exit(1 if missing or extra else 0)
PYTHON
fi
if [[ $# -eq 0 ]]; then
  python3 -m unittest discover -s "$here" -p 'test_*.py' -v
else
  python3 -m unittest -v "$@"
fi
status=$?
if [[ $status -eq 0 ]]; then
  echo "desktop tests: PASS"
else
  echo "desktop tests: FAIL"
fi
exit $status
