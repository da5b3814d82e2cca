#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Linux: sh runs the command line and has no PAUSE, so a stand-in on PATH
# (tests/bin/PAUSE) takes its place and reports how it was started.

load helper

@test "the command runs once, after the greeting is out" {
    PAUSE_SEES=$PWD/out hello >out
    [ "$(grep -c '^PAUSE called' void)" -eq 1 ] ||
        fail "the command ran $(grep -c '^PAUSE called' void) times" "$(cat void)"
    grep -qxF 'program output so far: [hello]' void ||
        fail "the greeting was not out when the command ran" "$(cat void)"
}

@test "exit status is 0 whatever becomes of the command" {
    for end in PAUSE_EXIT=1 PAUSE_EXIT=255 PAUSE_SIGNAL=TERM PAUSE_SIGNAL=KILL; do
        rm -f void
        status=0
        env "$end" "${HELLO[@]}" </dev/null >out || status=$?
        [ "$status" -eq 0 ] || fail "$end: exit status $status"
        grep -q '^PAUSE called' void || fail "$end: the command did not run"
    done
}

@test "the command gets all of standard input" {
    printf 'first line\nsecond line\n\x01 last' >input
    HELLO_STDIN=$PWD/input hello >out
    cmp "$(HELLO_STDIN=$PWD/input expected_void)" void ||
        fail "the command did not get all of standard input" "$(cat void)"
}

@test "the command starts with the signal state the program started with" {
    as_given() { "$@"; }
    sigpipe_ignored() { (trap '' PIPE && "$@"); }
    sigpipe_blocked() {
        perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGPIPE));
                         exec { $ARGV[0] } @ARGV or die' "$@"
    }
    for start in as_given sigpipe_ignored sigpipe_blocked; do
        rm -rf void direct
        "$start" "${HELLO[@]}" </dev/null >out
        mkdir direct
        (cd direct && "$start" sh -c 'PAUSE >> void' </dev/null)
        cmp -s direct/void void ||
            fail "$start: the command started otherwise than directly" \
                "$(diff direct/void void)"
    done
}
