#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Builds the release from the source archive SOURCE (the tar that git
# archive made, which holds this script) into the folder OUT, in the build
# root: the Windows zip, the Linux tarball (laid out as `make install` lays
# it out), the source archive compressed, and a copy of the zip's
# hello.exe, for whatever signs it outside the root. Every byte
# follows from the source and the root's packages: file times are
# SOURCE_DATE_EPOCH, owners and modes are fixed, entries sorted. Quiet; a
# failing step shows its output.
# Usage: release/build-release.sh SOURCE OUT   (with SOURCE_DATE_EPOCH set)
set -eu
[ $# -eq 2 ] || { echo "usage: release/build-release.sh SOURCE OUT" >&2; exit 2; }
: "${SOURCE_DATE_EPOCH:?build-release: SOURCE_DATE_EPOCH is not set}"
source=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
cd "$(dirname "$0")/.."
TZ=UTC LC_ALL=C
export SOURCE_DATE_EPOCH TZ LC_ALL
log=$(mktemp)
trap 'rm -f "$log"' EXIT

quietly() {
    "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "build-release: $* failed" >&2; exit 1; }
}

# The suites are not built: the release holds none of them.
for preset in native win32; do
    quietly cmake --preset "$preset" -DBUILD_TESTING=OFF
    quietly cmake --build --preset "$preset"
    # A release owes every notice: a build that left them out is refused.
    if [ ! -f "build/$preset/notices.status" ] || [ -s "build/$preset/notices.status" ]; then
        echo "build-release: build/$preset has no third-party notices, which the release needs:" \
            "$(cat "build/$preset/notices.status" 2>/dev/null || echo "none written")" >&2
        exit 1
    fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/native/CMakeCache.txt)
win=hello-$version-win32
linux=hello-$version-linux-x86_64
stage=$(mktemp -d)
quietly cmake --install build/win32 --prefix "$stage/$win"
quietly cmake --install build/native --prefix "$stage/$linux"

# No pipes into gzip or zip, so that a failing step fails the release.
(
    cd "$stage"
    chmod -R u=rwX,go=rX .
    find . -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    find "$win" | sort >files
    # -X: no owners or extra times; zip keeps local times, here UTC.
    zip -q -X "$out/$win.zip" -@ <files
    cp -p "$win/hello.exe" "$out/hello.exe"
    tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
        -cf "$out/$linux.tar" "$linux"
)
rm -rf "$stage"
gzip -n -9 "$out/$linux.tar"
gzip -n -9 -c "$source" >"$out/hello-$version.tar.gz"
