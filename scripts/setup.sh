#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Charvex needs.
# Quiet and quick when everything is already there; uses sudo only when not root.
#   --fonts   also the fonts that draw the catalogue's sheets (scripts/run.sh asks for
#             them; the tests bring their own fonts where fonts matter, so they never do)
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config python3 ccache
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # Linux desktop backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev libdbusmenu-glib-dev libfontconfig-dev
  # WebKitGTK only recommends the GL drivers, and aborts at start without them
  libgl1-mesa-dri
  # page tests: Debian's chromium driven by playwright-core from npm
  chromium nodejs npm
  # desktop tests: a real X server, a window manager, a private D-Bus, real targets
  xvfb openbox dbus dbus-x11 xdotool xterm x11-utils xcompmgr trayer imagemagick fonts-dejavu-core fonts-noto-color-emoji
  # insertion and tray tests: a GTK text entry, a fake StatusNotifierWatcher, clipboard reads
  python3-gi gir1.2-gtk-3.0 xclip
  # window-manager tests: a compositing and a tiling window manager beside openbox, and a
  # sandbox in which GTK leaves the process id off its windows
  xfwm4 i3-wm bubblewrap
  # the Windows program: cross-built with mingw-w64 (posix threads), tested under wine
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine wine64
  # release files (scripts/package.sh): the Debian package's dependencies and checks, the
  # Windows installer and zip
  dpkg-dev lintian nsis zip
  # keyboard tests: X.Org's keysym names, xkeyboard-config's maps, and setxkbmap to switch
  x11proto-dev xkb-data x11-xkb-utils
  # paste into terminals: a VTE terminal and a Qt terminal beside xterm, the smallest of each
  sakura qterminal
  # the Unicode and CLDR data that data/ucd and data/cldr were taken from, which the unit
  # tests compare with the copies (tools/extract_cldr.py remakes data/cldr from them)
  unicode-data unicode-cldr-core
  # accessibility tests: the AT-SPI registry on the test's own bus, read from Python
  at-spi2-core python3-pyatspi
  # Wayland: the layer-shell and protocol headers the backend builds with, and the
  # compositors, portals, Wayland-native targets and clipboard tools the tests start
  libwayland-dev wayland-protocols libgtk-layer-shell-dev
  sway foot wtype xwayland wl-clipboard kwin-wayland xdg-desktop-portal-kde
)

# What draws the sheets, measured with tools/sheet_font_coverage.py (README, "Fonts"):
# with the emoji font above, Noto's core families draw 98 % of the sheets' characters,
# every ancient script among them; Unifont draws all the rest but one (the kana and the
# newest additions to Latin, Arabic, Syriac and the currencies).
font_packages=(fonts-noto-core fonts-unifont)
if [[ ${1:-} == --fonts ]]; then
  packages+=("${font_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# node and npm may come from outside Debian on some machines; do not fight that install.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The Windows build restores the WebView2 SDK from NuGet with `dotnet`, which comes with the
# machine rather than from Debian; without it that build goes on without the panel's page.
if ! command -v dotnet >/dev/null; then
  echo "setup: dotnet (the NuGet client) is missing: the Windows build cannot restore the WebView2 SDK" >&2
fi
