# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# A real terminal for the suites: tmux on a private socket, one server a test.
# The socket lives in the test's own folder, so that no other test, run or
# PID namespace (where process ids repeat) can pick the same one.

TMUX_SOCKET=${BATS_TEST_TMPDIR:-$BATS_FILE_TMPDIR}/tmux

term() {
    tmux -S "$TMUX_SOCKET" "$@"
}

# Opens a terminal of $1 columns and $2 lines in the current directory and
# runs the shell script $3 in it, under /bin/sh whatever the login shell is.
term_start() {
    term -f /dev/null new-session -d -x "$1" -y "$2" -c "$PWD" /bin/sh -c "$3"
}

# Stops the test's tmux server, if it still runs, and removes its socket,
# which tmux leaves behind.
term_stop() {
    term kill-server 2>/dev/null || true
    rm -f "$TMUX_SOCKET"
}

teardown() {
    term_stop
    end_own_wine
}

pane_tty() {
    term display-message -p '#{pane_tty}'
}

# The settings of the terminal's line, as `stty -g` gives them.
term_settings() {
    stty -g -F "$(pane_tty)"
}

# Whether the terminal is set to hand over keys one at a time, unechoed.
term_takes_keys() {
    stty -a -F "$(pane_tty)" | tr ' ' '\n' >modes
    grep -qx -- -icanon modes && grep -qx -- -echo modes
}

# The newest process named $1 in the terminal's session: those before it
# may linger unreaped.
pid_in_term() {
    pgrep -n -x -s "$(term display-message -p '#{pane_pid}')" "$1"
}

# Its state letter: S waiting, T stopped, and so on.
state_in_term() {
    local pid
    pid=$(pid_in_term "$1") || return
    awk '{ print $3 }' "/proc/$pid/stat"
}

# Gone, or ended and not yet reaped by its shell.
ended_in_term() {
    local state
    state=$(state_in_term "$1") || return 0
    [ "$state" = Z ]
}

state_in_term_is() {
    [ "$(state_in_term "$1")" = "$2" ]
}

# How often it has given up the processor of its own accord: it grows each
# time the process stops or waits.
switches_in_term() {
    local pid
    pid=$(pid_in_term "$1") || return
    sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$pid/status"
}

switched_since() {
    [ "$(switches_in_term "$1")" -gt "$2" ]
}

# The processor time a process has used so far, in clock ticks (user and
# system): a process that waits adds next to none.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
