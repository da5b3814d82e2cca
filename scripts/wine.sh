#!/bin/sh
# Runs Wine the way this project always does: in its own prefix (by default
# build/win32/wineprefix), made once and quietly on first use (no display, so
# no window), with Wine's messages off and Mono and Gecko never offered, also
# when a Wine upgrade makes it update the prefix.
# Usage: scripts/wine.sh PROGRAM [ARGUMENT...]
set -eu
WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/win32/wineprefix}
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    env -u DISPLAY -u WAYLAND_DISPLAY wineboot --init </dev/null >/dev/null 2>&1
    # wineboot returns before the registry is on disk; wait for the server.
    wineserver --wait
fi
exec wine "$@"
