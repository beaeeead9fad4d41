#!/usr/bin/env bash
# Runs one Windows program under Wine the way the game would meet our DLL:
# ddraw.dll from the program's folder first, Wine's own behind it.
# Usage: tools/wine-run.sh program.exe [arguments...]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

morva_prefix_usable || exit 1
morva_start_xvfb || exit 1
trap morva_stop_xvfb EXIT
morva_ensure_prefix || exit 1

export WINEDLLOVERRIDES="ddraw=n,b"
export WINEDEBUG=-all
wine "$@"
