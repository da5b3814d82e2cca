#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# scripts/setup.sh where it cannot install: without dpkg and apt-get it looks
# for the commands, names in one line the packages that are missing, and
# fails only then.

load helper

# A PATH with the basic tools and the commands named, nothing else.
only_path() {
    mkdir -p bin
    for tool in sh id sort tr cat mktemp rm dirname "$@"; do
        ln -sf "$(command -v "$tool")" bin/
    done
    echo "$PWD/bin"
}

@test "without dpkg it names what is missing, in one line, and fails only then" {
    # commands on PATH | HELLO_SETUP | status | what it says
    while IFS='|' read -r commands skip status message; do
        rm -rf bin
        # shellcheck disable=SC2086 # one word per command
        path=$(only_path $commands)
        got=0
        HELLO_SETUP=$skip PATH=$path "$HELLO_SOURCE_DIR/scripts/setup.sh" run-native \
            >out 2>err || got=$?
        case="[$commands] HELLO_SETUP=$skip"
        [ "$got" = "$status" ] || fail "$case: exit status $got, not [$status]"
        [ ! -s out ] || fail "$case: standard output [$(cat out)]"
        [ "$(cat err)" = "$message" ] || fail "$case: said [$(cat err)]"
    done <<'CASES'
||1|setup: install these Debian packages, or their like: cmake g++ make ninja-build (HELLO_SETUP=skip if they are there already)
cmake make ninja||1|setup: install these Debian packages, or their like: g++ (HELLO_SETUP=skip if they are there already)
cmake make ninja g++||0|
|skip|0|
CASES
}

@test "a goal it does not know is an error" {
    status=0
    "$HELLO_SOURCE_DIR/scripts/setup.sh" nonsense 2>err || status=$?
    [ "$status" -ne 0 ] || fail "exit status 0"
    [ "$(cat err)" = "setup: no goal nonsense" ] || fail "said [$(cat err)]"
}
