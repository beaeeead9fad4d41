#!/usr/bin/env bash
# The Windows build of morva-mark, once under Wine: a PCX and a BMP whose pixels,
# decoded by ImageMagick, begin with the marker for "stone" (the tool's palette
# gives index i the red level i), and a refused name is exit status 2.
# Usage: check-windows.sh path/to/morva-mark.exe
set -euo pipefail
tool=$(realpath "${1:?usage: check-windows.sh MORVA_MARK_EXE}")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
want=$(printf '\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1stone\1' | od -An -tx1)
for format in pcx bmp; do
  "$root/tools/wine-run.sh" "$tool" stone 7 9 --format "$format" >/dev/null
  [ -f "stone.$format" ] || { echo "no stone.$format written"; exit 1; }
  got=$(convert "stone.$format" -channel R -separate -depth 8 gray:- | head -c 25 | od -An -tx1)
  if [ "$got" != "$want" ]; then
    echo "stone.$format begins with:$got"
    echo "wanted:                   $want"
    exit 1
  fi
done
status=0
"$root/tools/wine-run.sh" "$tool" 'walls/stone' 64 64 >/dev/null 2>refused.txt || status=$?
if [ "$status" -ne 2 ] || ! grep -q "morva-mark: the name holds '/'" refused.txt; then
  echo "a name with a path separator: status $status, said: $(cat refused.txt)"
  exit 1
fi
echo "ok: the Windows build writes marked PCX and BMP files and refuses bad names"
