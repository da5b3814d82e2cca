#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Builds the release from the source archive SOURCE (hello-VERSION.tar, as
# git archive makes it) in a build root, whatever this machine has
# installed: today's minimal Debian SUITE with the packages PACKAGES
# (comma-separated), made once a day and kept, unpacked too, in
# HELLO_BUILD_CACHE (/var/cache/hello-build), where the user nobody must
# reach it. The release's own release/build-release.sh builds it there, as
# untrusted code, in a sandbox (release/sandbox.sh) that sees the root
# read-only and writes only into a build folder of its own, with file
# times at EPOCH; the archives and the root's package list land in OUT. As
# root, or as a user with sudo; nothing of the build outlives it. A root
# with other packages than today's release asks for (an older
# build-info's) is unpacked for this build alone, and not kept.
# Usage: release/build-in-root.sh SUITE PACKAGES SOURCE EPOCH OUT
set -eu
[ $# -eq 5 ] || {
    echo "usage: release/build-in-root.sh SUITE PACKAGES SOURCE EPOCH OUT" >&2
    exit 2
}
suite=$1 packages=$2 source=$3 epoch=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
cache=${HELLO_BUILD_CACHE:-/var/cache/hello-build}
top=$(basename "$source" .tar)
if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "build-in-root: the build root needs root or sudo" >&2
    exit 1
fi

# A root per package list, so that a release that asked for others gets its
# own.
kind=build-$(printf %s "$packages" | cksum | cut -d ' ' -f 1)
# In /var/tmp, whatever TMPDIR says: the sandbox's user must reach it.
# Its removal is not cut short by a second signal.
work=''
trap 'trap "" HUP INT TERM; [ -z "$work" ] || $as_root rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
work=$($as_root mktemp -d /var/tmp/hello-root.XXXXXX)
$as_root chmod 755 "$work"
if [ "$packages" = "$("$here/../scripts/setup.sh" --list build-root)" ]; then
    root=$($as_root "$here/../scripts/base-root.sh" --unpacked "$cache" "$suite" "$kind" "$packages")
else
    tarball=$($as_root "$here/../scripts/base-root.sh" "$cache" "$suite" "$kind" "$packages")
    root=$work/root
    $as_root mkdir "$root"
    $as_root tar -C "$root" -xf "$tarball"
    $as_root rm -f "$tarball" "$tarball.sha256"
    $as_root mkdir "$root/build"
fi
$as_root mkdir "$work/build"
$as_root cp "$source" "$work/build/$top.tar"
# shellcheck disable=SC2016 # for the shell in the sandbox
$as_root "$here/sandbox.sh" "$root" "$work/build" sh -c 'tar -xf "$1.tar" &&
    SOURCE_DATE_EPOCH=$2 "$1/release/build-release.sh" "$1.tar" out' sh "$top" "$epoch"
# What the build left is root's from here on, and taken as plain files
# only: a link there would point at this machine's files.
$as_root chown -R 0:0 "$work/build"
mkdir -p "$out"
for made in "$work/build/out" "$work/build/out"/*; do
    if [ -L "$made" ] || { [ "$made" != "$work/build/out" ] && [ ! -f "$made" ]; }; then
        echo "build-in-root: the build left ${made#"$work"/} as a link, or not as a plain file: nothing taken" |
            LC_ALL=C tr -c '[:print:]\n' '?' >&2
        exit 1
    fi
done
cp "$work/build/out"/* "$out/"
