#!/bin/sh
# Creates the Wine prefix named by WINEPREFIX, once and quietly: no window
# (no display), no offer to download Mono or Gecko, no messages of Wine's.
set -eu
: "${WINEPREFIX:?set WINEPREFIX to the prefix to create}"
[ -f "$WINEPREFIX/system.reg" ] && exit 0
mkdir -p "$WINEPREFIX"
env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all \
    WINEDLLOVERRIDES='mscoree,mshtml=' wineboot --init </dev/null >/dev/null 2>&1
# wineboot returns before the registry is on disk; wait for the server.
wineserver --wait
