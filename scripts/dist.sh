#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Makes a release in build/dist from the native and win32 builds and the
# commit checked out: the Windows zip, the Linux tarball (laid out as
# `make install` lays it out), the source tarball (what git holds at that
# commit) and SHA256SUMS. Every byte follows from the commit: file times are
# its time (SOURCE_DATE_EPOCH), owners and modes are fixed, entries sorted.
# With the signing settings (scripts/sign.sh), hello.exe carries an
# Authenticode signature and each archive and SHA256SUMS a NAME.asc.
set -eu
cd "$(dirname "$0")/.."
# The source archive is the commit; binaries from other files would not be.
if ! git diff --quiet HEAD --; then
    echo "dist: tracked files have uncommitted changes; commit or stash them first" >&2
    exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/native/CMakeCache.txt 2>/dev/null || true)
if [ -z "$version" ]; then
    echo "dist: no version in build/native/CMakeCache.txt" >&2
    exit 1
fi
name=$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' build/native/CMakeCache.txt)
# Signing settings complete and fit, or none (said so), before any work.
scripts/sign.sh check
top=$PWD
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
TZ=UTC LC_ALL=C
export SOURCE_DATE_EPOCH TZ LC_ALL

dist=build/dist
win=hello-$version-win32
linux=hello-$version-linux-x86_64
rm -rf "$dist"
mkdir -p "$dist/stage"
cmake --install build/win32 --prefix "$PWD/$dist/stage/$win" >/dev/null
cmake --install build/native --prefix "$PWD/$dist/stage/$linux" >/dev/null
# Signed before it is zipped; without its signature it is the build's exe.
scripts/sign.sh exe "$dist/stage/$win/hello.exe" "$name"

# No pipes into gzip or zip, so that a failing step fails the release.
(
    cd "$dist/stage"
    chmod -R u=rwX,go=rX .
    find . -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    find "$win" | sort >files
    # -X: no owners or extra times; zip keeps local times, here UTC.
    zip -q -X "../$win.zip" -@ <files
    tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
        -cf "../$linux.tar" "$linux"
)
# Modes and line ends as git holds them, whatever this user's settings.
git -c tar.umask=022 -c core.autocrlf=false archive --format=tar \
    --prefix="hello-$version/" -o "$dist/hello-$version.tar" HEAD
rm -rf "$dist/stage"
cd "$dist"
gzip -n -9 "$linux.tar" "hello-$version.tar"
sha256sum "$win.zip" "$linux.tar.gz" "hello-$version.tar.gz" >SHA256SUMS
"$top/scripts/sign.sh" asc "$win.zip" "$linux.tar.gz" "hello-$version.tar.gz" SHA256SUMS
