#!/usr/bin/env bash
# A pack author's way from the game's archive to a texture on the screen, with
# the demo as the game: a ZIP archive of PCX and GIF images in subfolders
# (made by ImageMagick and zip) goes through the built morva-skeleton; its
# stand-ins carry their markers at the originals' sizes; res\morva\stone.png is
# recoloured by ImageMagick; the demo played with that pack and a settings file
# of its own (tools/run-demo.sh --pack --ini) shows the new colour in its stone
# panel, and the log names the PNG it loaded.
# Usage: check-demo.sh BUILD_DIR (a built release folder)
set -euo pipefail
build=$(realpath "${1:?usage: check-demo.sh BUILD_DIR}")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "check-demo: $*"; exit 1; }

# The "game's archive": the demo's stone at its top, more textures below.
mkdir -p src/fam/city src/fam/sky
convert -size 64x64 gradient:gray20-gray80 -colors 32 -type Palette src/stone.pcx
convert -size 32x32 pattern:bricks -colors 8 -type Palette src/fam/city/brick.pcx
convert -size 64x32 gradient:skyblue-white -colors 32 src/fam/sky/clouds.gif
(cd src && zip -q -r ../textures.crf stone.pcx fam)

"$root/tools/wine-run.sh" "$build/morva-skeleton.exe" textures.crf pack >skeleton.txt ||
  fail "morva-skeleton failed: $(cat skeleton.txt)"
for made in stone.pcx:stone:64x64 fam/city/brick.pcx:city_brick:32x32 fam/sky/clouds.gif:sky_clouds:64x32; do
  IFS=: read -r path marker size <<<"$made"
  [ -f "pack/res/morva/$marker.png" ] || fail "no res/morva/$marker.png: $(cat skeleton.txt)"
  got=$(identify -format '%wx%h' "pack/$path")
  [ "$got" = "$size" ] || fail "pack/$path is $got, not $size"
  want=$(printf '\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1%s\1' "$marker" | od -An -tx1)
  bytes=$(printf '\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1%s\1' "$marker" | wc -c)
  got=$(convert "pack/$path" -channel R -separate -depth 8 gray:- | head -c "$bytes" | od -An -tx1)
  [ "$got" = "$want" ] || fail "pack/$path does not begin with the marker for $marker"
done

# The author's edit: the stone made one colour.
convert pack/res/morva/stone.png -fill 'rgb(40,200,60)' -colorize 100 pack/res/morva/stone.png
{ cat "$root/tools/demo/morva.ini"; printf 'LogFile=1\n'; } >author.ini
bash "$root/tools/run-demo.sh" --no-build --pack pack --ini author.ini "$work/demo" >demo.txt 2>&1 ||
  fail "the demo failed: $(tail -5 demo.txt)"
[ -f demo/screenshot1.bmp ] || fail "the demo wrote no screenshot: $(tail -5 demo.txt)"
# The stone panel's middle (the panel is 8% to 8% + 28% of the height in from
# the top left corner of the 1280x720 picture).
mean=$(convert demo/screenshot1.bmp -crop 120x120+143+98 +repage -resize '1x1!' -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
read -r r g b <<<"$mean"
close() { [ $(($1 > $2 ? $1 - $2 : $2 - $1)) -le 12 ]; }
close "$r" 40 && close "$g" 200 && close "$b" 60 || fail "the stone panel shows rgb($mean), not the edited rgb(40,200,60)"
grep -q 'stone\.png' demo/morva.log || fail "the log names no stone.png: $(grep -i stone demo/morva.log)"
echo "ok: the skeleton's stand-ins carry their markers, and the demo shows the edited res\\morva\\stone.png"
