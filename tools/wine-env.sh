# Shared by the Wine wrapper and the run scripts (sourced, not run).
# The project's own Wine prefix and, when no display is set, a private Xvfb.

MORVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${MORVA_WINEPREFIX:-$MORVA_ROOT/build/wineprefix}
export WINEARCH=win32
MORVA_XVFB_PID=

# Creates the prefix once; concurrent callers wait for the first one.
morva_ensure_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/.morva-ready-2" ] && exit 0
    rm -rf "$WINEPREFIX"
    # No Mono or Gecko installer dialogs; the tests need neither.
    WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all wineboot -i >/dev/null 2>&1
    # A virtual desktop: without one, Wine under Xvfb refuses every display mode
    # but the screen's own size. The registry form keeps programs' exit codes.
    WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 2560x1440 /f >/dev/null 2>&1
    # A crashing test program ends with a backtrace instead of waiting at a dialog.
    WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    WINEDEBUG=-all wineserver -w
    touch "$WINEPREFIX/.morva-ready-2"
  ) 9>"$WINEPREFIX.lock"
}

# Starts an Xvfb of our own when there is no display; morva_stop_xvfb stops only that one.
morva_start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  MORVA_XVFB_PID=$!
  if ! read -r -t 20 number <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$number"
}

morva_stop_xvfb() {
  [ -n "$MORVA_XVFB_PID" ] || return 0
  # Let this prefix's Wine processes (the desktop among them) end before their display goes.
  WINEDEBUG=-all timeout 30 wineserver -w || WINEDEBUG=-all wineserver -k || true
  kill "$MORVA_XVFB_PID" 2>/dev/null || true
  wait "$MORVA_XVFB_PID" 2>/dev/null || true
  MORVA_XVFB_PID=
  unset DISPLAY
}
