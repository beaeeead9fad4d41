#!/usr/bin/env bash
# Builds the pure code natively: the benchmarks (one short run, timings not
# judged) and the fuzzers (a few seconds each), so neither falls out of date.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build}
cmake -S "$root/bench" -B "$out/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/bench" >/dev/null
"$out/bench/pure_bench" --benchmark_min_time=0.01 >/dev/null
CXX=clang++ cmake -S "$root/fuzz" -B "$out/fuzz" >/dev/null
cmake --build "$out/fuzz" >/dev/null
"$out/fuzz/camcfg_fuzz" -max_total_time=5 2>&1 | tail -1
