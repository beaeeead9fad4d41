#!/usr/bin/env bash
# The bench scripts' promises, checked natively with stand-ins for Wine and
# Xvfb (so nothing real starts and it takes a second or two):
# - a prefix folder the bench did not make is refused and left as it was;
# - a missing folder, one the bench made and one of an earlier bench are
#   (re)made; a ready one is kept; an empty one is used;
# - programs run at the same time without a display share one Xvfb, and only
#   the last one to end stops Wine and the Xvfb.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'pkill_stand_ins; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

stubs=$work/stubs
mkdir "$stubs"
export MORVA_STUB_LOG=$work/calls.log
for tool in wine wineboot wineserver; do
  printf '#!/bin/sh\necho "%s $*" >>"$MORVA_STUB_LOG"\n' "$tool" >"$stubs/$tool"
done
# Announces display 77 on the descriptor -displayfd names, then runs until
# killed. Run by its own name (not through env), so the process is named Xvfb.
cat >"$stubs/Xvfb" <<'STUB'
#!/bin/bash
echo "Xvfb $*" >>"$MORVA_STUB_LOG"
while [ $# -gt 0 ]; do
  [ "$1" = -displayfd ] && { echo 77 >&"$2"; eval "exec $2>&-"; }
  shift
done
while :; do sleep 0.05; done
STUB
chmod +x "$stubs"/*
export PATH=$stubs:$PATH
unset DISPLAY

# Ends the stand-in Xvfbs still running, this script's own only (named by its
# own temporary folder), whatever the scripts under test did with them.
pkill_stand_ins() {
  local cmdline pid
  for cmdline in /proc/[0-9]*/cmdline; do
    pid=${cmdline#/proc/}
    pid=${pid%/cmdline}
    { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -qF "$stubs/Xvfb" && kill "$pid" 2>/dev/null
  done
  return 0
}

calls() { grep -c "^$1" "$MORVA_STUB_LOG" 2>/dev/null; }

ensure() {  # ensure PREFIX: morva_ensure_prefix's status, its messages in $work/err
  MORVA_WINEPREFIX=$1 bash -c 'source "$0"; morva_ensure_prefix' "$root/tools/wine-env.sh" 2>"$work/err"
}

# A developer's own prefix: a folder with something in it and no marker.
foreign=$work/foreign
mkdir "$foreign"
echo "keep me" >"$foreign/sentinel"
: >"$MORVA_STUB_LOG"
if MORVA_WINEPREFIX=$foreign bash "$root/tools/wine-run.sh" program.exe 2>"$work/err"; then
  fail "wine-run.sh ran in a foreign prefix"
fi
grep -q "not made by the test bench" "$work/err" || fail "wine-run.sh gave no reason: $(cat "$work/err")"
if ensure "$foreign"; then fail "morva_ensure_prefix accepted a foreign prefix"; fi
grep -q "left untouched" "$work/err" || fail "morva_ensure_prefix gave no reason: $(cat "$work/err")"
[ "$(ls -A "$foreign")" = sentinel ] && [ "$(cat "$foreign/sentinel")" = "keep me" ] ||
  fail "the foreign prefix changed: $(ls -A "$foreign")"
[ -s "$MORVA_STUB_LOG" ] && fail "Wine or Xvfb was started for a foreign prefix: $(cat "$MORVA_STUB_LOG")"

# Folders the bench may (re)make, and one it must keep as it is.
mkdir "$work/made" "$work/earlier" "$work/ready" "$work/empty"
touch "$work/made/.morva-created" "$work/made/half-made"
touch "$work/earlier/.morva-ready-1" "$work/earlier/old-registry"
touch "$work/ready/.morva-ready-2" "$work/ready/registry"
for prefix in missing made earlier empty; do
  : >"$MORVA_STUB_LOG"
  ensure "$work/$prefix" || fail "$prefix: refused: $(cat "$work/err")"
  [ -f "$work/$prefix/.morva-created" ] && [ -f "$work/$prefix/.morva-ready-2" ] || fail "$prefix: not marked"
  [ "$(calls wineboot)" = 1 ] || fail "$prefix: wineboot ran $(calls wineboot) times"
done
[ -e "$work/made/half-made" ] && fail "made: an unfinished prefix was not made again"
[ -e "$work/earlier/old-registry" ] && fail "earlier: an earlier bench's prefix was not made again"
: >"$MORVA_STUB_LOG"
ensure "$work/ready" || fail "ready: refused"
[ -e "$work/ready/registry" ] || fail "ready: a ready prefix was made again"
[ "$(calls wineboot)" = 0 ] || fail "ready: wineboot ran"

# Programs without a display sharing the prefix's Xvfb.
prefix=$work/ready
state=$prefix.display
user() {  # user NAME: joins, reports its display in NAME.display-seen, leaves when NAME.go appears
  MORVA_WINEPREFIX=$prefix bash -c 'source "$0"; morva_start_xvfb || exit 1
    echo "$DISPLAY" >"$1.display-seen"
    while [ ! -e "$1.go" ]; do sleep 0.02; done
    morva_stop_xvfb' "$root/tools/wine-env.sh" "$work/$1" &
}
joined() { for _ in $(seq 250); do [ -s "$work/$1.display-seen" ] && return 0; sleep 0.02; done; return 1; }
running() { [ "$(cat "/proc/$1/comm" 2>/dev/null)" = Xvfb ] && ! grep -q ') Z ' "/proc/$1/stat" 2>/dev/null; }
xvfb_running() { [ -f "$state/pid" ] && running "$(cat "$state/pid")"; }

: >"$MORVA_STUB_LOG"
user first; first=$!
joined first || fail "the first program got no display"
user second; second=$!
joined second || fail "the second program got no display"
[ "$(cat "$work/first.display-seen")" = ":77" ] && [ "$(cat "$work/second.display-seen")" = ":77" ] ||
  fail "displays: $(cat "$work/first.display-seen" "$work/second.display-seen")"
[ "$(calls Xvfb)" = 1 ] || fail "$(calls Xvfb) Xvfbs for one prefix"
xvfb_pid=$(cat "$state/pid")
touch "$work/first.go"; wait "$first"
xvfb_running || fail "the first to end stopped the Xvfb the second still uses"
[ "$(calls wineserver)" = 0 ] || fail "the first to end stopped Wine under the second: $(cat "$MORVA_STUB_LOG")"
touch "$work/second.go"; wait "$second"
grep -q "^wineserver -w" "$MORVA_STUB_LOG" || fail "the last to end did not wait for Wine"
running "$xvfb_pid" && fail "the last to end left the Xvfb running"
[ -e "$state" ] && fail "the display's state outlived it"

# A program killed without leaving does not keep the display from stopping.
: >"$MORVA_STUB_LOG"
user killed; killed=$!
joined killed || fail "the killed program got no display"
kill -9 "$killed"; wait "$killed" 2>/dev/null
user last; last=$!
joined last || fail "the last program got no display"
[ "$(calls Xvfb)" = 1 ] || fail "the killed program's Xvfb was not shared"
xvfb_pid=$(cat "$state/pid")
touch "$work/last.go"; wait "$last"
running "$xvfb_pid" && fail "a killed program kept the Xvfb running"

[ "$failures" = 0 ] && echo "bench scripts: all checks passed"
exit $((failures > 0))
