#!/usr/bin/env bats
# In a real terminal: the greeting stays alone on its line while the command
# waits for a key, and one key ends the program.

load helper

TMUX_SOCKET=hello-test-$$

# Stops the test's tmux server and removes its socket, which tmux leaves.
teardown() {
    socket=$(term display-message -p '#{socket_path}' 2>/dev/null) || return 0
    term kill-server
    rm -f "$socket"
}

term() {
    tmux -L "$TMUX_SOCKET" "$@"
}

@test "the greeting stays alone on its line until a key is pressed" {
    printf -v run '%q ' "${HELLO[@]}"
    term -f /dev/null new-session -d -x 40 -y 5 -c "$PWD" \
        "$run; echo \$? >status; sleep 600"
    wait_for test -s void || fail "the command never started"
    sleep 0.5
    screen=$(term capture-pane -p)
    [ "${screen%%$'\n'*}" = hello ] ||
        fail "the screen does not show hello alone on its line:" "$screen"
    cursor=$(term display-message -p '#{cursor_x},#{cursor_y}')
    [ "$cursor" = 5,0 ] || fail "the cursor is at $cursor, not after hello"
    [ ! -e status ] || fail "the program ended before a key was pressed"
    term send-keys x
    wait_for test -s status || fail "the key did not end the program"
    [ "$(cat status)" = 0 ] || fail "exit status $(cat status)"
}
