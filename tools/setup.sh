#!/usr/bin/env bash
# Installs the Debian packages the build, the Wine bench and the tests need.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  cmake ninja-build make
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev
  googletest
  wine wine32:i386
  xvfb xauth x11-utils
  libgl1-mesa-dri:i386 libgl1:i386 libglx-mesa0:i386
  imagemagick
  zip unzip
  g++ clang libclang-rt-14-dev libbenchmark-dev
  g++-multilib
)

missing=()
have_i386=0
dpkg --print-foreign-architectures | grep -qx i386 && have_i386=1
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ "$have_i386" -eq 0 ]; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
