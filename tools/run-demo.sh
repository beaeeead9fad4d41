#!/usr/bin/env bash
# Sets up a fresh Debian machine if needed, builds, and plays the scripted demo
# game through our ddraw.dll under Wine. Output goes to build/demo (or $1).
# MORVA_DEMO_WINDOWED=1 (or 2) plays it in a window: the Windowed setting;
# MORVA_DEMO_SETTINGS adds lines to its morva.ini.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/setup.sh
cmake --preset release
cmake --build --preset release
out=${1:-build/demo}
rm -rf "$out"
mkdir -p "$out"
cp build/release/ddraw.dll build/release/demo_game.exe tools/demo/morva.ini "$out"/
windowed=${MORVA_DEMO_WINDOWED:-0}
if [ "$windowed" != 0 ]; then
  printf 'Windowed=%s\n' "$windowed" >>"$out/morva.ini"
fi
# MORVA_DEMO_SETTINGS: more lines for its morva.ini, e.g. $'FrameLog=1\nShowFrameRate=1'.
if [ -n "${MORVA_DEMO_SETTINGS:-}" ]; then
  printf '%s\n' "$MORVA_DEMO_SETTINGS" >>"$out/morva.ini"
fi
# The game's marked textures, written by morva-mark during the build.
cp build/release/stone.pcx build/release/flame.pcx "$out"/
cp -r tools/demo/res "$out"/
cd "$out"
"$OLDPWD/tools/wine-run.sh" ./demo_game.exe
# PNG copies for a person to look at, where ImageMagick is installed.
if convert -version 2>/dev/null | grep -q ImageMagick; then
  for picture in *.bmp; do
    [ -e "$picture" ] && convert "$picture" "${picture%.bmp}.png"
  done
fi
echo "demo output in $(pwd):"
ls
