#!/usr/bin/env bash
# Builds the pure code natively: the benchmarks (one short run, timings not
# judged), morva-mark with its tests, and the fuzzers (a few seconds each),
# so none falls out of date and no fuzz target finds anything.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build}
cmake -S "$root/bench" -B "$out/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/bench" >/dev/null
"$out/bench/pure_bench" --benchmark_min_time=0.01 >/dev/null
# morva-mark natively, with its tests: its files decoded by ImageMagick read
# back as the marker through the library's reader, and its refusals.
cmake -S "$root/tools/mark" -B "$out/mark" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/mark" >/dev/null
"$out/mark/mark_tests" --gtest_brief=1
# Every fuzz target, all at once, 7 s each after its regression files; any finding fails.
FUZZ_BUILD="$out/fuzz" FUZZ_WORK="$out/fuzz-run" bash "$root/tools/run-fuzz.sh" 7
