#!/usr/bin/env bash
# Makes charvex_VERSION_amd64.deb from a build directory in which the charvex target is
# built: the files of its install rules under /usr, the documentation Debian asks for, and
# Depends as dpkg-shlibdeps finds them for the binary.
#   make_deb.sh BUILD_DIR OUT_DIR
# Prints the path of the package. DEB_COMPRESSION (xz unless set: the smallest download)
# is dpkg-deb's -Z; the tests take gzip, which is many times faster.
set -euo pipefail

build_dir=$(realpath "$1")
out_dir=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^project(charvex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || { echo "make_deb: no version in CMakeLists.txt" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tree=$stage/charvex
DESTDIR=$tree cmake --install "$build_dir" --prefix /usr --strip >/dev/null \
  || { echo "make_deb: cmake --install failed (is charvex built in $build_dir?)" >&2; exit 1; }

doc=$tree/usr/share/doc/charvex
install -d -m 0755 "$doc"
install -m 0644 "$here/copyright" "$doc/copyright"
install -d -m 0755 "$tree/usr/share/man/man1"
gzip -9n < "$here/charvex.1" > "$tree/usr/share/man/man1/charvex.1.gz"
date=$(date -R -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)")
printf 'charvex (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Charvex maintainers <maintainers@users.noreply.c-seed-c0b8c8e2.example>  %s\n' \
  "$version" "$version" "$date" | gzip -9n > "$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# dpkg-shlibdeps reads the binary's needs and the packages that provide them; it wants a
# debian/control of a source package to work from.
mkdir -p "$stage/debian"
printf 'Source: charvex\n\nPackage: charvex\nArchitecture: amd64\n' > "$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O "charvex/usr/bin/charvex" 2>/dev/null \
  | sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "make_deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$tree" | cut -f1)
install -d -m 0755 "$tree/DEBIAN"
sed -e "s|@VERSION@|$version|" -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" \
  "$here/control.in" > "$tree/DEBIAN/control"
# Every file as Debian installs it: owned by root, no write bits beyond the owner's.
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f ! -path '*/usr/bin/*' -exec chmod 0644 {} +

mkdir -p "$out_dir"
deb=$out_dir/charvex_${version}_amd64.deb
dpkg-deb --root-owner-group "-Z${DEB_COMPRESSION:-xz}" --build "$tree" "$deb" >/dev/null
echo "$deb"
