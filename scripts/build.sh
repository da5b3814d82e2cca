#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Configures and builds each preset given, saying so in one line when there
# is anything to do and, on a terminal, showing the build's progress line.
# Silent when a build is up to date; a failing step shows its output.
# Usage: scripts/build.sh PRESET...
set -eu
cd "$(dirname "$0")/.."
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# What the third-party notices leave out is said all the same.
quietly() {
    "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    sed -n 's/^\(-- \)\{0,1\}\(Third-party notices left out: \)/\2/p' "$log" >&2
}

for preset in "$@"; do
    dir=build/$preset
    if [ ! -f "$dir/build.ninja" ]; then
        echo "build: configuring $preset" >&2
        quietly cmake --preset "$preset"
    # A tool that a suite needs and that was missing when the build was
    # configured (by a goal that installs no test tool, say) may be there
    # now: CMake looks again for what it did not find, and a configure that
    # finds nothing new rebuilds nothing.
    elif grep -q '^HELLO_HAS_[^=]*=.*-NOTFOUND$' "$dir/CMakeCache.txt" 2>/dev/null; then
        quietly cmake --preset "$preset"
    fi
    # Ninja names what it would do, or says there is nothing to.
    quietly ninja -C "$dir" -n
    grep -q '^ninja: no work to do' "$log" && continue
    echo "build: building $preset" >&2
    if [ -t 1 ]; then
        cmake --build --preset "$preset"
    else
        quietly cmake --build --preset "$preset"
    fi
done
