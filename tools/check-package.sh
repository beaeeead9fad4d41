#!/usr/bin/env bash
# Builds the release zip from a configured build folder and checks that it
# holds exactly what a player needs (and the texture-pack authors' marker tool,
# pack checker and pack skeleton maker).
set -euo pipefail
build=${1:?usage: check-package.sh BUILD_DIR}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G ZIP -B "$out" >/dev/null)
zip=$(ls "$out"/*.zip)
contents=$(unzip -Z1 "$zip" | sort | tr '\n' ' ' | sed 's/ $//')
want="README.txt ddraw.dll morva-check.exe morva-mark.exe morva-skeleton.exe morva.ini"
if [ "$contents" != "$want" ]; then
  echo "the zip holds: $contents"
  echo "wanted:        $want"
  exit 1
fi
echo "ok: $(basename "$zip") holds $contents"
