#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Makes the release in build/dist from the commit checked out, whatever this
# machine has installed: the source archive (what git holds at that commit)
# is built in a build root of its own, a minimal Debian 12 with only the
# build's packages (scripts/build-in-root.sh), into the Windows zip and the
# Linux tarball. The oldest Debian we support, so that the Linux programs
# need its C library and no newer. Beside them, hello-VERSION.buildinfo
# records what built them: the commit, the base release and every package
# of the root with its version; SHA256SUMS holds the hashes of all four.
# Every byte follows from the commit and the recorded root.
set -eu
cd "$(dirname "$0")/.."
started=$(date +%s)
# The source archive is the commit; binaries from other files would not be.
if ! git diff --quiet HEAD --; then
    echo "dist: tracked files have uncommitted changes; commit or stash them first" >&2
    exit 1
fi
version=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(hello VERSION \([0-9.]*\).*/\1/p')
if [ -z "$version" ]; then
    echo "dist: no version in project() in CMakeLists.txt" >&2
    exit 1
fi
suite=bookworm
packages=$(scripts/setup.sh --list build-root)
commit=$(git rev-parse HEAD)
epoch=$(git log -1 --format=%ct)

dist=build/dist
src=hello-$version
rm -rf "$dist"
mkdir -p "$dist/root"
# Modes and line ends as git holds them, whatever this user's settings.
git -c tar.umask=022 -c core.autocrlf=false archive --format=tar \
    --prefix="$src/" -o "$dist/$src.tar" HEAD
scripts/build-in-root.sh "$suite" "$packages" "$dist/$src.tar" "$epoch" "$dist/root"
mv "$dist/root/$src-win32.zip" "$dist/root/$src-linux-x86_64.tar.gz" \
    "$dist/root/$src.tar.gz" "$dist/"
{
    echo "Format: 1"
    echo "Source: hello"
    echo "Version: $version"
    echo "Commit: $commit"
    echo "Commit-Time: $epoch"
    echo "Build-Root: debian $suite minbase"
    echo "Build-Root-Include: $packages"
    echo "Build-Root-Packages:"
    sed 's/^/ /' "$dist/root/packages"
} >"$dist/$src.buildinfo"
rm -rf "$dist/root" "$dist/$src.tar"

# The release is complete and unsigned here; whatever signs it does so
# before the checksums are taken.
cd "$dist"
sha256sum "$src-win32.zip" "$src-linux-x86_64.tar.gz" "$src.tar.gz" "$src.buildinfo" >SHA256SUMS
echo "dist: the release is in build/dist, after $(($(date +%s) - started)) s" >&2
