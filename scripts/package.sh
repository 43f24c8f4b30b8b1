#!/usr/bin/env bash
# Makes the release files in dist/, from a clean checkout on Debian 12:
#   charvex_VERSION_amd64.deb                 the Linux program (Debian 12)
#   charvex-VERSION-windows-x64.zip           the Windows program, portable
#   charvex-VERSION-windows-x64-setup.exe     the Windows program's per-user installer
# VERSION is the project's version in CMakeLists.txt. Builds only the charvex targets,
# in build/release and build/windows; runs lintian on the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

step() { printf '== %s\n' "$*"; }

version=$(sed -n 's/^project(charvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
step "Charvex $version: the packages it needs"
scripts/setup.sh

step "the Linux program (build/release)"
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target charvex >/dev/null
step "the Debian package"
deb=$(packaging/debian/make_deb.sh build/release dist)
step "lintian on $deb"
lintian --fail-on warning --tag-display-limit 0 "$deb"

step "the Windows program (build/windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j2 --target charvex >/dev/null
exe=build/windows/src/platform/windows/charvex.exe
loader=$(find build/windows/webview2-sdk -ipath '*/runtimes/win-x64/native/WebView2Loader.dll' | sort | tail -1)
if [[ -z $loader ]]; then
  echo "package: no WebView2Loader.dll under build/windows/webview2-sdk (is dotnet there?)" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
step "the portable zip"
zip_dir=$stage/charvex-$version-windows-x64
mkdir -p "$zip_dir"
cp "$exe" "$zip_dir/charvex.exe"
cp "$loader" "$zip_dir/WebView2Loader.dll"
# Windows' Notepad reads CRLF line ends.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt.in > "$zip_dir/README.txt"
zip_file=$root/dist/charvex-$version-windows-x64.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -X -r "$zip_file" "charvex-$version-windows-x64")

step "the installer"
setup=$(packaging/windows/make_setup.sh "$exe" "$loader" dist)

step "done"
ls -l "$deb" "$zip_file" "$setup"
