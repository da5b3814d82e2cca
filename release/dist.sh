#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Makes the release in build/dist from the commit checked out, whatever this
# machine has installed: the source archive (what git holds at that commit)
# is built in a build root of its own, a minimal Debian 12 with only the
# build's packages (release/build-in-root.sh), into the Windows zip and the
# Linux tarball. The oldest Debian we support, so that the Linux programs
# need its C library and no newer. Beside them, hello-VERSION.buildinfo
# records what built them: the commit, the base release and every package
# of the root with its version, and the hash of hello.exe as built;
# SHA256SUMS holds the hashes of all four. Every byte follows from the
# commit and the recorded root. With the signing settings (release/sign.sh)
# the release is signed here, on this machine, so that no key ever enters
# the root: hello.exe carries an Authenticode signature, put back into the
# zip as it was zipped, and each file SHA256SUMS names and SHA256SUMS
# itself a NAME.asc. All or nothing: the release is made in a folder of its
# own, in a process group of its own that a signal ends as a whole, and
# only a finished one takes the place of build/dist; one at a time in a
# checkout.
# Usage: release/dist.sh
set -eu
cd "$(dirname "$0")/.."
top=$PWD
# The signing settings reach sign.sh alone: they are kept here unexported,
# so that nothing else started here, the build least of all, sees them
# (nor make's, in MAKEFLAGS). The passphrases first, before any program
# starts.
# shellcheck disable=SC2034 # read through eval, in signer
kept_HELLO_SIGN_PASS=${HELLO_SIGN_PASS-} kept_HELLO_SIGN_GPG_PASS=${HELLO_SIGN_GPG_PASS-}
unset HELLO_SIGN_PASS HELLO_SIGN_GPG_PASS
others=$(env | sed -n 's/^\(HELLO_SIGN_[A-Za-z0-9_]*\)=.*/\1/p')
for name in $others; do
    eval "kept_$name=\$$name"
    unset "$name"
done
settings="HELLO_SIGN_PASS HELLO_SIGN_GPG_PASS $others"
unset MAKEFLAGS MFLAGS
# Puts the settings back into the environment, in a subshell that then
# runs sign.sh, or this script's own steps, which keep them as above.
export_settings() {
    for name in $settings; do
        eval "$name=\$kept_$name"
        export "${name?}"
    done
}
signer() {
    (export_settings && exec "$top/release/sign.sh" "$@")
}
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
if [ "${1-}" != --into ]; then
    # The build root needs root, or sudo asked here, where it can ask.
    as_root=
    if [ "$(id -u)" -ne 0 ]; then
        as_root=sudo
        command -v sudo >/dev/null 2>&1 || { echo "dist: the build root needs root or sudo" >&2; exit 1; }
        sudo -v || { echo "dist: the build root needs root, and sudo said no" >&2; exit 1; }
    fi
    mkdir -p build
    exec 8>build/.dist.lock
    flock -n 8 || { echo "dist: another make dist is running in this checkout" >&2; exit 1; }
    new=build/.dist-new.$$
    rm -rf "$new"
    mkdir "$new"
    # The steps below, in a group of their own, none holding the lock; a
    # signal ends them all, and they are waited for to the last.
    job='' stopped=''
    # (Not yet in a group of its own, it has started nothing, and is ended
    # alone: with KILL, which a shell just forked cannot lose.)
    stop() {
        stopped=yes
        [ -z "$job" ] || kill -s TERM -- "-$job" 2>/dev/null || kill -s KILL "$job" 2>/dev/null || true
    }
    trap stop HUP INT TERM
    # One process from here to the steps, so that $job is their group's
    # id: a function run in the background would be a shell of its own
    # around them, which alone the signal would end.
    # shellcheck disable=SC2016 # for perl
    (export_settings && exec perl -e 'setpgrp(0, 0); exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!\n"' \
        release/dist.sh --into "$new" 8>&-) &
    job=$!
    [ -z "$stopped" ] || stop
    status=0
    while :; do
        wait "$job" || status=$?
        kill -0 "$job" 2>/dev/null || break
    done
    while kill -s 0 -- "-$job" 2>/dev/null; do sleep 0.1; done
    if [ "$status" -ne 0 ] || [ -n "$stopped" ]; then
        trap '' HUP INT TERM
        $as_root rm -rf "$new"
        echo "dist: ${stopped:+stopped: }no release made; build/dist is as it was" >&2
        exit 1
    fi
    # The finished release in place, with no signal in between.
    trap '' HUP INT TERM
    rm -rf build/.dist-old
    [ ! -e build/dist ] || mv build/dist build/.dist-old
    mv "$new" build/dist
    rm -rf build/.dist-old
    echo "dist: the release is in build/dist, after $(($(date +%s) - started)) s" >&2
    exit 0
fi
dist=$2

# Signing settings complete and fit, or none (said so), before any work.
signer check

src=hello-$version
mkdir "$dist/root"
# The commit's blobs, whatever this user's or the repository's settings.
release/source-archive.sh "$commit" "$src" "$dist/$src.tar"
# What the build root leaves, if stopped, goes with this folder.
mkdir "$dist/tmp"
TMPDIR=$top/$dist/tmp release/build-in-root.sh "$suite" "$packages" "$dist/$src.tar" "$epoch" "$dist/root"
rmdir "$dist/tmp"
# The exe's hash as built, signed or not, so that a signed release can be
# checked against its rebuild once its signature is taken off.
unsigned=$(sha256sum "$dist/root/hello.exe")
unsigned=${unsigned%% *}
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
    echo "Unsigned-Exe-Sha256: $unsigned"
    echo "Build-Root-Packages:"
    sed 's/^/ /' "$dist/root/packages"
} >"$dist/$src.buildinfo"
rm -f "$dist/$src.tar"

# The release is complete and unsigned here. Signed, hello.exe goes back
# into the zip in its place, the rest of the zip as it was.
signer exe "$dist/root/hello.exe" hello
signed=$(sha256sum "$dist/root/hello.exe")
if [ "${signed%% *}" != "$unsigned" ]; then
    release/zip-put.sh "$dist/$src-win32.zip" "$src-win32/hello.exe" "$dist/root/hello.exe" "$epoch"
fi
rm -rf "$dist/root"
cd "$dist"
sha256sum "$src-win32.zip" "$src-linux-x86_64.tar.gz" "$src.tar.gz" "$src.buildinfo" >SHA256SUMS
signer asc "$src-win32.zip" "$src-linux-x86_64.tar.gz" "$src.tar.gz" "$src.buildinfo" \
    SHA256SUMS
