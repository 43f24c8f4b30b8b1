#!/usr/bin/env bash
# Makes the per-user installer charvex-VERSION-windows-x64-setup.exe with NSIS.
#   make_setup.sh CHARVEX_EXE WEBVIEW2_LOADER_DLL OUT_DIR
# Prints the path of the installer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$(realpath "$1")
loader=$(realpath "$2")
mkdir -p "$3"
out_dir=$(realpath "$3")
version=$(sed -n 's/^project(charvex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup=$out_dir/charvex-$version-windows-x64-setup.exe
size_kb=$(( ($(stat -c %s "$exe") + $(stat -c %s "$loader")) / 1024 ))
makensis -V2 -DVERSION="$version" -DEXE="$exe" -DLOADER="$loader" -DICON="$root/icons/icon.ico" \
  -DSIZE_KB="$size_kb" -DOUTFILE="$setup" "$here/charvex.nsi" >/dev/null
echo "$setup"
