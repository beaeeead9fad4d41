#!/usr/bin/env bash
# RenderScale's quality on the scripted demo, checked with ImageMagick: the
# demo played at RenderScale=k and WxH against the demo played at RenderScale=1
# and kW x kH, that picture box-filtered to WxH by ImageMagick. The first
# screenshot of each run is compared over the 3D view: every pixel but the 2D
# layer's rows at the bottom and the video panel (its frame follows the clock).
# Sizes: 1280x720 for 2 and 640x360 for 4 (references at 2560x1440, a mode of
# the prefix's desktop), 848x480 for 3. Wine here refuses the display mode of
# any 3x reference (2544x1440, and as well 1920x1080, 2400x1350 or 1278x720:
# 80004001, as morva.log says), so the reference for 3 plays in a window
# (Windowed=1): its back buffer is off-screen at the size asked for, whatever
# the desktop's mode, and the screenshot is that back buffer.
# The 2D layer's health bar must equal a RenderScale=1 run's pixel for pixel.
# Prints the largest difference per channel of each region; fails above 2.
#   tools/check-render-scale.sh [k...]     (default 2 3 4; after a build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
out=build/render-scale-check
scales=("${@:-2 3 4}")
read -r -a scales <<<"${scales[*]}"

play() {  # folder width height scale [more ini lines]
  local dir=$1
  rm -rf "$dir" && mkdir -p "$dir"
  cp build/release/ddraw.dll build/release/demo_game.exe build/release/stone.pcx build/release/flame.pcx "$dir"/
  cp -r tools/demo/res "$dir"/
  sed -e "s/^gWidth=.*/gWidth=$2/" -e "s/^gHeight=.*/gHeight=$3/" tools/demo/morva.ini >"$dir/morva.ini"
  printf 'RenderScale=%s\n%s' "$4" "${5:-}" >>"$dir/morva.ini"
  (cd "$dir" && "$root/tools/wine-run.sh" ./demo_game.exe >demo.txt 2>&1)
  [ -e "$dir/screenshot1.bmp" ] || { echo "no screenshot in $dir" >&2; exit 1; }
}

# The largest difference of one channel over a region, 0 to 255.
peak() {  # a b geometry
  convert "$1" -crop "$3" +repage "$out/crop-a.png"
  convert "$2" -crop "$3" +repage "$out/crop-b.png"
  local normalised
  normalised=$(compare -metric PAE "$out/crop-a.png" "$out/crop-b.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p' || true)
  [ -n "$normalised" ] || { echo "ImageMagick's compare gave no figure for $3" >&2; exit 1; }
  awk -v n="$normalised" 'BEGIN { printf "%d", n * 255 + 0.5 }'
}

status=0
for k in "${scales[@]}"; do
  case $k in 2) w=1280 h=720 ;; 3) w=848 h=480 ;; *) w=640 h=360 ;; esac
  play "$out/k$k" "$w" "$h" "$k"
  windowed=
  [ "$k" = 3 ] && windowed=$'Windowed=1\n'
  play "$out/k$k-reference" $((w * k)) $((h * k)) 1 "$windowed"
  convert "$out/k$k-reference/screenshot1.bmp" -filter box -resize "${w}x${h}!" "$out/k$k-reference-filtered.png"
  convert "$out/k$k/screenshot1.bmp" "$out/k$k/screenshot1.png"
  # The video panel: x from 0.92 w - 0.28 h to 0.92 w, y from 0.08 h to 0.36 h (2 pixels more each side).
  vx=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%d", 0.92 * w - 0.28 * h - 2 }')
  vy=$(awk -v h="$h" 'BEGIN { printf "%d", 0.08 * h - 2 }')
  vb=$(awk -v h="$h" 'BEGIN { printf "%d", 0.36 * h + 3 }')
  hud=$((h - 61))  # the light gem reaches 60 rows up
  regions=("${w}x${vy}+0+0" "${vx}x$((vb - vy))+0+$vy" "${w}x$((hud - vb))+0+$vb")
  for region in "${regions[@]}"; do
    p=$(peak "$out/k$k/screenshot1.png" "$out/k$k-reference-filtered.png" "$region")
    echo "RenderScale=$k at ${w}x$h, region $region: largest difference $p"
    [ "$p" -le 2 ] || status=1
  done
  # The 2D layer over it: the health bar's pixels as RenderScale=1 at WxH shows them, exactly.
  play "$out/k$k-plain" "$w" "$h" 1
  convert "$out/k$k-plain/screenshot1.bmp" "$out/k$k-plain.png"
  p=$(peak "$out/k$k/screenshot1.png" "$out/k$k-plain.png" "200x16+24+$((h - 40))")
  echo "RenderScale=$k at ${w}x$h, the 2D layer's health bar against RenderScale=1: largest difference $p"
  [ "$p" -eq 0 ] || status=1
done
exit $status
