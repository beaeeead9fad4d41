#!/usr/bin/env bash
# Builds the pure code natively: the benchmarks (one short run, timings not
# judged) and the fuzzers (a few seconds each), so neither falls out of date
# and no fuzz target finds anything.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build}
cmake -S "$root/bench" -B "$out/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/bench" >/dev/null
"$out/bench/pure_bench" --benchmark_min_time=0.01 >/dev/null
# Every fuzz target, all at once, 7 s each after its regression files; any finding fails.
FUZZ_BUILD="$out/fuzz" FUZZ_WORK="$out/fuzz-run" bash "$root/tools/run-fuzz.sh" 7
