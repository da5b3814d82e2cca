#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Windows: the program started as a double-click in Explorer starts it, in a
# console window of its own, on a real X server. The test launcher
# (launch.cpp) starts it there and reads and works that console.

load helper

setup_file() {
    # A display of our own, whose number the server picks and tells.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$BATS_FILE_TMPDIR/display" >"$BATS_FILE_TMPDIR/xvfb.log" 2>&1 &
    echo $! >"$BATS_FILE_TMPDIR/xvfb.pid"
    wait_for test -s "$BATS_FILE_TMPDIR/display" ||
        fail "Xvfb did not start:" "$(cat "$BATS_FILE_TMPDIR/xvfb.log")"
    DISPLAY=:$(cat "$BATS_FILE_TMPDIR/display")
    export DISPLAY
    # Wine's session starts anew, knowing the display.
    stop_wine
}

teardown_file() {
    stop_wine
    kill "$(cat "$BATS_FILE_TMPDIR/xvfb.pid")"
}

stop_wine() {
    wineserver --kill 2>/dev/null || true
    wineserver --wait 2>/dev/null || true
}

# A red run shows what the screen looked like.
fail() {
    local shot=$HELLO_BUILD_DIR/console-failures/$BATS_TEST_NAME.png
    mkdir -p "${shot%/*}"
    import -display "$DISPLAY" -window root "$shot" 2>/dev/null || shot="none, import failed"
    printf '%s\n' "$@" "screenshot: $shot" >&2
    return 1
}

# Starts the program from a copy beside its `void`, in a console of its own,
# the launcher taking requests and answering through two pipes. With
# --read-only, in a folder that neither it nor the launcher can write to;
# the launcher then holds the console, so that it can be read afterwards.
start_in_console() {
    local wrap=() hold=()
    if [ "${1:-}" = --read-only ]; then
        wrap=(read_only_here) hold=(--hold)
    fi
    cp "${HELLO[-1]}" hello.exe
    mkfifo requests answers
    "${wrap[@]}" "${EMULATOR[@]}" "$HELLO_LAUNCH" "${hold[@]}" hello.exe \
        <requests >answers 2>launch.err &
    launcher=$!
    exec {requests}>requests {answers}<answers
    [ "$(answer)" = started ] || fail "the launcher did not start:" "$(cat launch.err)"
}

# Runs a command with the current folder read-only, for it and all it starts.
read_only_here() {
    # shellcheck disable=SC2016 # for the shell in the namespace
    unshare --mount sh -c 'mount --bind . . && mount -o remount,bind,ro . &&
        cd "$PWD" && exec "$@"' sh "$@"
}

answer() {
    local line
    while IFS= read -r -t 30 line <&"$answers"; do
        [ "$line" = end ] && return 0
        printf '%s\n' "$line"
    done
    return 1
}

ask() {
    echo "$1" >&"$requests"
    answer
}

# The launcher ends the program, if still running, as it ends itself.
teardown() {
    if [ -n "${launcher:-}" ]; then
        exec {requests}>&-
        wait "$launcher" || true
    fi
}

# What a console holding the greeting alone shows: the cursor after it,
# every other line blank.
greeting_alone() {
    local lines
    lines=$(ask screen | wc -l)
    echo "cursor 5 0"
    echo "|hello|"
    for ((i = 2; i < lines; i++)); do echo "||"; done
}

screen_shows_greeting_alone() {
    ask screen >shown
    greeting_alone | cmp -s - shown
}

expect_greeting_alone_while_waiting() {
    local alone=0
    wait_for screen_shows_greeting_alone || alone=$?
    status=$(ask 'wait 0')
    [ "$status" = running ] || fail "the program ended without a key: $status"
    [ "$alone" = 0 ] ||
        fail "the window does not show hello alone, the cursor after it:" "$(grep -v '^||$' shown)"
}

expect_ended_by_key() {
    status=$(ask 'wait 20')
    [ "$status" = "exit 0" ] || fail "the key did not end it with 0: $status"
    cmp -s "$(expected_void)" void || fail "void does not hold the prompt once: [$(cat void)]"
}

# The console window, as the X server has it: its title is the program's path.
window() {
    local windows
    windows=$(xdotool search --onlyvisible --name 'hello\.exe$')
    [ "$(wc -w <<<"$windows")" = 1 ] || fail "not one console window: [$windows]"
    echo "$windows"
}

# Keys typed on the window, through the X server, as on a keyboard.
type_on_window() {
    xdotool windowfocus --sync "$(window)" key "$1"
}

nothing_left_running() {
    ! pgrep -x 'hello\.exe|cmd\.exe' >/dev/null
}

@test "while it waits the window shows the greeting alone, and goes on showing it" {
    start_in_console
    expect_greeting_alone_while_waiting
    cp shown first
    sleep 3
    [ "$(ask 'wait 0')" = running ] || fail "the program stopped waiting on its own"
    ask screen | cmp -s first - || fail "the screen changed while it waited:" "$(ask screen | grep -v '^||$')"
}

@test "a key in the console's input ends it with 0, the prompt in void" {
    start_in_console
    expect_greeting_alone_while_waiting
    [ "$(ask key)" = pressed ] || fail "the key could not be written"
    expect_ended_by_key
}

@test "a key pressed on the window ends it the same way" {
    start_in_console
    expect_greeting_alone_while_waiting
    type_on_window x
    expect_ended_by_key
}

@test "closing the window ends it and leaves nothing running" {
    start_in_console
    expect_greeting_alone_while_waiting
    [ "$(ask close)" = closed ] || fail "the window could not be closed"
    status=$(ask 'wait 20')
    [ "$status" != running ] || fail "closing the window did not end the program"
    wait_for nothing_left_running || fail "left running:" "$(pgrep -ax 'hello\.exe|cmd\.exe')"
}

@test "Ctrl+C on the window: Wine's cmd takes it as the key, status 0" {
    start_in_console
    expect_greeting_alone_while_waiting
    type_on_window ctrl+c
    expect_ended_by_key
}

@test "in a folder it cannot write to, the window shows why and it ends at once with 0" {
    # Wine's server creates the files, so it must see the folder read-only
    # too: the session is started anew inside the read-only view.
    stop_wine
    start_in_console --read-only
    status=$(ask 'wait 20')
    ask screen >shown
    stop_wine
    [ "$status" = "exit 0" ] || fail "exit status: $status"
    [ "$(sed -n 2p shown)" = "|helloAccess denied.|" ] ||
        fail "the window does not show cmd's reason:" "$(grep -v '^||$' shown)"
    [ ! -e void ] || fail "yet void was written"
}
