#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# scripts/setup.sh where it cannot install: without dpkg and apt-get it looks
# for the commands, names in one line the packages that are missing, and
# fails only then.

load helper
load term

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

@test "with dpkg it asks apt for exactly what dpkg has not installed, a name alone of any architecture" {
    # A dpkg that has the packages listed (STATUS=NAME:ARCH), answering as
    # the set-up asks it; an apt-get that notes what it is asked.
    mkdir bin
    # shellcheck disable=SC2016 # for the stand-ins
    printf '#!/bin/sh\nfor entry in $LISTED; do echo "${entry%%%%=*} ${entry#*=}"; done\n' >bin/dpkg-query
    printf '#!/bin/sh\necho i386\n' >bin/dpkg
    printf '#!/bin/sh\necho "$*" >>"%s/asked"\n' "$PWD" >bin/apt-get
    printf '#!/bin/sh\nexec "$@"\n' >bin/sudo
    chmod +x bin/*
    # what dpkg has | what apt-get must be asked to install, nothing: not run
    while IFS='|' read -r listed want; do
        rm -f asked
        LISTED=$listed PATH=$PWD/bin:$PATH "$HELLO_SOURCE_DIR/scripts/setup.sh" run </dev/null \
            >out 2>&1 || fail "[$listed]: it failed:" "$(cat out)"
        if [ -z "$want" ]; then
            [ ! -e asked ] || fail "[$listed]: apt-get was run: $(cat asked)"
        else
            grep -qx "install -y -q -o Dpkg::Progress-Fancy=0 --no-install-recommends $want" asked ||
                fail "[$listed]: apt-get was not asked for [$want] alone:" "$(cat asked)"
        fi
    done <<'CASES'
installed=make:amd64 installed=cmake:amd64 installed=ninja-build:amd64 installed=g++-mingw-w64-i686:amd64 installed=wine:amd64 installed=wine32:i386|
installed=make:i386 installed=cmake:amd64 installed=ninja-build:amd64 installed=g++-mingw-w64-i686:amd64 installed=wine:all installed=wine32:i386|
installed=make:amd64 installed=cmake:amd64 installed=ninja-build:amd64 installed=g++-mingw-w64-i686:amd64 installed=wine:amd64 installed=wine32:amd64|wine32:i386
config-files=make:amd64 installed=cmake:amd64 installed=ninja-build:amd64 installed=g++-mingw-w64-i686:amd64 installed=wine:amd64 installed=wine32:i386|make
installed=cmake:amd64 installed=wine:amd64 installed=wine32:i386|g++-mingw-w64-i686 make ninja-build
CASES
}

@test "a goal it does not know is an error" {
    status=0
    "$HELLO_SOURCE_DIR/scripts/setup.sh" nonsense 2>err || status=$?
    [ "$status" -ne 0 ] || fail "exit status 0"
    [ "$(cat err)" = "setup: no goal nonsense" ] || fail "said [$(cat err)]"
}

@test "on a terminal it cannot open again (another user's, after su) it still shows apt's output" {
    mkdir bin
    printf '#!/bin/sh\necho not-installed\n' >bin/dpkg-query
    printf '#!/bin/sh\necho "apt-get was asked: $*"\n' >bin/apt-get
    printf '#!/bin/sh\nexec "$@"\n' >bin/sudo
    chmod +x bin/*
    # The terminal's device is left to no one; root must lose its power to
    # open it anyway.
    drop=
    [ "$(id -u)" != 0 ] || drop='setpriv --bounding-set -dac_override,-dac_read_search'
    term_start 200 10 "chmod 000 \"\$(tty)\"
        PATH='$PWD/bin':\$PATH $drop '$HELLO_SOURCE_DIR/scripts/setup.sh' run-native
        echo \$? >status.new; mv status.new status; exec sleep 600"
    wait_for test -s status || fail "the set-up did not end"
    term capture-pane -p >screen
    [ "$(cat status)" = 0 ] || fail "exit status $(cat status):" "$(cat screen)"
    grep -q '^apt-get was asked: install ' screen || fail "apt's output is not shown:" "$(cat screen)"
}
