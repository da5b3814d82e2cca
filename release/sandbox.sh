#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Runs COMMAND as untrusted code, in the system tree ROOT: a release's own
# build script comes from whoever made the release. It runs as the host's
# unprivileged user nobody, root only of a user namespace of its own with
# no capability, under bubblewrap: ROOT read-only, and the folder BUILD on
# its empty folder /build (its working folder, and TMPDIR below it), the
# only place it writes; no network, a /dev of its own (null, zero, full,
# random, urandom, tty, pts), read-only, a /proc of its own, no /sys; no
# open file but the standard three, standard input empty, a session of its
# own (no terminal of ours to push input into), and an environment of PATH,
# LC_ALL and TMPDIR alone. Everything it starts ends with it.
# Usage: release/sandbox.sh ROOT BUILD COMMAND [ARGUMENT...]   (as root)
set -eu
[ $# -ge 3 ] || { echo "usage: release/sandbox.sh ROOT BUILD COMMAND [ARGUMENT...]" >&2; exit 2; }
root=$(cd -- "$1" && pwd) folder=$(cd -- "$2" && pwd)
shift 2
if [ ! -d "$root/build" ] || [ -L "$root/build" ]; then
    echo "sandbox: $root has no folder build" >&2
    exit 1
fi
uid=$(id -u nobody) gid=$(id -g nobody)
mkdir -p "$folder/tmp"
chown -R "$uid:$gid" "$folder"
# Dropped to nobody first, with no capability left to hand on; bubblewrap
# then needs none, and its own first process, which the build can read,
# holds no environment of ours. It is our own child, so that it and all
# it started end with us (--die-with-parent), and a signal to us ends it.
# Its output, both streams, reaches ours through a pipe, never as the
# terminal we may have been given: a terminal, even one open for output
# only, can be read from and set from any session, and the build would
# take the keys typed there or turn off their echo. Only printable text
# passes: a terminal obeys escape sequences, and answers some as if typed.
pipe=$(mktemp -d)
trap 'rm -rf "$pipe"' EXIT
mkfifo "$pipe/out"
LC_ALL=C tr -c '[:print:]\t\n' '?' <"$pipe/out" >&2 &
filter=$!
# shellcheck disable=SC2016 # perl's
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    perl -MPOSIX -e 'POSIX::close($_) for 3 .. 1023; exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!\n"' \
    setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all --bounding-set=-all \
    bwrap --unshare-all --die-with-parent --new-session --uid 0 --gid 0 \
    --ro-bind "$root" / --bind "$folder" /build \
    --dev /dev --remount-ro /dev --proc /proc --chdir /build \
    --clearenv --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin --setenv LC_ALL C \
    --setenv TMPDIR /build/tmp \
    "$@" </dev/null >"$pipe/out" 2>&1 &
build=$!
trap 'kill -s TERM "$build" 2>/dev/null || true' HUP INT TERM
status=0
while :; do
    wait "$build" || status=$?
    kill -0 "$build" 2>/dev/null || break
done
wait "$filter" || true
exit "$status"
