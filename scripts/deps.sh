#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, when something is missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev fonts-dejavu-core libgl-dev
  libgtest-dev googletest
  g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 fonts-wine
  xvfb xauth x11-utils imagemagick
  dbus dbus-bin dbus-daemon dbus-x11 at-spi2-core python3-pyatspi  # the AT-SPI client's test
  clang-14 libclang-rt-14-dev
  python3
  lintian dpkg-dev unzip file  # making and checking the packages
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
