#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Runs a command as root in the system tree ROOT as if that were the whole
# machine, with a clean environment. It gets mount and PID namespaces of its
# own, so that nothing it mounts or starts outlives it: when the command
# ends, or this script is killed, the kernel ends everything inside. /proc
# is mounted anew; /dev (with /dev/pts) and /sys are the machine's, and so
# is the network. pivot_root, not chroot: inside a chroot the kernel refuses
# the user and mount namespaces that the suites make. It trusts what it
# runs (the fresh-machine check's own cases); a release's build, which it
# cannot trust, runs in the release tool's sandbox instead.
# With --bind DIR PATH, the machine's folder DIR is PATH in the root too.
# Usage: scripts/in-root.sh [--bind DIR PATH] ROOT COMMAND [ARGUMENT...]
set -eu
bind='' to=''
if [ "${1-}" = --bind ]; then
    bind=$(cd "$2" && pwd) to=$3
    shift 3
fi
root=$(cd "$1" && pwd)
shift
# shellcheck disable=SC2016 # for the shell in the namespaces
exec unshare --mount --propagation private --pid --fork --kill-child sh -c '
    set -e
    root=$1 bind=$2 to=$3
    shift 3
    mount --bind "$root" "$root"
    if [ -n "$bind" ]; then
        mkdir -p "$root/$to"
        mount --bind "$bind" "$root/$to"
    fi
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount -t proc proc "$root/proc"
    cd "$root"
    mkdir .machine
    pivot_root . .machine
    umount -l /.machine
    rmdir /.machine
    cd /
    # Not exec: this shell stays the first process of the namespace, which
    # must reap whatever is orphaned inside.
    env -i TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
' sh "$root" "$bind" "$to" "$@"
