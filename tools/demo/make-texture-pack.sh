#!/usr/bin/env bash
# Makes the demo's texture pack with standard tools (ImageMagick, ffmpeg):
# a brick TGA that replaces the game's "stone" texture and a small video that
# replaces its "flame" texture. The outputs are committed; this is how they were made.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/res/morva"
convert -size 64x64 pattern:bricks +level-colors '#6b2d1a,#d9a066' -alpha off -type TrueColor \
    -define tga:image-origin=TopLeft stone.tga
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=64x64:rate=10" -frames:v 20 \
    -fflags +bitexact -flags +bitexact -c:v cinepak flame.avi
ls -l stone.tga flame.avi
