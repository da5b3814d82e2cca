#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Runs Wine the way this project always does: in its own prefix,
# build/win32/wineprefix unless HELLO_WINEPREFIX names another (an inherited
# WINEPREFIX is not used, so a user's own prefix is never touched), made once
# on first use with no display, so no window; with Wine's messages off and
# Mono and Gecko never offered, also when a Wine upgrade updates the prefix.
# Wine 10 tries its Wayland driver where X is not there, and the Wayland
# library complains on standard error when XDG_RUNTIME_DIR is unset (after
# su, in a container or in CI). A console program needs no display driver,
# and the console window is X's: the Wayland driver is never loaded.
# Nor are the USB and HID buses, for game controllers: Debian 12's Wine 8
# starts their driver host with a race (it takes their devices before its
# Plug and Play manager is there) and, once in some hundreds of sessions,
# crashes on it, saying so on standard error.
# Debian 13's Wine 10 crashes whenever TMPDIR is set (even to /tmp; GNU
# parallel, which runs the suites' cases side by side, sets it), and finds
# a prefix's server through it: Wine never gets one, so each of its
# programs finds the one server in the one place.
# Usage: scripts/wine.sh PROGRAM [ARGUMENT...]
set -eu
unset TMPDIR
WINEPREFIX=${HELLO_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/win32/wineprefix}
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winewayland.drv,winebus.sys,wineusb.sys,winehid.sys=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    [ ! -t 2 ] || echo "wine: making the Wine prefix $WINEPREFIX (once; it takes a while)" >&2
    mkdir -p "$WINEPREFIX"
    log=$(mktemp)
    # wineboot returns before the registry is on disk; wait for the server.
    if ! env -u DISPLAY -u WAYLAND_DISPLAY wineboot --init </dev/null >"$log" 2>&1 ||
        ! wineserver --wait >>"$log" 2>&1 || [ ! -f "$WINEPREFIX/system.reg" ]; then
        cat "$log" >&2
        rm -f "$log"
        echo "wine: could not make the Wine prefix $WINEPREFIX" >&2
        exit 1
    fi
    rm -f "$log"
fi
exec wine "$@"
