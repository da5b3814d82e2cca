#!/usr/bin/env bats
# In a real terminal: the greeting stays alone on its line while the command
# waits for a key, one key ends the program, and the terminal is left as it
# was found.

load helper
load term

# On Linux the pause is our own, as `make run-native` and an install find it.
# shellcheck disable=SC2034 # read by setup (helper.bash)
PAUSE_DIR=${HELLO_PAUSE%/*}

@test "the greeting stays alone on its line until a key is pressed" {
    printf -v run '%q ' "${HELLO[@]}"
    term -f /dev/null new-session -d -x 40 -y 5 -c "$PWD" \
        "stty -g >before; $run; echo \$? >status; stty -g >after; sleep 600"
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
    wait_for test -s after || fail "the terminal's settings were not read after"
    cmp before after || fail "the terminal is not left as it was found:" \
        "$(cat before)" "$(cat after)"
    if [ "$HELLO_SYSTEM" = Linux ]; then
        printf '%s\n' "$PAUSE_PROMPT" | cmp - void ||
            fail "void does not hold the prompt and a line end: [$(cat void)]"
    fi
}
