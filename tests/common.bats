#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# What the program does the same way on every platform.

load helper

@test "standard output holds exactly the greeting, and the pause ran once" {
    hello >out 2>err
    printf hello >greeting
    cmp greeting out || fail "standard output is not exactly 'hello'"
    cmp "$(expected_void)" void ||
        fail "void differs from what the command line alone leaves"
    cmp direct/err err || fail "standard error has more than the command's"
}

@test "nothing but the greeting, whatever display or runtime directory the session names" {
    runtime=$BATS_TEST_TMPDIR/runtime
    mkdir -m 700 "$runtime"
    # An X display with no server: the first number with no socket.
    x=900
    while [ -e "/tmp/.X11-unix/X$x" ]; do x=$((x + 1)); done
    # the session | what env changes
    while IFS='|' read -r session changes; do
        # Wine's drivers start, and speak, with the first program of a session.
        stop_wine
        # shellcheck disable=SC2086 # one word per change
        env $changes "${HELLO[@]}" </dev/null >out 2>err
        [ "$(cat out)" = hello ] || fail "$session: standard output [$(cat out)]"
        [ ! -s err ] || fail "$session: standard error:" "$(cat err)"
    done <<CASES
no display, no XDG_RUNTIME_DIR|-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR
no display, an XDG_RUNTIME_DIR|-u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=$runtime
a Wayland display, no XDG_RUNTIME_DIR|-u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0
an X display with no server|-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:$x
CASES
}

@test "Wine: a prefix that cannot be made fails, with Wine's reason and then ours" {
    [ "$HELLO_SYSTEM" = Windows ] || skip "for Wine"
    prefix=$BATS_TEST_TMPDIR/prefix
    status=0
    HELLO_WINEPREFIX=$prefix WINEDLLOVERRIDES=kernel32=d "${EMULATOR[@]}" cmd /c exit \
        </dev/null >out 2>err || status=$?
    end_wine_of "$prefix"
    [ "$status" = 1 ] || fail "exit status $status"
    [ ! -s out ] || fail "standard output [$(cat out)]"
    grep -q 'kernel32' err || fail "Wine's reason is not shown:" "$(cat err)"
    [ "$(tail -n 1 err)" = "wine: could not make the Wine prefix $prefix" ] ||
        fail "it does not say what failed:" "$(cat err)"
}

@test "exit status is 0 however the output or the interpreter fails" {
    stdout_file() { hello >out; }
    stdout_closed() { hello >&-; }
    stdout_full() { hello >/dev/full; }
    stdout_reader_gone() { open_pipe_without_reader && hello >&8; }
    expected=$(expected_void)
    for case in stdout_file stdout_closed stdout_full stdout_reader_gone; do
        rm -f void
        status=0
        "$case" 2>/dev/null || status=$?
        [ "$status" -eq 0 ] || fail "$case: exit status $status"
        cmp -s "$expected" void || fail "$case: the pause did not run once"
    done

    rm -f void
    status=0
    without_interpreter "${HELLO[@]}" </dev/null >out 2>err || status=$?
    [ "$status" -eq 0 ] || fail "no interpreter: exit status $status"
    [ "$(cat out)" = hello ] || fail "no interpreter: output [$(cat out)]"
    [ ! -s err ] || fail "no interpreter: a message on standard error: $(cat err)"
    [ ! -e void ] || fail "no interpreter: yet void was created"
}

@test "arguments change nothing and reach no shell" {
    hello >plain_out 2>plain_err
    mv void plain_void
    # shellcheck disable=SC2016 # kept literal: these must reach no shell
    args=(x --help /? ''
        '; touch pwned' '& echo pwned > pwned' '| touch pwned' '> pwned'
        '$(touch pwned)' '`touch pwned`' "'" '"' '" & echo pwned > pwned & "'
        '%COMSPEC% /c echo pwned > pwned' '^& echo pwned > pwned')
    for arg in "${args[@]}" ALL; do
        if [ "$arg" = ALL ]; then set -- "${args[@]}"; else set -- "$arg"; fi
        status=0
        hello "$@" >out 2>err || status=$?
        [ "$status" -eq 0 ] || fail "[$*]: exit status $status"
        cmp -s plain_out out || fail "[$*]: standard output differs"
        cmp -s plain_err err || fail "[$*]: standard error differs"
        cmp -s plain_void void || fail "[$*]: the command saw something else"
        [ ! -e pwned ] || fail "[$*]: an argument reached a shell"
        rm void
    done
}

@test "the program waits for its command, which gets the key" {
    printf k >key
    key=$PWD/key
    expected=$(HELLO_STDIN=$key expected_void)
    HELLO_STDIN=keys start_on_empty_pipe hello >out
    expect_waits_then_ends_by_key
    cmp "$expected" void || fail "void does not hold what the command wrote"
}

@test "a second run appends to void and keeps what it held" {
    expected=$(expected_void)
    printf 'kept\n' >void
    hello >out
    { printf 'kept\n'; cat "$expected"; } >want
    cmp want void || fail "void lost its earlier text or got the wrong output"
}
