#!/usr/bin/env bash
# Sets up a fresh Debian machine if needed, builds, and plays the scripted demo
# game through our ddraw.dll under Wine.
#
#   tools/run-demo.sh [--pack DIR] [--ini FILE] [--no-build] [OUTDIR]
#
# OUTDIR (default build/demo) becomes the demo's game folder and holds what it
# leaves: the menu capture and the screenshots, with PNG copies.
#   --pack DIR   a texture pack to try: DIR's files are copied over the demo's
#                own (its stone.pcx and flame.pcx, 64x64 8-bit PCX, and
#                res\morva\), keeping their folders, as a pack goes into the
#                game's folder; morva-skeleton's output folder is such a pack;
#                a replacement it brings (res\morva\stone.png) sets aside the
#                demo's own of that name (stone.tga)
#   --ini FILE   the settings file to play with instead of tools/demo/morva.ini
#   --no-build   play what build/release already holds
# MORVA_DEMO_WINDOWED=1 (or 2) plays it in a window: the Windowed setting;
# MORVA_DEMO_SETTINGS adds lines to its morva.ini.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pack= ini=$root/tools/demo/morva.ini build=1 out=$root/build/demo
# Paths given are the caller's, from the folder it runs in.
while [ $# -gt 0 ]; do
  case $1 in
  --pack) pack=$(realpath "${2:?--pack needs a folder}"); shift 2 ;;
  --ini) ini=$(realpath "${2:?--ini needs a file}"); shift 2 ;;
  --no-build) build=0; shift ;;
  -h | --help) sed -n '2,/^# MORVA_DEMO/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "run-demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  *) out=$(realpath -m "$1"); shift ;;
  esac
done
cd "$root"
[ -z "$pack" ] || [ -d "$pack" ] || { echo "run-demo: no pack folder $pack" >&2; exit 2; }
[ -f "$ini" ] || { echo "run-demo: no settings file $ini" >&2; exit 2; }
if [ "$build" = 1 ]; then
  bash tools/setup.sh
  cmake --preset release
  cmake --build --preset release
fi
rm -rf "$out"
mkdir -p "$out"
cp build/release/ddraw.dll build/release/demo_game.exe "$out"/
cp "$ini" "$out/morva.ini"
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
if [ -n "$pack" ]; then
  # A replacement the pack brings takes the place of the demo's own of that
  # name in any format (the library would try a .tga before a .png).
  for file in "$pack"/res/morva/*.*; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    rm -f "$out/res/morva/${name%.*}".*
  done
  cp -r "$pack"/. "$out"/
fi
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
