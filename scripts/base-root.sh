#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Prints the path of today's minimal Debian root of the release SUITE
# (bookworm, trixie) with the packages PACKAGES (comma-separated) in it, a
# tarball in the folder CACHE named after SUITE and KIND; made first if it
# is not there yet (mmdebstrap, as root, from Debian's own archives), when
# the older ones of that name go. One maker at a time per folder. A failed
# download fails at once, with mmdebstrap's log on standard error, and
# leaves nothing behind.
# Usage: scripts/base-root.sh CACHE SUITE KIND PACKAGES
set -eu
[ $# -eq 4 ] || { echo "usage: scripts/base-root.sh CACHE SUITE KIND PACKAGES" >&2; exit 2; }
cache=$1 suite=$2 kind=$3 packages=$4
tarball=$cache/$suite-$kind-$(date -u +%F).tar
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -f "$tarball" ]; then
    log=$(mktemp)
    trap 'rm -f "$log" "$tarball.new"' EXIT
    # Without the descriptors it was given (the lock, a test runner's): apt
    # has dash write to the first one free, and dash takes none above 9.
    if ! mmdebstrap --format=tar --variant=minbase --include="$packages" \
        "$suite" "$tarball.new" </dev/null >"$log" 2>&1 \
        3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; then
        cat "$log" >&2
        echo "base-root: mmdebstrap could not make a $suite root" >&2
        exit 1
    fi
    rm -f "$cache/$suite-$kind"-*.tar
    mv "$tarball.new" "$tarball"
fi
echo "$tarball"
