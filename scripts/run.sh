#!/usr/bin/env bash
# Sets up a Debian 12 machine (with the fonts that draw every sheet), builds the charvex
# program in release mode and starts it. The build's own output goes to
# build/release/run-build.log; its progress is shown here.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '[%s] %s\n' "$1" "$2"; }

step 1/4 "installing the Debian packages Charvex needs (nothing when they are there)"
scripts/setup.sh --fonts
step 2/4 "configuring the release build (build/release)"
cmake --preset release >/dev/null
log=build/release/run-build.log
step 3/4 "building charvex (the first build takes several minutes; the log: $log)"
# The percentages, each once, as make reaches them.
if ! cmake --build --preset release -j"$(nproc)" --target charvex >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run: the build failed; the whole log is in $log" >&2
  exit 1
fi &
build=$!
last=""
while kill -0 "$build" 2>/dev/null; do
  percent=$(grep -o '^\[ *[0-9]*%\]' "$log" 2>/dev/null | tail -n 1 | tr -d '[] ' || true)
  if [[ -n $percent && $percent != "$last" ]]; then
    printf '      %s\n' "$percent"
    last=$percent
  fi
  sleep 2
done
wait "$build"

step 4/4 "starting charvex"
program=build/release/src/platform/linux/charvex
"$program" "$@" &
pid=$!
# Running means: this copy owns the session's name (a second copy hands over and ends).
for _ in $(seq 1 150); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && status=0 || status=$?
    if [[ $status -eq 0 ]]; then
      echo "charvex was already running; its panel is open"
    fi
    exit "$status"
  fi
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.NameHasOwner dev.charvex.app 2>/dev/null | grep -q true \
     || [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    break
  fi
  sleep 0.2
done
echo "charvex is running in the tray; press Ctrl+Alt+U to open it"
wait "$pid"
