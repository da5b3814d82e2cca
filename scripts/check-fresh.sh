#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The fresh-machine check: tests/fresh/RELEASE.bats for each release, side
# by side, each with as many cases at once as there are cores. One bats a
# release, because one bats shares its slots among its files: one release's
# short cases could take them all while the other's make test, the longest
# case, waits to start. The releases' cases share a folder for the run
# (HELLO_FRESH_RUN: the release build's caches), removed however it ends.
# Each line starts with its release. Fails if any case failed.
set -u
cd "$(dirname "$0")/.." || exit
HELLO_FRESH_RUN=''
# Not cut short by a second signal.
trap 'trap "" HUP INT TERM; [ -z "$HELLO_FRESH_RUN" ] || rm -rf "$HELLO_FRESH_RUN"' EXIT
trap 'echo "check-fresh: stopped" >&2; exit 1' HUP INT TERM
HELLO_FRESH_RUN=$(mktemp -d) || exit
export HELLO_FRESH_RUN
# Stopped, GNU parallel hands each bats the interrupt it takes, and time for
# its cases to take their roots down, before anything harder.
parallel --will-cite --jobs 0 --line-buffer --tagstring '{/.}:' --termseq INT,90000,TERM,5000,KILL,25 \
    bats --jobs "$(nproc)" ::: tests/fresh/*.bats
status=$?
case $status in
0) ;;
[1-9] | [1-9][0-9] | 100) echo "check-fresh: failed on $status of the releases" >&2 ;;
*) echo "check-fresh: GNU parallel failed (status $status)" >&2 ;;
esac
[ "$status" -eq 0 ]
