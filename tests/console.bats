#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Windows: the program started as a double-click in Explorer starts it, in a
# console window of its own, on a real X server. The test launcher
# (launch.cpp) starts it there and reads and works that console.

load helper
load signing

setup_file() {
    exe=${HELLO[-1]}
    if [ -n "${HELLO_CONSOLE_SIGNED:-}" ]; then
        # Signed with throwaway keys, as make dist signs a release.
        keys_in "$BATS_FILE_TMPDIR/keys" >"$BATS_FILE_TMPDIR/keys.log" 2>&1 ||
            fail "could not make the throwaway keys:" "$(cat "$BATS_FILE_TMPDIR/keys.log")"
        exe=$BATS_FILE_TMPDIR/hello.exe
        cp "${HELLO[-1]}" "$exe"
        (
            # Whatever a user has set is not ours to use.
            unset "${!HELLO_SIGN_@}"
            keys=$BATS_FILE_TMPDIR/keys
            export HELLO_SIGN_CERT=$keys/codesign.pem HELLO_SIGN_KEY=$keys/codesign.key \
                HELLO_SIGN_PASS_FILE=$keys/passphrase HELLO_SIGN_GPG_KEY=$keys/gpg-secret.asc \
                HELLO_SIGN_GPG_PASS_FILE=$keys/passphrase
            /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" sign exe "$exe" hello
        ) >"$BATS_FILE_TMPDIR/sign.log" 2>&1 ||
            fail "could not sign hello.exe:" "$(cat "$BATS_FILE_TMPDIR/sign.log")"
        ! cmp -s "$exe" "${HELLO[-1]}" || fail "signing left hello.exe as it was"
    fi
    export exe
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
    end_own_wine
    kill "$(cat "$BATS_FILE_TMPDIR/xvfb.pid")"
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
    cp "$exe" hello.exe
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

# Starts a second copy from the same hello.exe, beside the same void, in a
# console of its own that the launcher holds, and has the launcher say when
# it ended and what its window then showed: answers after "started".
start_second_copy() {
    printf '%s\n' 'wait 20' screen |
        "${EMULATOR[@]}" "$HELLO_LAUNCH" --hold hello.exe >second 2>second.err
}

# Answer $1 of the second copy's launcher (0 is "started").
second_answer() {
    awk -v n="$1" '$0 == "end" { i++; next } i == n' second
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
    end_own_wine
}

# What `ask screen` gives for a console whose cursor is at $1 and whose
# first lines hold the rest of the arguments, every other line blank.
screen_holding() {
    local cursor=$1 lines
    shift
    lines=$(ask screen | wc -l)
    echo "cursor $cursor"
    printf '|%s|\n' "$@"
    for ((i = $# + 1; i < lines; i++)); do echo "||"; done
}

# The greeting alone, the cursor after it.
screen_shows_greeting_alone() {
    ask screen >shown
    screen_holding "5 0" hello | cmp -s - shown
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

# The program and its cmd, still running in this build's Wine prefix:
# another prefix's, a user's or another run's, are not ours.
ours_running() {
    local pid
    for pid in $(pgrep -x 'hello\.exe|cmd\.exe'); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$pid"
        fi
    done
}

nothing_left_running() {
    [ -z "$(ours_running)" ]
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
    [ "$status" = "exit 0" ] || fail "closing the window did not end it with 0: $status"
    wait_for nothing_left_running || fail "left running:" "$(ps -o pid,args -p "$(ours_running | paste -sd,)")"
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
    screen_holding "0 2" "helloAccess denied." >want
    stop_wine
    [ "$status" = "exit 0" ] || fail "it did not end by itself with 0: $status"
    cmp -s want shown ||
        fail "the window does not show hello and cmd's reason alone:" "$(grep -v '^||$' shown)"
}

@test "a second copy in the same folder shows why and ends at once with 0; the first still waits" {
    start_in_console
    expect_greeting_alone_while_waiting
    # The first's cmd holds void once its prompt is there.
    wait_for test -s void || fail "the first never wrote its prompt"
    start_second_copy || fail "the second launcher failed:" "$(cat second.err)"
    [ "$(second_answer 0)" = started ] || fail "the second did not start:" "$(cat second second.err)"
    status=$(second_answer 1)
    second_answer 2 >shown
    screen_holding "0 2" "helloSharing violation." >want
    [ "$status" = "exit 0" ] || fail "the second did not end by itself with 0: $status"
    cmp -s want shown ||
        fail "the second's window does not show hello and cmd's reason alone:" "$(grep -v '^||$' shown)"
    expect_greeting_alone_while_waiting
    [ "$(ask key)" = pressed ] || fail "the key could not be written"
    expect_ended_by_key
}
