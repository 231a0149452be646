#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in the build's own prefix (made on first use): no
# display, no debug output, no Mono or Gecko installers. Wine carries a MAPI32.DLL of its own, which
# answers MAPI_E_NOT_INITIALIZED without a provider: the one beside the program comes first (native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/win32/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;mapi32=n}
export WINEARCH=win32
unset DISPLAY WAYLAND_DISPLAY

# The prefix's server socket, in the folder Wine keeps for this user: /tmp/.wine-UID or /tmp/wine-XXXXXX.
server_running() {
  local id
  id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  compgen -G "${TMPDIR:-/tmp}/*wine*/$id/socket" >/dev/null
}

# The first program of a session starts the server and Wine's services, which outlive it and keep the
# output it was given: a caller waiting for the end of that output (ctest) would wait for ever. So the
# session starts here, detached from the caller's output, before the program runs.
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ] || ! server_running; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init
    elif ! server_running; then
      wineboot
    fi
  ) 9>"$WINEPREFIX.lock" </dev/null >/dev/null 2>&1
fi
exec wine "$@"
