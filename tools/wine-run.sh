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

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1 && wineserver --wait; }
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
