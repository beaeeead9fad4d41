#!/usr/bin/env bash
# Sets up a fresh Debian machine if needed, builds, and runs every test under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/setup.sh
cmake --preset release
cmake --build --preset release
source tools/wine-env.sh
morva_start_xvfb
trap morva_stop_xvfb EXIT
morva_ensure_prefix
ctest --preset release -j "$(nproc)"
