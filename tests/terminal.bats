#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# In a real terminal: the greeting stays alone on its line while the command
# waits for a key, one key ends the program, and the terminal is left as it
# was found.

load helper
load term

# On Linux the pause is our own, as `make run-native` and an install find it.
# shellcheck disable=SC2034 # read by setup (helper.bash)
PAUSE_DIR=${HELLO_PAUSE%/*}

# Runs the program in a terminal, between the shell lines $1 and $2. It
# notes its status, and the settings of the terminal before and after.
run_in_term() {
    printf -v run '%q ' "${HELLO[@]}"
    term_start 40 5 "$1
        stty -g >before; $run; echo \$? >status.new; mv status.new status
        $2
        stty -g >after.new; mv after.new after; exec sleep 600"
}

# The flags of the terminal's open file, which every program in it shares.
# shellcheck disable=SC2016 # for the shell in the terminal
FLAGS='sed -n "s/^flags:[[:space:]]*//p" /proc/self/fdinfo/0'

expect_waiting() {
    wait_for test -s void || fail "the command never started"
    sleep 0.5
    [ ! -e status ] || fail "the program ended before a key was pressed"
}

expect_ended_with_terminal_as_before() {
    wait_for test -e after || fail "the program did not end"
    [ "$(cat status)" = 0 ] || fail "exit status $(cat status)"
    cmp before after || fail "the terminal is not left as it was found:" \
        "$(cat before)" "$(cat after)"
}

@test "the greeting stays alone on the screen until a key is pressed, with or without XDG_RUNTIME_DIR" {
    runtime=$BATS_TEST_TMPDIR/runtime
    mkdir -m 700 "$runtime"
    n=0
    for session in "unset XDG_RUNTIME_DIR" "export XDG_RUNTIME_DIR='$runtime'"; do
        n=$((n + 1))
        mkdir "$BATS_TEST_TMPDIR/$n"
        cd "$BATS_TEST_TMPDIR/$n"
        # Wine's drivers start, and speak, with the first program of a session.
        stop_wine
        run_in_term "unset DISPLAY WAYLAND_DISPLAY; $session" :
        expect_waiting
        screen=$(term capture-pane -p)
        [ "$screen" = hello ] ||
            fail "$session: the screen does not show hello alone:" "$screen"
        cursor=$(term display-message -p '#{cursor_x},#{cursor_y}')
        [ "$cursor" = 5,0 ] || fail "$session: the cursor is at $cursor, not after hello"
        term send-keys x
        expect_ended_with_terminal_as_before
        if [ "$HELLO_SYSTEM" = Linux ]; then
            printf '%s\n' "$PAUSE_PROMPT" | cmp - void ||
                fail "$session: void does not hold the prompt and a line end: [$(cat void)]"
        fi
        term_stop
    done
}

@test "a terminal left non-blocking still waits for its key and keeps its flags" {
    # shellcheck disable=SC2153 # from helper.bash
    printf -v nonblocking '%q ' "${NONBLOCKING[@]}"
    run_in_term "$nonblocking true; $FLAGS >flags.before" "$FLAGS >flags.after"
    wait_for test -s flags.before || fail "the terminal did not start"
    (($(cat flags.before) & 04000)) || fail "the terminal was not made non-blocking"
    expect_waiting
    term send-keys x
    expect_ended_with_terminal_as_before
    cmp flags.before flags.after || fail "the terminal's flags were changed:" \
        "$(cat flags.before)" "$(cat flags.after)"
}

@test "a long paste at the pause ends it and reaches no one after it" {
    # shellcheck disable=SC2016 # for the shell in the terminal
    run_in_term : 'read -r rest; printf %s "$rest" >rest.new; mv rest.new rest'
    expect_waiting
    text=$(printf 'echo pasted >pasted; %.0s' $(seq 100))
    term set-buffer -- "$text"
    term paste-buffer
    wait_for test -e status || fail "the paste did not end the pause"
    term send-keys Enter
    wait_for test -e rest || fail "the shell did not read on"
    [ ! -s rest ] || fail "the next reader got $(wc -c <rest) bytes of the paste"
    expect_ended_with_terminal_as_before
}
