#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table of ratios, each case
# against the baseline that marks its limit, measured in the same run:
# - the native pure benchmarks (bench/): every pure_bench* program of the
#   64-bit and the 32-bit (-m32) build, their ratio lines;
# - the Windows benchmarks under Wine (every *_bench.exe target of the 32-bit
#   build: the game's frame, FrameRateLimit's pacing, screenshots, texture
#   replacement, RenderScale's frame, filter pass and address space, and any
#   added later), whose
#   "row|case|measured|baseline|baseline measured|ratio" lines make the table.
# A benchmark never fails a build; timings move with the machine's load, which
# is written down with the results.
#
# Usage: tools/run-bench.sh [results file]   (default build/bench-results/<time>.txt)
#   MORVA_BENCH_BUILD   the 32-bit build folder (default build/release, the release preset's)
#   MORVA_BENCH_NATIVE  the native benchmark build folder (default build/bench; the 32-bit one beside it, -m32)
#   MORVA_WINEPREFIX    the Wine prefix (as for the tests)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORVA_BENCH_BUILD:-$root/build/release}
native=${MORVA_BENCH_NATIVE:-$root/build/bench}
results=${1:-$root/build/bench-results/$(date -u +%Y%m%d-%H%M%S).txt}
mkdir -p "$(dirname "$results")"
raw=$results.raw
: >"$raw"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT

note() { echo "$*" | tee -a "$raw" >&2; }
load() { echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"; }

note "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(load)"

# ---- Native: the pure per-frame code, as 64-bit code and as the DLL's 32-bit code.
# Prints each pure_bench* program's ratio lines ("case  N.NN x baseline") as
# rows, with the times its own table gave (Google Benchmark's console rows, or
# the self-timed program's median milliseconds).
native_rows() {  # program label
  awk -v label="$2" '
    $2 ~ /^[0-9.]+$/ && $3 ~ /^(ns|us|ms|s)$/ && !($1 in time) { time[$1] = $2 " " $3 }
    NF == 4 && $2 ~ /^[0-9.]+$/ && $3 ~ /^[0-9.]+$/ && $4 ~ /^[0-9]+$/ && !($1 in time) { time[$1] = $2 " ms" }
    $3 == "x" && $2 ~ /^[0-9.]+$/ && NF == 4 {
      printf "row|%s (%s)|%s|%s|%s|%s\n", $1, label, ($1 in time) ? time[$1] : "-", $4, ($4 in time) ? time[$4] : "-", $2
    }'
}
for word in 64 32; do
  folder=$native
  flags=()
  if [ "$word" = 32 ]; then
    folder=$native-m32
    flags=(-DCMAKE_CXX_FLAGS=-m32)
  fi
  note "== building the native benchmarks ($word-bit) in $folder"
  if cmake -S "$root/bench" -B "$folder" -DCMAKE_BUILD_TYPE=Release "${flags[@]}" >>"$raw" 2>&1 &&
    cmake --build "$folder" >>"$raw" 2>&1; then
    for program in $(find "$folder" -maxdepth 1 -type f -executable -name 'pure_bench*' | sort); do
      name=$(basename "$program")
      note "== $name ($word-bit), $(load)"
      output=$("$program" 2>&1)
      echo "$output" >>"$raw"
      echo "$output" | native_rows "$name" "$name, $word-bit" >>"$rows"
    done
  else
    note "!! the $word-bit native benchmarks did not build (see $raw)"
  fi
done

# ---- Under Wine: the DLL and the platform.
note "== building the 32-bit benchmarks in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >>"$raw" 2>&1
fi
targets=$(cmake --build "$build" --target help 2>/dev/null | grep -o '^[a-z0-9_]*_bench:' | tr -d : | sort -u)
if [ -z "$targets" ] || ! cmake --build "$build" --target $targets >>"$raw" 2>&1; then
  note "!! the 32-bit benchmarks did not build (see $raw)"
  targets=
fi

source "$root/tools/wine-env.sh"
if [ -n "$targets" ]; then
  morva_prefix_usable || exit 1
  morva_start_xvfb || exit 1
  trap 'morva_stop_xvfb; rm -f "$rows"' EXIT
  morva_ensure_prefix || exit 1
  for target in $targets; do
    note "== $target.exe under Wine, $(load)"
    output=$(bash "$root/tools/wine-run.sh" "$build/$target.exe" 2>>"$raw")
    echo "$output" >>"$raw"
    if echo "$output" | grep -q '^row|'; then
      echo "$output" | grep '^row|' >>"$rows"
    else
      # A benchmark of another form: its own lines, under the table.
      echo "$output" | sed "s/^/$target: /" >>"$rows.other"
    fi
    echo "$output" | grep '^# ' | sed "s/^# /$target: /" >>"$rows.notes"
  done
fi
note "== done, $(load)"

# ---- The one table.
{
  echo "# morva benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(load) at the end"
  echo
  {
    echo "case|measured|baseline (the limit)|baseline measured|ratio"
    cut -d'|' -f2- "$rows"
  } | column -t -s'|' -o ' | '
  [ -s "$rows.notes" ] && { echo; cat "$rows.notes"; }
  [ -s "$rows.other" ] && { echo; cat "$rows.other"; }
} | tee "$results"
rm -f "$rows.notes" "$rows.other"
echo "results: $results (everything each program printed: $raw)" >&2
