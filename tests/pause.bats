#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Linux: our own PAUSE, which sh finds on PATH beside the program. Like cmd's,
# it prompts and waits: for one key on a terminal, for one byte from anything
# else.

load helper
load term

# shellcheck disable=SC2034 # read by setup (helper.bash)
PAUSE_DIR=${HELLO_PAUSE%/*}

pause() {
    "$HELLO_PAUSE" "$@"
}

# How long, in microseconds, a traced call is held while a test acts on the
# held PAUSE: time to see it held and act on a heavily loaded machine, as
# when the fresh-machine check runs every suite of two releases at once.
HOLD=10000000

@test "from a file it takes one byte and leaves the rest, however its output fails" {
    printf ab >ab
    to_file() { pause ignored --help >out; }
    stdout_closed() { pause >&-; }
    stdout_full() { pause >/dev/full; }
    stdout_reader_gone() { open_pipe_without_reader && pause >&8; }
    for case in to_file stdout_closed stdout_full stdout_reader_gone; do
        status=0
        { "$case" 2>err || status=$?; cat >rest; } <ab
        [ "$status" -eq 0 ] || fail "$case: exit status $status"
        [ "$(cat rest)" = b ] || fail "$case: the next reader got [$(cat rest)]"
        [ ! -s err ] || fail "$case: a message on standard error: $(cat err)"
    done
    printf '%s\n' "$PAUSE_PROMPT" | cmp - out ||
        fail "the prompt and its line end are not exact: [$(cat out)]"
}

@test "at the end of its input it returns at once" {
    : >empty
    from_null() { timeout 5 "$HELLO_PAUSE" </dev/null; }
    from_empty_file() { timeout 5 "$HELLO_PAUSE" <empty; }
    from_empty_pipe() { : | timeout 5 "$HELLO_PAUSE"; }
    for case in from_null from_empty_file from_empty_pipe; do
        status=0
        "$case" >out || status=$?
        [ "$status" -eq 0 ] || fail "$case: exit status $status"
        printf '%s\n' "$PAUSE_PROMPT" | cmp -s - out ||
            fail "$case: output [$(cat out)]"
    done
}

@test "from a pipe it waits until a byte arrives, also a non-blocking one" {
    for case in blocking nonblocking; do
        if [ "$case" = blocking ]; then
            start_on_empty_pipe pause >out 2>err
        else
            start_on_empty_pipe "${NONBLOCKING[@]}" "$HELLO_PAUSE" >out 2>err
        fi
        sleep 1
        still_running || fail "$case: PAUSE ended before anything arrived: $(cat err)"
        status=0
        send_key_and_wait || status=$?
        [ "$status" -eq 0 ] || fail "$case: exit status $status: $(cat err)"
        rm keys
    done
}

@test "a read that fails is reported on one line, with status 1" {
    for case in 'closed:Bad file descriptor' 'directory:Is a directory'; do
        reason=${case#*:}
        status=0
        if [ "${case%%:*}" = closed ]; then
            pause <&- >out 2>err || status=$?
        else
            pause </ >out 2>err || status=$?
        fi
        [ "$status" -eq 1 ] || fail "$case: exit status $status"
        printf 'PAUSE: cannot read standard input: %s\n' "$reason" | cmp -s - err ||
            fail "$case: standard error: [$(cat err)]"
    done
}

@test "without PAUSE on PATH the shell says so and the program ends at once" {
    PATH=/usr/bin:/bin
    status=0
    timeout 5 "${HELLO[@]}" </dev/null >out 2>err || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
    cmp "$(expected_void)" void || fail "void is not what sh alone leaves"
    cmp direct/err err || fail "standard error is not sh's alone: $(cat err)"
    grep -q 'PAUSE: not found' err || fail "sh did not say so: $(cat err)"
}

# An interactive shell in the terminal, with job control: sh, without line
# editing, so that it leaves the terminal's settings to the program; or
# bash, whose line editor keeps the terminal in a mode of its own while it
# reads a line.
# With subreaper as $2, the shell takes in the processes whose parent ends
# below it, as systemd --user does (PR_SET_CHILD_SUBREAPER, x86-64's prctl).
start_shell() {
    local wrap=''
    [ "${2:-}" != subreaper ] ||
        wrap="perl -e 'syscall(157, 36, 1, 0, 0, 0) == 0 or die \"prctl: \$!\\n\"; exec @ARGV'"
    case ${1:-sh} in
    sh) term_start 60 10 "PS1='$ ' ENV= exec $wrap /bin/sh -i" ;;
    dash) term_start 60 10 "PS1='$ ' ENV= exec $wrap dash -i" ;;
    bash) term_start 60 10 "PS1='$ ' exec $wrap bash --norc --noprofile -i" ;;
    zsh) term_start 60 10 "PS1='$ ' exec zsh -f -i" ;;
    fish) term_start 60 10 "exec fish --no-config -C 'function fish_prompt; echo -n \"\\\$ \"; end'" ;;
    esac
    # At its prompt, where bash's line editor has set its own mode.
    wait_for prompt_shown || fail "$1: the shell shows no prompt"
    term_settings >before
}

# The shell's prompt is the last line on the screen.
prompt_shown() {
    local screen
    # Without the blank lines below it, which $(...) drops.
    screen=$(term capture-pane -p) && [ "${screen##*$'\n'}" = '$' ]
}

type_line() {
    term send-keys -l "$1"
    term send-keys Enter
}

# Has the shell run the command line $1, which starts the program, and
# waits until its pause waits for a key.
start_hello_in_shell() {
    start_shell
    type_line "$1"
    wait_for test -s void || fail "the pause never started"
    waits_for_key || fail "the pause does not wait for a key"
}

waits_for_key() {
    wait_for term_takes_keys && wait_for state_in_term_is PAUSE S
}

term_settings_are_before() {
    term_settings | cmp -s before -
}

void_has_lines() {
    [ "$(wc -l <void)" -eq "$1" ]
}

# Stopped, PAUSE must already have put the terminal back: the shell has it.
expect_stopped_with_terminal_restored() {
    wait_for state_in_term_is PAUSE T || fail "$1: PAUSE did not stop"
    term_settings_are_before ||
        fail "$1: stopped, the terminal is not as it was:" "$(cat before)" "$(term_settings)"
}

expect_ended_with_terminal_restored() {
    wait_for test -s status || fail "the program did not end"
    [ "$(cat status)" = 0 ] || fail "exit status $(cat status)"
    term_settings_are_before ||
        fail "the terminal is not as it was:" "$(cat before)" "$(term_settings)"
}

# The last step of a job-control test: one key ends the pause for good.
press_key_and_expect_end() {
    term send-keys x
    # Typed only once the key is taken, or it would be discarded with the rest.
    wait_for void_has_lines 1 || fail "the key did not end the pause"
    type_line 'echo $? >status'
    expect_ended_with_terminal_restored
    printf '%s\n' "$PAUSE_PROMPT" | cmp -s - void || fail "void: [$(cat void)]"
}

@test "a key, also one that sends several bytes, Ctrl+S and Ctrl+Q too, is consumed whole, and a line typed a moment after it is kept" {
    # A moment as a quick typist leaves between keys: the pause has ended by
    # then, and the line is the shell's. Taken for the start of a paste, the
    # key would hold the pause open long enough to swallow it. Ctrl+S and
    # Ctrl+Q, left to flow control, would stop and start the output instead.
    for shell in dash bash; do
        start_shell "$shell"
        for key in x Up F5 é M-x C-s C-q; do
            case="$shell, $key"
            rm -f paused rest
            # shellcheck disable=SC2016 # for the shell in the terminal
            type_line 'PAUSE >/dev/null && : >paused; read -r rest; echo "$rest" >rest.new; mv rest.new rest'
            waits_for_key || fail "$case: the terminal was not set to take a key"
            term send-keys "$key"
            sleep 0.1
            type_line kept
            wait_for test -e paused || fail "$case: PAUSE did not end"
            # A line swallowed leaves the shell waiting for one.
            WAIT_SECONDS=3 wait_for test -e rest || term send-keys Enter
            wait_for test -e rest || fail "$case: the shell did not read on"
            [ "$(cat rest)" = kept ] ||
                fail "$case: the line typed 100 ms after it reached the shell as [$(cat -v rest)]"
        done
        wait_for prompt_shown || fail "$shell: the shell shows no prompt"
        term_settings_are_before || fail "$shell: the terminal is not as it was"
        teardown
    done
}

# A paste of $1 bytes of shell lines, in the file $2: each leaves a line in
# ./leaked if a shell runs it.
write_paste() {
    awk -v n=$(($1 / 26)) 'BEGIN { for (i = 0; i < n; i++) printf "echo leaked%05d >>leaked\n", i }' >"$2"
}

# Pastes the file $1 into the terminal, whole, or in pieces ($2: bytes
# each) $3 seconds apart (5 ms unless said), each written before the next is
# sent.
paste_file() {
    if [ -z "${2:-}" ]; then
        term load-buffer -b paste "$1"
        term paste-buffer -d -b paste
        return
    fi
    local piece
    rm -rf pieces && mkdir pieces
    split -b "$2" -a 4 "$1" pieces/
    for piece in pieces/*; do
        term load-buffer -b "${piece#pieces/}" "$piece"
    done
    # One command list, which tmux's server runs in turn, its own timer
    # between the pieces: no client started for each, which a loaded
    # machine could delay past the gap that ends a paste.
    local list=()
    for piece in pieces/*; do
        list+=(paste-buffer -d -b "${piece#pieces/}" ';' run-shell -d "${3:-0.005}" ';')
    done
    term "${list[@]}"
}

# Has the shell in the terminal start PAUSE, pastes the file $2 as
# paste_file's $3 and $4 say, and expects none of it to run in the shell
# afterwards; $1 names the case.
expect_paste_swallowed() {
    local case=$1
    shift
    rm -f ended leaked marked
    type_line 'PAUSE >/dev/null; echo >ended'
    waits_for_key || fail "$case: the pause does not wait for a key"
    paste_file "$@"
    wait_for test -e ended || fail "$case: the paste did not end the pause"
    # Whatever the shell got of the paste, it runs before this.
    type_line 'echo >marked'
    wait_for test -e marked || fail "$case: the shell did not run a line typed after the paste"
    [ ! -e leaked ] || fail "$case: $(wc -l <leaked) lines of the paste ran in the shell"
    wait_for prompt_shown || fail "$case: the shell shows no prompt"
    term_settings_are_before ||
        fail "$case: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
}

@test "a paste of any size at the pause reaches no shell after it, whole or in pieces" {
    # Beyond what the terminal holds unread (some 4 KB here), and far beyond.
    write_paste 65536 64K
    write_paste 1048576 1M
    for shell in dash bash zsh fish; do
        start_shell "$shell"
        for paste in 64K 1M '64K 4096' '1M 16384'; do
            # shellcheck disable=SC2086 # the file, and the size of a piece
            expect_paste_swallowed "$shell, $paste" $paste
        done
        teardown
    done
}

@test "a paste arriving in small pieces, a few or 100 ms apart, reaches no shell after it" {
    # As a serial console, a slow ssh link or mosh delivers one: the first
    # read holds one piece, more than one key, and nothing else yet. A gap
    # of 100 ms is well within the quiet that ends a paste.
    write_paste 520 lines
    for shell in dash bash; do
        start_shell "$shell"
        for run in $(seq "${PIECE_RUNS:-3}"); do
            for pieces in '16 0.002' '64 0.005' '100 0.1'; do
                # shellcheck disable=SC2086 # the size of a piece, the gap
                expect_paste_swallowed "$shell, pieces of $pieces s apart, run $run" lines $pieces
            done
        done
        teardown
    done
}

@test "Ctrl+C, Ctrl+\\, SIGTERM and SIGHUP at the pause leave the terminal as it was" {
    for interrupt in key:C-c "key:C-\\" signal:TERM signal:HUP; do
        rm -f void status
        start_hello_in_shell 'hello; echo $? >status'
        if [ "${interrupt%%:*}" = key ]; then
            term send-keys "${interrupt#*:}"
        else
            kill "-${interrupt#*:}" "$(pid_in_term PAUSE)"
        fi
        expect_ended_with_terminal_restored
        printf %s "$PAUSE_PROMPT" | cmp -s - void ||
            fail "$interrupt: PAUSE did not end by it: void [$(cat void)]"
        teardown
    done
}

@test "any other signal that ends or stops it leaves the terminal as it was; after fg it waits again" {
    # Each as the shell tells it, 128 and its number, or a stop: the
    # terminal is put back first, by one path for all.
    for shell in dash bash; do
        start_shell "$shell"
        for sig in USR1 USR2 PWR SEGV VTALRM XCPU RTMIN TTIN TTOU; do
            case="$shell, SIG$sig"
            rm -f status
            want=0
            case $sig in
            TTIN | TTOU) type_line 'PAUSE >/dev/null' ;; # a line of its own, for fg
            *)
                want=$((128 + $(kill -l "$sig")))
                type_line 'PAUSE >/dev/null; echo $? >status'
                ;;
            esac
            waits_for_key || fail "$case: the pause does not wait for a key"
            kill "-$sig" "$(pid_in_term PAUSE)"
            if [ "$want" = 0 ]; then
                wait_for state_in_term_is PAUSE T && wait_for prompt_shown ||
                    fail "$case: it did not stop and bring back the prompt"
                term_settings_are_before ||
                    fail "$case: stopped, the terminal is not as it was:" "$(cat before)" "$(term_settings)"
                type_line 'fg; echo $? >status'
                waits_for_key || fail "$case: after fg the pause does not wait for a key"
                term send-keys x
            fi
            wait_for test -s status || fail "$case: it did not end"
            [ "$(cat status)" = "$want" ] || fail "$case: exit status $(cat status), not $want"
            wait_for prompt_shown || fail "$case: the shell shows no prompt"
            term_settings_are_before ||
                fail "$case: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
        done
        teardown
    done
}

@test "a signal ignored when it started stays ignored, Ctrl+C's too" {
    for shell in dash bash; do
        rm -f status
        start_shell "$shell"
        type_line "trap '' INT USR1; PAUSE >/dev/null; echo \$? >status"
        waits_for_key || fail "$shell: the pause does not wait for a key"
        for sent in signal:USR1 key:C-c; do
            if [ "${sent%%:*}" = key ]; then
                term send-keys "${sent#*:}"
            else
                kill "-${sent#*:}" "$(pid_in_term PAUSE)"
            fi
            # Time for it to end, were it caught.
            sleep 0.5
            [ ! -e status ] || fail "$shell, $sent: it ended with status $(cat status)"
            waits_for_key || fail "$shell, $sent: it no longer waits for a key"
        done
        term send-keys x
        wait_for test -s status || fail "$shell: the key did not end it"
        [ "$(cat status)" = 0 ] || fail "$shell: exit status $(cat status)"
        wait_for prompt_shown || fail "$shell: the shell shows no prompt"
        term_settings_are_before || fail "$shell: the terminal is not as it was"
        teardown
    done
}

@test "an alarm or interval timer it inherits ends it as it would any program, the terminal put back" {
    # A caller's timeout: PAUSE's own waits use no signal of the caller's.
    # The caller's SIGALRM is at its default, whatever the suite's is.
    for shell in dash bash; do
        start_shell "$shell"
        for timer in 'alarm 1' 'setitimer(ITIMER_REAL, 0.5, 0.5)'; do
            case="$shell, $timer"
            rm -f status
            type_line "perl -MTime::HiRes=setitimer,ITIMER_REAL -e '\$SIG{ALRM} = \"DEFAULT\"; $timer; exec @ARGV' PAUSE >/dev/null; echo \$? >status"
            wait_for test -s status || fail "$case: the timer did not end it"
            [ "$(cat status)" = $((128 + $(kill -l ALRM))) ] || fail "$case: exit status $(cat status)"
            wait_for prompt_shown || fail "$case: the shell shows no prompt"
            term_settings_are_before ||
                fail "$case: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
        done
        teardown
    done
}

@test "a stop of PAUSE alone while its job is stopped leaves the shell's mode, also where process groups cannot be compared" {
    # Stopped where no handler runs, the job leaves keypress mode to the
    # shell, which may set its own; PAUSE, continued alone in the
    # background and stopped again, puts back its settings only over its
    # own. In a PID namespace that holds neither its process group nor the
    # terminal's foreground, both read as 0, and the pause is as in the
    # foreground all the same.
    for where in here namespace; do
        for shell in dash bash; do
            case="$shell, $where"
            rm -f status
            start_shell "$shell"
            if [ "$where" = here ]; then
                type_line 'PAUSE >/dev/null'
            else
                type_line "unshare --map-root-user --pid --fork --kill-child sh -c 'PAUSE >/dev/null; :'"
            fi
            waits_for_key || fail "$case: the pause does not wait for a key"
            pid=$(pid_in_term PAUSE)
            kill -STOP -- "-$(awk '{ print $5 }' "/proc/$pid/stat")"
            wait_for prompt_shown || fail "$case: with the job stopped, the shell shows no prompt"
            kill -CONT "$pid"
            kill -TSTP "$pid"
            wait_for state_is "$pid" T || fail "$case: SIGTSTP did not stop it"
            term_settings_are_before ||
                fail "$case: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
            type_line 'fg; echo $? >status'
            waits_for_key || fail "$case: after fg the pause does not wait for a key"
            term send-keys x
            wait_for test -s status || fail "$case: the key did not end it"
            [ "$(cat status)" = 0 ] || fail "$case: exit status $(cat status)"
            wait_for prompt_shown || fail "$case: the shell shows no prompt"
            term_settings_are_before || fail "$case: the terminal is not as it was"
            teardown
        done
    done
}

@test "ended alone while its job is stopped, it leaves a line typed for the shell's next command" {
    # With the job stopped where no handler ran, keypress mode stays for
    # the shell, which runs a command that does not read; a line typed
    # meanwhile waits for the shell. PAUSE, continued alone in the
    # background and ended, puts back its settings over its keypress mode,
    # and must not discard that line: it is the shell's.
    for shell in dash bash; do
        rm -f go typed
        start_shell "$shell"
        type_line 'PAUSE >/dev/null'
        waits_for_key || fail "$shell: the pause does not wait for a key"
        pid=$(pid_in_term PAUSE)
        kill -STOP -- "-$(awk '{ print $5 }' "/proc/$pid/stat")"
        wait_for prompt_shown || fail "$shell: with the job stopped, the shell shows no prompt"
        type_line 'while [ ! -e go ]; do sleep 0.1; done'
        # Read and running, or the shell could take the next line with it.
        wait_for pid_in_term sleep >/dev/null || fail "$shell: the shell does not run the wait"
        line='echo kept >typed'
        type_line "$line"
        wait_for queued_at_least $((${#line} + 1)) || fail "$shell: the line never reached the terminal"
        kill -TERM "$pid"
        kill -CONT "$pid"
        wait_for gone "$pid" || fail "$shell: SIGTERM did not end it"
        : >go
        wait_for test -s typed || fail "$shell: the line typed for the shell was lost"
        [ "$(cat typed)" = kept ] || fail "$shell: the line typed ran as [$(cat typed)]"
        # Its lines unechoed, the shell's prompts share a line.
        wait_for term_settings_are_before ||
            fail "$shell: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)" "$(term capture-pane -p)"
        teardown
    done
}

@test "Ctrl+Z stops the pause with the terminal restored, every time; after fg it waits again" {
    # A line of its own: sh would go on with the rest of a list at once.
    start_hello_in_shell hello
    for round in $(seq 30); do
        term send-keys C-z
        expect_stopped_with_terminal_restored "round $round"
        type_line fg
        waits_for_key || fail "round $round: after fg the pause does not wait for a key"
        void_has_lines 0 || fail "round $round: after fg the pause had ended"
    done
    press_key_and_expect_end
}

@test "Ctrl+Z at the pause: at the prompt the terminal is as the shell has it; fg and a key leave it as before" {
    # bash's line editor sets its mode as soon as the job has stopped, perhaps
    # before PAUSE has handled the stop: PAUSE must not put back its own
    # settings over it. sh sets none, so PAUSE must.
    for shell in sh bash; do
        start_shell "$shell"
        note_settings inside
        for run in $(seq 40); do
            case="$shell, run $run"
            rm -f void
            type_line hello
            wait_for test -s void && waits_for_key || fail "$case: the pause does not wait for a key"
            term send-keys C-z
            wait_for state_in_term_is PAUSE T && wait_for prompt_shown ||
                fail "$case: Ctrl+Z did not stop the pause and bring back the prompt:" \
                    "PAUSE in state $(state_in_term PAUSE), the screen:" "$(term capture-pane -p)"
            term_settings_are_before ||
                fail "$case: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
            type_line fg
            waits_for_key || fail "$case: after fg the pause does not wait for a key"
            term send-keys x
            wait_for void_has_lines 1 || fail "$case: the key did not end the pause"
            note_settings after
            cmp -s inside after ||
                fail "$case: the terminal is not as it was:" "$(cat inside)" "$(cat after)"
        done
        teardown
    done
}

# One step of job control, at random, while the pause waits. Each is told
# first, so that a failure shows the steps that led to it.
storm_step() {
    local switches
    case $((RANDOM % 5)) in
    0)
        echo "step: Ctrl+Z, fg"
        term send-keys C-z
        expect_stopped_with_terminal_restored Ctrl+Z
        type_line fg
        ;;
    1)
        # In the background the terminal is not the job's own: the pause
        # must stop again (SIGTTOU) before it touches it.
        echo "step: Ctrl+Z, bg, fg"
        term send-keys C-z
        expect_stopped_with_terminal_restored Ctrl+Z
        switches=$(switches_in_term PAUSE)
        type_line bg
        wait_for switched_since PAUSE "$switches" || fail "after bg the pause did not run"
        expect_stopped_with_terminal_restored bg
        type_line fg
        ;;
    2)
        echo "step: SIGCONT to the job"
        kill -CONT -- "-$(pid_in_term hello)"
        ;;
    3)
        echo "step: resize"
        term resize-window -x $((40 + RANDOM % 40)) -y $((5 + RANDOM % 20))
        ;;
    4)
        echo "step: SIGTSTP, SIGCONT to PAUSE alone"
        kill -TSTP "$(pid_in_term PAUSE)"
        expect_stopped_with_terminal_restored SIGTSTP
        kill -CONT "$(pid_in_term PAUSE)"
        ;;
    esac
    waits_for_key || fail "the pause does not wait for a key again"
}

@test "a storm of job control at the pause leaves it waiting, then the terminal as it was" {
    for run in $(seq 5); do
        seed=${STORM_SEED:-$((SRANDOM % 32768))}
        echo "run $run: STORM_SEED=$seed replays it"
        RANDOM=$seed
        rm -f void status
        start_hello_in_shell hello
        for _ in $(seq 8); do
            storm_step
        done
        press_key_and_expect_end
        teardown
    done
}

# Whether the terminal is in keypress mode made from the settings in the
# file $1 (as stty -g gives them): canonical input, echo, signal keys and
# flow control off, nothing else of the input, output, control and local
# modes changed.
takes_keys_from() {
    local i o c l want
    IFS=: read -r i o c l _ <"$1"
    want="$(printf %x $((0x$i & ~0x400))):$o:$c:$(printf %x $((0x$l & ~0xb)))"
    IFS=: read -r i o c l _ < <(term_settings)
    [ "$i:$o:$c:$l" = "$want" ]
}

# Has the shell note the settings that its commands run with in the file $1.
note_settings() {
    rm -f "$1"
    type_line "stty -g >$1.new; mv $1.new $1"
    wait_for test -e "$1" || fail "the shell did not note its settings"
}

# For the case $1, has the shell run the commands $2 while a line is typed
# at it, then expects the terminal as the shell's commands had it before
# (the file inside) and the line still there for the shell to read.
run_with_line_typed_meanwhile() {
    local case=$1
    rm -f after typed
    type_line "sleep 0.2; $2; sleep 0.2; stty -g >after.new; mv after.new after"
    term send-keys -l 'echo kept >typed'
    wait_for test -e after || fail "$case: the shell did not go on"
    term send-keys Enter
    wait_for test -e typed || fail "$case: the line typed meanwhile was lost"
    cmp -s inside after ||
        fail "$case: the terminal is not as it was:" "$(cat inside)" "$(cat after)"
}

@test "started in the background and ended there, it leaves the terminal and a typed line alone" {
    for shell in sh bash; do
        start_shell "$shell"
        note_settings inside
        for run in $(seq 20) HUP QUIT; do
            case="$shell, hello &, then kill %1, run $run"
            # bash continues a stopped job that it sends SIGTERM; sh does not.
            kill='kill %1'
            [ "$shell" = bash ] || kill='kill %1; kill -CONT %1'
            if [ "$run" = HUP ] || [ "$run" = QUIT ]; then
                case="$shell, hello &, then SIG$run"
                kill="kill -$run %1; kill -CONT %1"
            fi
            type_line 'hello &'
            wait_for state_in_term_is PAUSE T || fail "$case: in the background the pause did not stop"
            run_with_line_typed_meanwhile "$case" "$kill"
            wait_for ended_in_term PAUSE || fail "$case: the pause did not end"
        done
        teardown
    done
}

@test "started in the background, it waits for fg, then takes a key and leaves the terminal as it was" {
    for shell in sh bash; do
        rm -f void status
        start_shell "$shell"
        note_settings inside
        type_line 'hello &'
        wait_for state_in_term_is PAUSE T || fail "$shell: in the background the pause did not stop"
        type_line 'fg; echo $? >status'
        waits_for_key || fail "$shell: after fg the pause does not wait for a key"
        takes_keys_from inside ||
            fail "$shell: the keypress mode is not made from the shell's settings:" \
                "$(cat inside)" "$(term_settings)"
        term send-keys x
        wait_for test -s status || fail "$shell: the key did not end it"
        [ "$(cat status)" = 0 ] || fail "$shell: exit status $(cat status)"
        note_settings after
        cmp -s inside after ||
            fail "$shell: the terminal is not as it was:" "$(cat inside)" "$(cat after)"
        teardown
    done
}

@test "stopped, sent to the background and ended there, it keeps the shell's own change" {
    for shell in sh bash; do
        rm -f void
        start_shell "$shell"
        type_line hello
        wait_for test -s void && waits_for_key || fail "$shell: the pause does not wait for a key"
        term send-keys C-z
        wait_for state_in_term_is PAUSE T || fail "$shell: Ctrl+Z did not stop the pause"
        switches=$(switches_in_term PAUSE)
        type_line bg
        wait_for switched_since PAUSE "$switches" || fail "$shell: after bg the pause did not run"
        wait_for state_in_term_is PAUSE T || fail "$shell: in the background the pause did not stop"
        type_line 'stty -ixon'
        note_settings inside
        pid=$(pid_in_term PAUSE)
        run_with_line_typed_meanwhile "$shell" "kill -TERM $pid; kill -CONT $pid"
        teardown
    done
}

# The terminal, and a directory a test made outside its own (${open}).
teardown() {
    term_stop
    [ -z "${open:-}" ] || rm -rf "$open"
}

# The PAUSE started from the terminal's shell, in whatever session, while
# its parent lives: printed as its process id.
pause_below_term() {
    ps -e -o pid=,ppid=,comm= | awk -v shell="$(pane_pid)" '
        { parent[$1] = $2; name[$1] = $3 }
        END {
            for (p in name) {
                if (name[p] != "PAUSE") continue
                for (q = parent[p]; q > 1; q = parent[q]) {
                    if (q == shell) { print p; found = 1; break }
                }
            }
            exit !found
        }'
}

# Gone, or ended and not yet reaped.
gone() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
    [ "$state" = Z ]
}

@test "on a terminal that is not its controlling terminal, a key or Ctrl+C, Ctrl+\\ or Ctrl+Z ends it, and no PAUSE is left" {
    # No job control applies there: Ctrl+C and the rest would signal the job
    # that started it, not PAUSE, which would wait on under the shell.
    # Also where the first process of a PID namespace of its own, alive,
    # has started it: a parent numbered 1, as every orphan's is.
    ways=('setsid -w PAUSE' 'unshare --map-root-user --pid --fork --mount-proc setsid -f -w PAUSE')
    if [ "$(id -u)" = 0 ]; then
        # su starts its command in a session of its own. Another user must
        # reach the program: a directory of its own, open to all.
        open=$(mktemp -d -p /tmp hello-su.XXXXXX) # removed by teardown
        chmod 755 "$open"
        cp "$HELLO_PAUSE" "$open/"
        ways+=("su -s /bin/sh -c $open/PAUSE nobody")
    else
        echo "not root: su left out"
    fi
    for shell in sh bash; do
        start_shell "$shell"
        note_settings inside
        for way in "${ways[@]}"; do
            for key in x C-c "C-\\" C-z; do
                case="$shell, $way, $key"
                rm -f status err
                type_line "$way >/dev/null 2>err; echo \$? >status"
                wait_for term_takes_keys || fail "$case: the terminal was not set to take a key: $(cat err)"
                pid=$(pause_below_term) || fail "$case: no PAUSE found"
                term send-keys "$key"
                wait_for test -s status || fail "$case: it did not end"
                [ "$(cat status)" = 0 ] || fail "$case: exit status $(cat status): $(cat err)"
                [ ! -s err ] || fail "$case: standard error: $(cat err)"
                wait_for gone "$pid" || fail "$case: PAUSE is left running"
                wait_for prompt_shown || fail "$case: the shell shows no prompt"
                term_settings_are_before ||
                    fail "$case: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
            done
        done
        note_settings after
        cmp -s inside after || fail "$shell: the terminal is not as it was:" "$(cat inside)" "$(cat after)"
        term_stop
    done
}

@test "on a terminal that is not its controlling terminal, it ends when whoever started it does, SIGHUP ignored or not" {
    # No job to end along with: setsid's end is all it would see, and a
    # SIGHUP ignored must not keep that from it.
    for shell in dash bash; do
        start_shell "$shell"
        note_settings inside
        for trap in '' "trap '' HUP; "; do
            label=${trap%; }
            case="$shell, ${label:-no trap}"
            type_line "${trap}setsid -w PAUSE >/dev/null 2>err"
            wait_for term_takes_keys || fail "$case: the terminal was not set to take a key: $(cat err)"
            pid=$(pause_below_term) || fail "$case: no PAUSE found"
            kill -KILL "$(awk '{ print $4 }' "/proc/$pid/stat")"
            wait_for gone "$pid" || fail "$case: PAUSE is left running"
            # The shell says how the job ended, there too.
            ! grep PAUSE err || fail "$case: PAUSE said so"
            wait_for prompt_shown || fail "$case: the shell shows no prompt"
            note_settings after
            cmp -s inside after || fail "$case: the terminal is not as it was:" "$(cat inside)" "$(cat after)"
        done
        teardown
    done
}

# The PAUSEs reading the terminal, wherever they are.
pauses_on_term() {
    local tty pid
    tty=$(pane_tty) || return
    for pid in $(pgrep -x PAUSE); do
        [ "$(readlink "/proc/$pid/fd/0" 2>/dev/null)" != "$tty" ] || gone "$pid" || echo "$pid"
    done
}

no_pause_on_term() {
    [ -z "$(pauses_on_term)" ]
}

@test "started by setsid, which ends at once, it ends too, leaving the terminal and the next line to the shell" {
    # setsid ends before PAUSE can ask to be told when its parent does;
    # PAUSE's parent is then PID 1, or the shell itself where the shell
    # takes in orphans, and SIGHUP may be ignored.
    for shell in dash bash 'dash subreaper' 'bash subreaper'; do
        # shellcheck disable=SC2086 # the shell, and how it is started
        start_shell $shell
        for run in $(seq "${SETSID_RUNS:-5}"); do
            for trap in '' "trap '' HUP; "; do
                label=${trap%; }
                case="$shell, ${label:-no trap}, run $run"
                rm -f back typed
                type_line "${trap}setsid PAUSE >/dev/null 2>err; : >back"
                wait_for test -e back && wait_for prompt_shown || fail "$case: the shell shows no prompt"
                type_line 'echo one1 >typed'
                WAIT_SECONDS=5 wait_for test -s typed || fail "$case: the line typed at the prompt did not run"
                [ "$(cat typed)" = one1 ] || fail "$case: the line typed ran as [$(cat typed)]"
                wait_for no_pause_on_term || fail "$case: PAUSE is left on the terminal: $(pauses_on_term)"
                wait_for prompt_shown || fail "$case: the shell shows no prompt"
                term_settings_are_before ||
                    fail "$case: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
                [ ! -s err ] || fail "$case: standard error: $(cat err)"
            done
        done
        teardown
    done
}

@test "where whoever started it ends before it could ask to be told, it ends all the same" {
    # setsid -w ended by Ctrl+C while PAUSE, in a session of its own, is
    # held just before it asks: a tracer that is not its parent holds it.
    without_leak_checks
    printf -v pause '%q' "$HELLO_PAUSE"
    for shell in dash bash; do
        start_shell "$shell"
        # Where PAUSE asks: its call that does, in a trace of the same steps.
        type_line "setsid -w strace -qq -D -o calls -e trace=prctl $pause >/dev/null 2>&1; : >back"
        wait_for term_takes_keys || fail "$shell: the traced pause does not wait for a key"
        term send-keys x
        wait_for test -e back || fail "$shell: the traced pause did not end"
        n=$(awk '/^prctl\(/ { calls++; if (/PR_SET_PDEATHSIG/) { print calls; exit } }' calls)
        [ -n "$n" ] || fail "$shell: PAUSE did not ask in the trace:" "$(cat calls)"
        type_line "setsid -w strace -qq -D -o /dev/null -e trace=prctl -e inject=prctl:delay_enter=$HOLD:when=$n $pause >/dev/null 2>err"
        pid=
        held_in_prctl() {
            local nr
            pid=${pid:-$(pause_below_term)} && read -r nr _ <"/proc/$pid/syscall" && [ "$nr" = 157 ]
        }
        wait_for held_in_prctl || fail "$shell: PAUSE was not held where it asks"
        term send-keys C-c
        wait_for prompt_shown || fail "$shell: Ctrl+C did not end setsid"
        WAIT_SECONDS=$((HOLD / 1000000 + 20)) wait_for gone "$pid" || fail "$shell: PAUSE is left on the terminal"
        term_settings_are_before ||
            fail "$shell: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
        [ ! -s err ] || fail "$shell: standard error: $(cat err)"
        teardown
    done
}

@test "when its terminal is hung up it ends, and has nothing to put back" {
    # PAUSE ends as its shell, ending, sends the job SIGHUP and SIGCONT: at
    # exit LeakSanitizer stops the process to look at it, and a SIGCONT then
    # would cancel that stop and leave it waiting for good.
    without_leak_checks
    for way in PAUSE 'setsid -w PAUSE'; do
        rm -f err
        start_shell
        # Redirected in a shell of its own, which then becomes it: sh
        # redirects a command's output in itself while it waits, and its own
        # complaint that it cannot take the hung-up terminal back would land
        # there too.
        type_line "sh -c 'exec $way >/dev/null 2>err'"
        wait_for term_takes_keys || fail "$way: the terminal was not set to take a key"
        pid=$(pause_below_term) || fail "$way: no PAUSE found"
        term_stop
        wait_for gone "$pid" ||
            fail "$way: PAUSE goes on after the hangup, in state $(awk '{ print $3 }' "/proc/$pid/stat")"
        [ ! -s err ] || fail "$way: standard error: $(cat err)"
    done
}

@test "TERM, INT or HUP ends at once a pause that another reader of its terminal beat to the key" {
    # Two of them, each in a session of its own, so that neither waits for
    # the foreground; both are woken for one key, and one finds none.
    for sig in TERM INT HUP; do
        rm -f one two
        start_shell
        # One line, for once the first waits what is typed is its key; the
        # shell itself then waits too, and reads nothing.
        # shellcheck disable=SC2016 # for the shell in the terminal
        type_line 'for n in one two; do setsid -w sh -c "echo \$\$ >$n.new; mv $n.new $n; exec PAUSE" >/dev/null 2>&1 & done; sleep 60'
        for name in one two; do
            wait_for test -s "$name" && wait_for state_is "$(cat "$name")" S ||
                fail "SIG$sig: $name does not wait"
        done
        wait_for term_takes_keys || fail "SIG$sig: the terminal was not set to take a key"
        term send-keys x
        wait_for one_gone "$(cat one)" "$(cat two)" || fail "SIG$sig: the key ended neither"
        gone "$(cat one)" && left=$(cat two) || left=$(cat one)
        sleep 0.5
        # Still waiting, or the signal would show nothing.
        state_is "$left" S || fail "SIG$sig: the one left is not waiting: state [$(awk '{ print $3 }' "/proc/$left/stat" 2>/dev/null)]"
        kill "-$sig" "$left"
        WAIT_SECONDS=3 wait_for gone "$left" || {
            term send-keys y
            fail "SIG$sig: the one left waiting did not end"
        }
        teardown
    done
}

state_is() {
    [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = "$2" ]
}

one_gone() {
    gone "$1" || gone "$2"
}

# Runs PAUSE in the background of the shell in the terminal, with SIGTTOU
# as the case $1 says, and its standard error in err.
start_pause_in_background() {
    case $1 in
    ignored) type_line "perl -e '\$SIG{TTOU} = \"IGNORE\"; exec @ARGV' PAUSE >/dev/null 2>err &" ;;
    blocked) type_line "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTTOU)); exec @ARGV' PAUSE >/dev/null 2>err &" ;;
    esac
}

@test "where no wait for the foreground can end, it says so and waits for a line, without spinning" {
    not_foreground='PAUSE: cannot set the terminal to take one key: not the foreground job'
    # The master side of a new pseudo-terminal: it answers with a foreground
    # of its own other side, which never lets us in. In a PID namespace of
    # its own that foreground reads as 0, as does our own process group, and
    # there PAUSE is the first process, which the kernel never stops. A stop
    # and a continue on the way change nothing: it had no keypress mode to
    # set again.
    for where in here namespace; do
        case="pty master, $where"
        if [ "$where" = here ]; then
            "$HELLO_PAUSE" </dev/ptmx >/dev/null 2>err &
            pid=$!
        else
            unshare --map-root-user --pid --fork --kill-child "$HELLO_PAUSE" </dev/ptmx >/dev/null 2>err &
            sleep 1
            pid=$(pgrep -P $!) || fail "$case: PAUSE ended without a line: [$(cat err)]"
        fi
        sleep 1
        kill -TSTP "$pid"
        # Here it stops, by its own hand once its handler has run: the
        # continue comes after that, or it would come first and be lost.
        [ "$where" = namespace ] || wait_for state_is "$pid" T || fail "$case: SIGTSTP did not stop it"
        kill -CONT "$pid"
        sleep 1
        ticks=$(cpu_ticks "$pid")
        gone "$pid" && fail "$case: PAUSE ended without a line: [$(cat err)]"
        kill "$pid"
        wait_for gone "$pid" || fail "$case: SIGTERM did not end it"
        wait || true
        [ "$ticks" -le 20 ] || fail "$case: $ticks ticks of processor time in 2 s"
        [ "$(cat err)" = "$not_foreground" ] || fail "$case: standard error [$(cat err)]"
    done
    # In the background with SIGTTOU ignored or blocked, the kernel would let
    # it change the terminal from there, under the shell's prompt.
    for ttou in ignored blocked; do
        rm -f err status
        start_shell
        note_settings inside
        start_pause_in_background "$ttou"
        wait_for pid_in_term PAUSE >/dev/null || fail "SIGTTOU $ttou: PAUSE did not start"
        sleep 2
        ticks=$(cpu_ticks "$(pid_in_term PAUSE)")
        [ "$ticks" -le 20 ] || fail "SIGTTOU $ttou: $ticks ticks of processor time in 2 s"
        [ "$(cat err)" = "$not_foreground" ] || fail "SIGTTOU $ttou: standard error [$(cat err)]"
        # Reading in the background, it waits for fg (SIGTTIN).
        wait_for state_in_term_is PAUSE T || fail "SIGTTOU $ttou: PAUSE does not wait to read"
        wait_for prompt_shown || fail "SIGTTOU $ttou: the shell shows no prompt"
        term_settings_are_before ||
            fail "SIGTTOU $ttou: at the prompt, not the shell's mode there:" "$(cat before)" "$(term_settings)"
        type_line 'fg; echo $? >status'
        wait_for state_in_term_is PAUSE S || fail "SIGTTOU $ttou: after fg PAUSE does not wait"
        type_line x
        wait_for test -s status || fail "SIGTTOU $ttou: a line did not end it"
        [ "$(cat status)" = 1 ] || fail "SIGTTOU $ttou: a line is no key, yet exit status $(cat status)"
        note_settings after
        cmp -s inside after ||
            fail "SIGTTOU $ttou: the terminal is not as it was:" "$(cat inside)" "$(cat after)"
        teardown
    done
}

@test "as a PID namespace's first process on its terminal, in the foreground or not, it says so and ends with 1" {
    # The kernel never stops such a process, so no wait for the foreground
    # could end, and from there it cannot tell its own job's foreground from
    # the shell's.
    said='PAUSE: cannot set the terminal to take one key: the first process of a PID namespace has no job control'
    run='unshare --map-root-user --pid --fork --kill-child PAUSE >/dev/null 2>err; echo $? >status'
    for where in foreground background; do
        rm -f err status
        start_shell
        note_settings inside
        if [ "$where" = foreground ]; then
            type_line "$run"
        else
            type_line "($run) &"
        fi
        wait_for test -s status || fail "$where: it did not end"
        [ "$(cat status)" = 1 ] || fail "$where: exit status $(cat status)"
        [ "$(cat err)" = "$said" ] || fail "$where: standard error [$(cat err)]"
        note_settings after
        cmp -s inside after || fail "$where: the terminal is not as it was:" "$(cat inside)" "$(cat after)"
        teardown
    done
}

stopped_in_term() {
    case $(state_in_term "$1") in
    T | t) ;; # stopped, by the job or for a tracer
    *) return 1 ;;
    esac
}

# PAUSE is held by its tracer in the system call numbered $1 (x86-64).
held_in_call() {
    local nr
    read -r nr _ <"/proc/$(pid_in_term PAUSE)/syscall"
    [ "$nr" = "$1" ] && [ "$(state_in_term PAUSE)" = t ]
}

# On entering a terminal call (ioctl), or on its way out.
held_in_terminal_call() {
    held_in_call 16
}

stopped_with_terminal_restored() {
    stopped_in_term PAUSE && ! held_in_terminal_call && term_settings_are_before
}

# LeakSanitizer cannot run under a tracer; the other tests look for leaks.
without_leak_checks() {
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
}

# SIGTSTP, then SIGCONT, to PAUSE alone.
stop_and_continue() {
    kill -TSTP "$(pid_in_term PAUSE)"
    wait_for stopped_with_terminal_restored ||
        fail "$1: SIGTSTP did not stop the pause with the terminal as it was"
    kill -CONT "$(pid_in_term PAUSE)"
}

@test "a stop while keypress mode is set again after the last one is handled in turn" {
    without_leak_checks
    start_shell
    printf -v pause '%q' "$HELLO_PAUSE"
    # Where PAUSE has just set keypress mode again, but its call has not yet
    # returned: in a trace of the same steps, the C library's next terminal
    # call after the first terminal set after SIGCONT.
    type_line "strace -qq -o calls -e trace=ioctl -e signal=SIGCONT $pause >/dev/null; echo \$? >status"
    waits_for_key || fail "the traced pause does not wait for a key"
    stop_and_continue traced
    waits_for_key || fail "traced: after SIGCONT the pause does not wait for a key"
    term send-keys x
    wait_for test -s status || fail "traced: the key did not end the pause"
    n=$(awk '/^--- SIGCONT/ { cont = 1 } /^ioctl\(/ { calls++; if (cont && /TCSETS/) { print calls + 1; exit } }' calls)
    [ -n "$n" ] || fail "no terminal set after SIGCONT in the trace:" "$(cat calls)"
    # The same steps with that call held back, and a second stop meanwhile.
    rm status
    type_line "strace -qq -o /dev/null -e trace=ioctl -e inject=ioctl:delay_enter=$HOLD:when=$n $pause >/dev/null; echo \$? >status"
    waits_for_key || fail "the pause does not wait for a key"
    stop_and_continue first
    wait_for held_in_terminal_call || fail "the pause never set keypress mode again"
    stop_and_continue "stopped while setting keypress mode"
    waits_for_key || fail "after the second stop the pause does not wait for a key"
    term send-keys x
    wait_for test -s status || fail "the key did not end the pause"
    [ "$(cat status)" = 0 ] || fail "exit status $(cat status)"
    term_settings_are_before || fail "the terminal is not as it was"
}

# The bytes typed at the terminal and not yet read.
queued_in_term() {
    perl -e 'open(my $tty, "<", $ARGV[0]) or die "$ARGV[0]: $!\n";
        my $count = pack("L", 0);
        ioctl($tty, 0x541B, $count) or die "FIONREAD: $!\n"; # FIONREAD
        print unpack("L", $count), "\n"' "$(pane_tty)"
}

queued_at_least() {
    [ "$(queued_in_term)" -ge "$1" ]
}

# Runs PAUSE at the prompt traced (strace -e trace=$1), ends it with a key,
# and sets n to the number of the ioctl call that the awk program $2 picks
# out of the trace (in calls); pause is PAUSE quoted for the prompt.
traced_call() {
    printf -v pause '%q' "$HELLO_PAUSE"
    type_line "strace -qq -o calls -e trace=$1 $pause >/dev/null; echo \$? >status"
    waits_for_key || fail "the traced pause does not wait for a key"
    term send-keys x
    wait_for test -s status || fail "traced: the key did not end the pause"
    rm status
    n=$(awk "$2" calls)
}

@test "a stop discards nothing: a line typed while it is handled is left for the shell" {
    without_leak_checks
    start_shell
    # Where PAUSE has just set keypress mode: its first terminal set, in a
    # trace of the same steps.
    traced_call ioctl '/^ioctl\(/ { calls++; if (/TCSETS,/) { print calls; exit } }'
    [ -n "$n" ] || fail "no terminal set in the trace:" "$(cat calls)"
    # That call held back on its way out, keypress mode set, and meanwhile a
    # line typed, then a stop: the shell, not PAUSE, is to read the line.
    type_line "strace -qq -o /dev/null -e trace=ioctl -e inject=ioctl:delay_exit=$HOLD:when=$n $pause >/dev/null; echo \$? >status"
    wait_for held_in_terminal_call || fail "the pause never set keypress mode"
    line='echo kept >typed'
    term send-keys -l "$line"
    wait_for queued_at_least ${#line} || fail "the line never reached the terminal"
    pid=$(pid_in_term PAUSE)
    kill -TSTP "$pid"
    wait_for stopped_with_terminal_restored ||
        fail "SIGTSTP did not stop the pause with the terminal as it was"
    queued_at_least ${#line} || fail "the stop discarded the line: $(queued_in_term) bytes left"
    kill -TERM "$pid"
    kill -CONT "$pid"
    wait_for test -s status || fail "SIGTERM did not end the pause"
    term send-keys Enter
    wait_for test -e typed || fail "the shell did not get the line typed before the stop"
    term_settings_are_before || fail "the terminal is not as it was"
}

@test "what is typed while the terminal is put back after the key is discarded with the rest" {
    without_leak_checks
    start_shell
    # The restore: the first terminal set after the read of the key, in a
    # trace of the same steps.
    traced_call ioctl,read '/^read\(0,/ { key = 1 } /^ioctl\(/ { calls++; if (key && /TCSETS/) { print calls; exit } }'
    [ -n "$n" ] || fail "no terminal set after the key in the trace:" "$(cat calls)"
    # That call held back on its way in, and meanwhile a line typed: it came
    # after the key, as part of what the key was pressed with, not for the
    # shell.
    type_line "strace -qq -o /dev/null -e trace=ioctl -e inject=ioctl:delay_enter=$HOLD:when=$n $pause >/dev/null; echo \$? >status"
    waits_for_key || fail "the pause does not wait for a key"
    term send-keys x
    wait_for held_in_terminal_call || fail "the pause never put the terminal back"
    line='echo leaked >leaked'
    type_line "$line"
    wait_for queued_at_least $((${#line} + 1)) || fail "the line never reached the terminal"
    wait_for test -s status || fail "the pause did not end"
    [ "$(cat status)" = 0 ] || fail "exit status $(cat status)"
    type_line 'echo >marked'
    wait_for test -e marked || fail "the shell did not run the next line"
    [ ! -e leaked ] || fail "the line typed while the terminal was put back ran in the shell"
    term_settings_are_before || fail "the terminal is not as it was"
}

@test "after the key, no signal changes the exit status or the terminal" {
    without_leak_checks
    start_shell
    printf -v pause '%q' "$HELLO_PAUSE"
    # The read of the key: the first read of standard input in a trace.
    type_line "strace -qq -o calls -e trace=read $pause >/dev/null; echo \$? >status"
    waits_for_key || fail "the traced pause does not wait for a key"
    term send-keys x
    wait_for test -s status || fail "traced: the key did not end the pause"
    n=$(awk '/^read\(/ { calls++; if (/^read\(0,/) { print calls; exit } }' calls)
    [ -n "$n" ] || fail "no read of standard input in the trace:" "$(cat calls)"
    for sig in TSTP INT TERM HUP QUIT; do
        rm -f status
        # The key read, and held on its way back, while the signal arrives:
        # for HOLD microseconds.
        type_line "strace -qq -o /dev/null -e trace=read -e inject=read:delay_exit=$HOLD:when=$n $pause >/dev/null; echo \$? >status"
        waits_for_key || fail "SIG$sig: the pause does not wait for a key"
        term send-keys x
        wait_for held_in_call 0 || fail "SIG$sig: the read of the key was not held"
        kill "-$sig" "$(pid_in_term PAUSE)"
        # A stop would be a change too; it would wait for SIGCONT.
        wait_for test -s status || {
            stopped_in_term PAUSE && kill -CONT "$(pid_in_term PAUSE)"
            fail "SIG$sig: the pause did not end"
        }
        [ "$(cat status)" = 0 ] || fail "SIG$sig: exit status $(cat status)"
        term_settings_are_before || fail "SIG$sig: the terminal is not as it was"
    done
}

@test "installed, the program finds the installed pause on PATH" {
    # The install of the build under test, into a staging directory.
    DESTDIR=$PWD/stage "$HELLO_CMAKE" --install "$HELLO_BUILD_DIR" --prefix /usr/local >install.log ||
        fail "the install failed:" "$(cat install.log)"
    bin=$PWD/stage/usr/local/bin
    PATH=$bin:/usr/bin:/bin "$bin/hello" </dev/null >out
    [ "$(cat out)" = hello ] || fail "the installed program wrote [$(cat out)]"
    printf '%s\n' "$PAUSE_PROMPT" | cmp - void ||
        fail "the installed program did not find the installed pause: [$(cat void)]"
}
