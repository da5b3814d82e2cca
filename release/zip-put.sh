#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Puts the file FILE into the zip ZIP as its member MEMBER, in its place,
# as release/build-release.sh zips: the member's mode as the zip has it,
# the time EPOCH (in UTC), no owners or extra times. The zip then differs
# from the one before only in that member's bytes, so a signed exe can be
# put in, or its signature taken off again, without changing anything else.
# Usage: release/zip-put.sh ZIP MEMBER FILE EPOCH
set -eu
[ $# -eq 4 ] || { echo "usage: release/zip-put.sh ZIP MEMBER FILE EPOCH" >&2; exit 2; }
zip=$(realpath "$1") member=$2 file=$3 epoch=$4
# Set first, so that no signal comes between; the removal is not cut short
# by one.
work=''
trap 'trap "" HUP INT TERM; [ -z "$work" ] || rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
work=$(mktemp -d)
# unzip gives the member the mode the zip holds, whatever the umask.
(cd "$work" && unzip -q "$zip" "$member") || {
    echo "zip-put: no $member in $1" >&2
    exit 1
}
cat "$file" >"$work/$member"
touch -d "@$epoch" "$work/$member"
(cd "$work" && TZ=UTC zip -q -X "$zip" "$member") || {
    echo "zip-put: zip could not put $member into $1" >&2
    exit 1
}
