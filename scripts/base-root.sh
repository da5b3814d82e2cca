#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Prints the path of today's minimal Debian root of the release SUITE
# (bookworm, trixie) with the packages PACKAGES (comma-separated) in it, a
# tarball in the folder CACHE named after SUITE and KIND; made first if it
# is not there yet (mmdebstrap, as root, from Debian's own archives), when
# the older ones of that name go. One maker at a time per name. A failed
# download fails at once, with mmdebstrap's log on standard error, and
# leaves nothing behind. What is cached runs as root: CACHE, and every
# folder above it, must be owned by root or the user running this and
# writable by no one else (but for a sticky folder of root's, as /tmp);
# each tarball's SHA-256, written when it is made, is checked each time it
# is handed out. With --unpacked, prints instead the path of that root
# unpacked, in CACHE/roots, with an empty folder /build for a build to bind
# its own on: unpacked once, from the tarball checked then, for builds that
# only read it, as the user nobody. So it can be reached by nobody else
# but root and holds no set-user-ID program, and it stays a day after its
# tarball has gone, for builds that still run in it.
# Usage: scripts/base-root.sh [--unpacked] CACHE SUITE KIND PACKAGES
set -eu
unpacked=
[ "${1-}" != --unpacked ] || { unpacked=yes; shift; }
[ $# -eq 4 ] || { echo "usage: scripts/base-root.sh [--unpacked] CACHE SUITE KIND PACKAGES" >&2; exit 2; }
cache=$1 suite=$2 kind=$3 packages=$4
# A path, even if it looks like an option.
case $cache in /*) ;; *) cache=./$cache ;; esac
umask 022
me=$(id -u)
owners=root
[ "$me" -eq 0 ] || owners="root or $(id -un)"
# Fails, naming it, unless the folder $1 and every one above it are fit to
# hold the cache.
trusted() {
    dir=$1
    while :; do
        # shellcheck disable=SC2046 # stat's fields, one word each
        set -- $(stat -c '%u 0%a %U' "$dir")
        if [ "$1" -ne 0 ] && [ "$1" -ne "$me" ]; then
            echo "base-root: $dir is owned by $3, not $owners: not used for the cache" >&2
            exit 1
        fi
        # Group or others may write only into a sticky folder of root's, and
        # not into the cache itself.
        if [ $(($2 & 022)) -ne 0 ] &&
            { [ "$dir" = "$cache" ] || [ "$1" -ne 0 ] || [ $(($2 & 01000)) -eq 0 ]; }; then
            echo "base-root: $dir (owned by $3) is writable by others than its owner: not used for the cache" >&2
            exit 1
        fi
        [ "$dir" != / ] || break
        dir=$(dirname "$dir")
    done
}
# The SHA-256 of the file $1, as sha256sum gives it for standard input:
# openssl takes a fifth of its time over a root of a gigabyte.
# Fails, saying so, unless openssl gives one.
sha256_of() {
    sum=$(openssl dgst -sha256 -r <"$1") || sum=
    sum=${sum%% *}
    case $sum in *[!0-9a-f]*) sum= ;; esac
    if [ ${#sum} -ne 64 ]; then
        echo "base-root: could not take the SHA-256 of $1" >&2
        return 1
    fi
    echo "$sum  -"
}
# What is there first, so that nothing is made in a folder refused.
above=$cache
until [ -e "$above" ]; do above=$(dirname "$above"); done
trusted "$(realpath "$above")"
mkdir -p "$cache"
cache=$(realpath "$cache")
trusted "$cache"
tarball=$cache/$suite-$kind-$(date -u +%F).tar
roots=$cache/roots
tree=$roots/$suite-$kind-$(date -u +%F)
lock=$cache/.$suite-$kind.lock
# Never through a link; appended to, so never truncated.
if [ -L "$lock" ]; then
    echo "base-root: $lock is a symbolic link: not used as the lock" >&2
    exit 1
fi
exec 9>>"$lock"
flock 9
log=''
trap 'rm -rf "$tarball.new" "$tree.new" ${log:+"$log"}' EXIT
trap 'exit 1' HUP INT TERM
if [ -n "$unpacked" ]; then
    group=$(id -g nobody)
    mkdir -p "$roots"
    for dir in "$roots" "$tree"; do
        if [ -L "$dir" ]; then
            echo "base-root: $dir is a symbolic link: not used for the builds" >&2
            exit 1
        fi
    done
    chown "0:$group" "$roots"
    chmod 0710 "$roots"
    if ! setpriv --reuid=nobody --regid="$group" --clear-groups test -x "$roots"; then
        echo "base-root: $roots is out of reach of the user nobody, whom the builds run as: not used for the builds" >&2
        exit 1
    fi
    # Renamed into place only once whole, so that one there is complete.
    if [ -d "$tree" ]; then
        echo "$tree"
        exit 0
    fi
fi
# One made before its SHA-256 was recorded is made again.
if [ ! -f "$tarball" ] || [ ! -f "$tarball.sha256" ]; then
    log=$(mktemp)
    # mmdebstrap names a pipe of its own to apt by number, in a line for
    # /bin/sh, which takes no number above 9: so it gets no open file but
    # the standard three (under bats, GNU parallel's would push it there).
    if ! perl -MPOSIX -e 'POSIX::close($_) for 3 .. 1023; exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!\n"' \
        mmdebstrap --format=tar --variant=minbase --include="$packages" \
        "$suite" "$tarball.new" </dev/null >"$log" 2>&1; then
        cat "$log" >&2
        echo "base-root: mmdebstrap could not make a $suite root" >&2
        exit 1
    fi
    yesterday=$(date -u -d yesterday +%F)
    for old in "$cache/$suite-$kind"-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]* \
        "$roots/$suite-$kind"-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*; do
        case $old in "$tarball.new" | "$roots/$suite-$kind-$yesterday") continue ;; esac
        rm -rf "$old"
    done
    chmod 644 "$tarball.new"
    sha256_of "$tarball.new" >"$tarball.sha256"
    mv "$tarball.new" "$tarball"
fi
sum=$(sha256_of "$tarball")
if [ "$sum" != "$(cat "$tarball.sha256" 2>/dev/null)" ]; then
    echo "base-root: $tarball does not match the SHA-256 recorded when it was made: not used" >&2
    exit 1
fi
if [ -z "$unpacked" ]; then
    echo "$tarball"
    exit 0
fi
# One left by a killed unpack goes first.
rm -rf "$tree.new"
mkdir "$tree.new"
if ! why=$(tar -C "$tree.new" -xf "$tarball" 2>&1 && mkdir -p "$tree.new/build" 2>&1 &&
    find "$tree.new" -xdev -type f -perm /6000 -exec chmod ug-s {} + 2>&1); then
    echo "base-root: $tarball could not be unpacked: $(printf '%s\n' "$why" | head -n 1)" >&2
    exit 1
fi
mv -T "$tree.new" "$tree"
echo "$tree"
