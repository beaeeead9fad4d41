# Shared by the Wine wrapper and the run scripts (sourced, not run).
# The project's own Wine prefix and, when no display is set, an Xvfb shared by
# everything that runs in that prefix at the same time.

MORVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${MORVA_WINEPREFIX:-$MORVA_ROOT/build/wineprefix}
export WINEARCH=win32
MORVA_XVFB_JOINED=

# A prefix folder is the bench's own (and may be deleted and made again) only
# when the bench created it: it writes this marker before wineboot runs. Earlier
# versions of the bench left only their ready marker, .morva-ready-N.
morva_prefix_is_ours() {
  [ -f "$WINEPREFIX/.morva-created" ] && return 0
  compgen -G "$WINEPREFIX/.morva-ready-*" >/dev/null
}

# True when the prefix is ready, absent, the bench's own or an empty folder.
# Any other existing folder (a developer's own ~/.wine, say) is refused with a
# message, and nothing in it is touched.
morva_prefix_usable() {
  [ -f "$WINEPREFIX/.morva-ready-2" ] && return 0
  [ -e "$WINEPREFIX" ] || [ -L "$WINEPREFIX" ] || return 0
  morva_prefix_is_ours && return 0
  [ -d "$WINEPREFIX" ] && [ -z "$(ls -A "$WINEPREFIX")" ] && return 0
  echo "morva: $WINEPREFIX exists but was not made by the test bench (no .morva-created in it)." >&2
  echo "morva: it is left untouched; set MORVA_WINEPREFIX to a new or empty folder." >&2
  return 1
}

# Creates the prefix once; concurrent callers wait for the first one. Only a
# folder the bench made is ever deleted (to be made again).
morva_ensure_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  (
    flock 9
    [ -f "$WINEPREFIX/.morva-ready-2" ] && exit 0
    morva_prefix_usable || exit 1
    morva_prefix_is_ours && rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/.morva-created" || exit 1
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

# The prefix's shared display: $WINEPREFIX.display holds the Xvfb's number and
# process id and, in users/, one file per shell using it (named by its process
# id). One wineserver serves the whole prefix, so all its programs must share
# one display, and only the last user may stop it: stopping ends every Wine
# process of the prefix. Changes happen under $WINEPREFIX.display.lock.
morva_xvfb_running() {  # pid; an ended one waiting to be reaped (a zombie) is not
  local name state
  [ -n "$1" ] && [ "$(cat "/proc/$1/comm" 2>/dev/null)" = Xvfb ] || return 1
  { read -r _ name state _ <"/proc/$1/stat"; } 2>/dev/null && [ "$state" != Z ]
}

morva_display_alive() {
  morva_xvfb_running "$(cat "$WINEPREFIX.display/pid" 2>/dev/null)"
}

# Joins the prefix's Xvfb, starting it when there is none, when no display is
# set; morva_stop_xvfb leaves it again.
morva_start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local state=$WINEPREFIX.display number me=$BASHPID
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  number=$(
    exec 8>"$WINEPREFIX.display.lock"
    flock 8
    if ! morva_display_alive; then
      rm -rf "$state"
      mkdir -p "$state/users" || exit 1
      fifo=$(mktemp -u)
      mkfifo "$fifo" || exit 1
      # Outlives this shell (the next user may be the last), so it holds none
      # of its files: not the lock, not the output the caller reads.
      Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 8>&- &
      echo $! >"$state/pid"
      if ! read -r -t 20 started <"$fifo"; then
        rm -f "$fifo"
        kill "$(cat "$state/pid")" 2>/dev/null
        rm -rf "$state"
        exit 1
      fi
      rm -f "$fifo"
      echo "$started" >"$state/number"
    fi
    touch "$state/users/$me" || exit 1
    cat "$state/number"
  )
  if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  MORVA_XVFB_JOINED=$me
  export DISPLAY=":$number"
}

morva_stop_xvfb() {
  [ -n "$MORVA_XVFB_JOINED" ] || return 0
  local state=$WINEPREFIX.display
  (
    flock 8
    rm -f "$state/users/$MORVA_XVFB_JOINED"
    # Users that ended without leaving (killed) do not keep the display.
    for user in "$state"/users/*; do
      [ -e "$user" ] || continue
      kill -0 "${user##*/}" 2>/dev/null || rm -f "$user"
    done
    [ -n "$(ls -A "$state/users" 2>/dev/null)" ] && exit 0
    # The last one: let this prefix's Wine processes (the desktop among them)
    # end before their display goes.
    WINEDEBUG=-all timeout 30 wineserver -w 8>&- || WINEDEBUG=-all wineserver -k 8>&- || true
    if morva_display_alive; then
      pid=$(cat "$state/pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do
        morva_xvfb_running "$pid" || break
        sleep 0.05
      done
    fi
    rm -rf "$state"
  ) 8>"$WINEPREFIX.display.lock"
  MORVA_XVFB_JOINED=
  unset DISPLAY
}
