#!/usr/bin/env bash
# Builds the native fuzz targets (fuzz/) and runs each for a bounded time, all
# in parallel, then prints one table: target, executions, coverage (libFuzzer's
# edges "cov" and features "ft" at the end of the run) and findings (crash,
# leak, timeout and out-of-memory files). Exits non-zero on any finding.
#
#   tools/run-fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
#
# Before fuzzing, each target replays its files in fuzz/regressions/<target>/.
# Faults found and not yet fixed are named in fuzz/known-faults.txt (one name
# a line); the targets put inputs showing them aside (MORVA_FUZZ_KNOWN) and
# go on. A regression file named after a listed fault ("<name>-...") must
# still show it: once it no longer does, the fault is fixed and the run fails
# until its line is removed. MORVA_FUZZ_KNOWN set in the environment (even
# empty: every fault a finding) replaces the file's list.
# Work folders: build/fuzz-run/<target>/ (corpus kept between runs, the seeds
# copied in each time; log; findings). FUZZ_BUILD and FUZZ_WORK move the build
# and work folders, FUZZ_JOBS caps how many targets run at once (default 8).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD:-$root/build/fuzz}
work=${FUZZ_WORK:-$root/build/fuzz-run}
jobs=${FUZZ_JOBS:-8}
if [ -z "${MORVA_FUZZ_KNOWN+set}" ]; then
  MORVA_FUZZ_KNOWN=$(sed -e 's/#.*//' "$root/fuzz/known-faults.txt" 2>/dev/null | tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//')
fi
export MORVA_FUZZ_KNOWN

CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null

manifest=$build/fuzz-targets.txt
declare -A seeds trailer
all=()
while read -r name byte files; do
  [ -n "$name" ] || continue
  all+=("$name")
  trailer[$name]=$byte
  seeds[$name]=$files
done <"$manifest"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [ -n "${seeds[$t]+set}" ] || { echo "run-fuzz: no target '$t' (have: ${all[*]})" >&2; exit 2; }
done

# One target: the regression files first, then fuzzing from the corpus.
run_target() {
  local t=$1 dir=$work/$1 bin=$build/$1_fuzz
  rm -rf "$dir/findings" "$dir/seeds"
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/seeds"
  # Inputs of the loader targets are a file and then bytes choosing the
  # surface quirks and the platform call that fails: each fixture goes in with
  # zeros after it (surfaces as asked, no call fails).
  local f
  for f in ${seeds[$t]}; do
    { cat "$f"; head -c "${trailer[$t]}" /dev/zero; } >"$dir/seeds/$(basename "$f")"
  done
  local regressions=() fixed=() r name
  [ -d "$root/fuzz/regressions/$t" ] && mapfile -t regressions < <(find "$root/fuzz/regressions/$t" -type f | sort)
  : >"$dir/regressions.log"
  echo passed >"$dir/regressions.status"
  for r in "${regressions[@]}"; do
    for name in $MORVA_FUZZ_KNOWN; do
      case $(basename "$r") in "$name"-*)
        # A known fault's reproducer: it must still fail with nothing put aside.
        if MORVA_FUZZ_KNOWN= "$bin" "$r" >>"$dir/regressions.log" 2>&1; then
          echo "fault $name no longer shows in $r: fixed, remove it from fuzz/known-faults.txt" >>"$dir/regressions.log"
          fixed+=("$name")
        fi ;;
      esac
    done
  done
  if [ ${#regressions[@]} -gt 0 ] && ! "$bin" "${regressions[@]}" >>"$dir/regressions.log" 2>&1; then
    echo failed >"$dir/regressions.status"
  fi
  [ ${#fixed[@]} -eq 0 ] || echo "fixed ${fixed[*]}" >"$dir/regressions.status"
  local status=0
  "$bin" "$dir/corpus" "$dir/seeds" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$dir/findings/" >"$dir/fuzz.log" 2>&1 || status=$?
  echo "$status" >"$dir/fuzz.status"
}

running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-20s %12s %8s %8s  %s\n' target executions cov ft findings
for t in "${targets[@]}"; do
  dir=$work/$t
  log=$dir/fuzz.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: [0-9]+' | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  notes="$found"
  [ "$found" -gt 0 ] && notes="$found ($(find "$dir/findings" -type f -printf '%f ' | cut -c1-60))"
  case $(cat "$dir/regressions.status") in
  passed) ;;
  fixed*)
    notes="$notes; $(cat "$dir/regressions.status") (listed in fuzz/known-faults.txt): $dir/regressions.log"
    failed=1 ;;
  *)
    notes="$notes; a regression file fails: $dir/regressions.log"
    failed=1 ;;
  esac
  if [ "$found" -gt 0 ] || [ "$(cat "$dir/fuzz.status")" != 0 ]; then
    [ "$found" -gt 0 ] || notes="$notes; exit status $(cat "$dir/fuzz.status"): $log"
    failed=1
  fi
  printf '%-20s %12s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$notes"
done
[ -z "$MORVA_FUZZ_KNOWN" ] || echo "run-fuzz: known faults put aside: $MORVA_FUZZ_KNOWN" >&2
[ "$failed" -eq 0 ] || echo "run-fuzz: findings; logs and reproducers under $work/<target>/" >&2
exit "$failed"
