#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Linux: system calls that fail or are interrupted, made to by strace, and
# what each program then does: its exit status, what it says, what it leaves
# for the next reader and, in a terminal, the terminal's settings.

load helper
load term

# shellcheck disable=SC2034 # read by setup (helper.bash)
PAUSE_DIR=${HELLO_PAUSE%/*}

# LeakSanitizer cannot run under strace; the other suites look for leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# Where strace's `when=` must point for the command $3...: the position,
# among the command's calls of $1, of the first whose arguments begin with
# $2 ("-" for any), read from a trace of the same command.
position_of() {
    local call=$1 args=$2
    shift 2
    strace -qq -o calls -e trace="$call" "$@" >/dev/null 2>&1 || true
    [ "$args" = - ] && args=
    awk -v call="$call(" -v first="$call($args" '
        index($0, call) == 1 { n++ }
        index($0, first) == 1 { print n; found = 1; exit }
        END { exit !found }' calls ||
        fail "$*: no call $call($args... in its trace:" "$(cat calls)"
}

# strace's `when=` for the call at position $1: once, from there on, or the
# next hundred calls.
when() {
    case $2 in
    once) echo "$1" ;;
    always) echo "$1+" ;;
    100) echo "$1..$(($1 + 99))" ;;
    esac
}

# The command $2..., with the fault $1 injected, leaving strace's own trace
# aside: its exit status, standard error and output are the command's.
injected() {
    local fault=$1
    shift
    strace -qq -o /dev/null -e trace="${fault%%:*}" -e inject="$fault" "$@"
}

prompt_as() {
    case $1 in
    none) : ;;
    prompt) printf %s "$PAUSE_PROMPT" ;;
    line) printf '%s\n' "$PAUSE_PROMPT" ;;
    esac
}

@test "PAUSE off a terminal: failing and interrupted calls" {
    # call arguments error  times  status next output message
    while read -r call args error times status next output message; do
        case=$call:$error:$times
        printf ab >ab
        n=$(position_of "$call" "$args" "$HELLO_PAUSE" <ab)
        printf ab >ab
        status_now=0
        { injected "$call:error=$error:when=$(when "$n" "$times")" \
            "$HELLO_PAUSE" >out 2>err || status_now=$?; cat >rest; } <ab
        [ "$status_now" = "$status" ] || fail "$case: exit status $status_now, not $status"
        [ "$(cat rest)" = "$next" ] || fail "$case: the next reader got [$(cat rest)], not [$next]"
        prompt_as "$output" | cmp -s - out || fail "$case: output [$(cat out)], not $output"
        [ "$(cat err)" = "${message#-}" ] || fail "$case: standard error [$(cat err)]"
    done <<'CASES'
write 1, EIO    always 0 b  none   -
write 1, ENOSPC always 0 b  none   -
write 1, EAGAIN once   0 b  line   -
read  0, EINTR  100    0 b  line   -
read  0, EAGAIN once   0 b  line   -
read  0, EIO    always 1 ab prompt PAUSE: cannot read standard input: Input/output error
rt_sigaction SIGPIPE, EINVAL once 1 ab none PAUSE: cannot ignore SIGPIPE: Invalid argument
CASES
}

@test "hello: failing greeting and no shell to start still end with 0" {
    # call   arguments error  void next output
    while read -r call args error void next output; do
        case=$call:$error
        printf ab >ab
        n=$(position_of "$call" "$args" "${HELLO[@]}" <ab)
        rm -f void
        printf ab >ab
        status=0
        { injected "$call:error=$error:when=$n+" "${HELLO[@]}" >out 2>err ||
            status=$?; cat >rest; } <ab
        [ "$status" -eq 0 ] || fail "$case: exit status $status"
        [ "$(cat rest)" = "$next" ] || fail "$case: the next reader got [$(cat rest)]"
        [ "$(cat out)" = "${output#-}" ] || fail "$case: output [$(cat out)]"
        [ ! -s err ] || fail "$case: standard error [$(cat err)]"
        if [ "$void" = none ]; then
            [ ! -e void ] || fail "$case: yet the pause ran: void [$(cat void)]"
        else
            prompt_as "$void" | cmp -s - void || fail "$case: void [$(cat void)]"
        fi
    done <<'CASES'
write  1, EIO    line b  -
write  1, ENOSPC line b  -
write  1, EAGAIN line b  -
clone3 -  EAGAIN none ab hello
CASES
}

@test "hello: an interrupted wait is waited again" {
    HELLO_STDIN=keys start_on_empty_pipe injected wait4:error=EINTR:when=1..100 "${HELLO[@]}" >out
    expect_waits_then_ends_by_key
    prompt_as line | cmp -s - void || fail "the pause did not end by the key: void [$(cat void)]"
}

# PAUSE in a terminal of its own, under strace with the fault $1 (in the
# calls $2, ioctl unless said); it reads what its output and status say,
# then the line after it, as the next reader. A line on the screen tells
# the settings apart.
run_in_term() {
    printf -v pause '%q' "$HELLO_PAUSE"
    # shellcheck disable=SC2016 # for the shell in the terminal
    term_start 80 5 "stty -g >before
        strace -qq -o /dev/null -e trace=${2:-ioctl} -e inject=$1 $pause >out 2>err
        echo \$? >status.new; mv status.new status; stty -g >after; stty -a >after.modes
        read -r rest; printf %s \"\$rest\" >rest.new; mv rest.new rest"
}

@test "PAUSE in a terminal: each terminal call interrupted once, or failing for good" {
    # The calls as the C library makes them; the read of the key splits
    # those that set keypress mode from those that put the terminal back.
    term_start 80 5 "strace -qq -o calls -e trace=ioctl,read $(printf %q "$HELLO_PAUSE") >out; : >ended"
    wait_for term_takes_keys || fail "the traced PAUSE does not take a key"
    term send-keys x
    wait_for test -e ended || fail "the traced PAUSE did not end"
    teardown
    # Per ioctl: its request and its phase, setting before the read or
    # putting back after it, to name the case.
    awk -F', ' '
        /^read\(0,/ { phase = "back" }
        /^ioctl\(/ { n = split($2, name, " "); print ++calls, name[n], phase ? phase : "set" }
    ' calls >table
    set_key='PAUSE: cannot set the terminal to take one key: Input/output error'
    put_back='PAUSE: cannot put the terminal back: Input/output error'
    : >said
    while read -r n request phase; do
        for fault in "EINTR:when=$n" "EIO:when=$n+"; do
            case="ioctl $n ($request, $phase), $fault"
            rm -f status rest before after
            run_in_term "ioctl:error=$fault"
            wait_for test -s before || fail "$case: the terminal did not start"
            wait_for test -s out && wait_for state_in_term_is PAUSE S ||
                fail "$case: PAUSE does not wait"
            # Without keypress mode, said by now, PAUSE waits for a line.
            if grep -qxF "$set_key" err; then
                term send-keys x Enter
            else
                term send-keys x
            fi
            wait_for test -e status || fail "$case: PAUSE did not end"
            term send-keys Enter
            wait_for test -e rest || fail "$case: the next reader did not read"
            [ ! -s rest ] || fail "$case: the next reader got [$(cat rest)]"
            cat err >>said
            if [ "${fault%%:*}" = EINTR ]; then
                # Interrupted, a call is made again and nothing shows.
                [ "$(cat status)" = 0 ] || fail "$case: exit status $(cat status)"
                [ ! -s err ] || fail "$case: standard error [$(cat err)]"
                cmp -s before after || fail "$case: the terminal is not as it was"
                teardown
                continue
            fi
            # Failing for good: which of its calls the C library gives up on
            # is its own affair, but whatever fails is said, one line each,
            # with status 1, and a terminal not put back is one of them.
            grep -vxF -e "$set_key" -e "$put_back" err &&
                fail "$case: standard error [$(cat err)]"
            if [ -s err ]; then
                [ "$(cat status)" = 1 ] || fail "$case: said [$(cat err)], yet exit status $(cat status)"
            else
                [ "$(cat status)" = 0 ] || fail "$case: exit status $(cat status), and nothing said"
            fi
            cmp -s before after || grep -qxF "$put_back" err ||
                fail "$case: the terminal is not as it was, and PAUSE did not say so"
            teardown
        done
    done <table
    # Failing calls showed both ways of failing, or the table tested nothing.
    grep -qxF "$set_key" said || fail "no case failed to set keypress mode"
    grep -qxF "$put_back" said || fail "no case failed to put the terminal back"
}

@test "PAUSE in a terminal: signals it cannot hold off or catch are said, and it does not wait" {
    # Without them the terminal would stay in keypress mode when a signal
    # ends or stops it: it is left as it is.
    term_start 80 5 "strace -qq -o calls -e trace=rt_sigaction,rt_sigprocmask $(printf %q "$HELLO_PAUSE") >out; : >ended"
    wait_for term_takes_keys || fail "the traced PAUSE does not take a key"
    term send-keys x
    wait_for test -e ended || fail "the traced PAUSE did not end"
    teardown
    # call first-arguments (without spaces) message
    while read -r call args message; do
        case="$call($args..."
        n=$(awk -v call="$call(" -v first="$call($args" '
            { line = $0; gsub(/ /, "", line) }
            index($0, call) == 1 { n++ }
            index(line, first) == 1 { print n; exit }' calls)
        [ -n "$n" ] || fail "$case: not in the trace:" "$(cat calls)"
        rm -f status before after
        run_in_term "$call:error=EINVAL:when=$n" "$call"
        wait_for test -e status || fail "$case: PAUSE did not end"
        [ "$(cat status)" = 1 ] || fail "$case: exit status $(cat status)"
        [ "$(cat err)" = "$message" ] || fail "$case: standard error [$(cat err)]"
        wait_for test -e after || fail "$case: the terminal's settings were not taken"
        cmp -s before after || fail "$case: the terminal is not as it was"
        teardown
    done <<'CASES'
rt_sigprocmask SIG_BLOCK,~[ PAUSE: cannot hold off its signals: Invalid argument
rt_sigaction   SIGHUP,{     PAUSE: cannot catch SIGHUP: Invalid argument
CASES
}
