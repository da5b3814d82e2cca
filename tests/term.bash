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
# Its shell's process id, its terminal's name and the shell's start time
# (an id is given again once its process has ended) stay in
# $TMUX_SOCKET.pane, read there without a tmux client each time.
term_start() {
    local pane
    pane=$(term -f /dev/null new-session -d -P -F '#{pane_pid} #{pane_tty}' \
        -x "$1" -y "$2" -c "$PWD" /bin/sh -c "$3") || return
    echo "$pane $(start_time "${pane%% *}" || echo -)" >"$TMUX_SOCKET.pane"
}

# When the process $1 started, in clock ticks since the machine did.
start_time() {
    local line
    read -r line 2>/dev/null <"/proc/$1/stat" || return
    # After the name: state, parent, group, session, ..., start time.
    # shellcheck disable=SC2206 # numbers and a state letter
    line=(${line##*) })
    echo "${line[19]}"
}

# Stops the test's tmux server, if it still runs, and removes its socket,
# which tmux leaves behind.
term_stop() {
    term kill-server 2>/dev/null || true
    rm -f "$TMUX_SOCKET" "$TMUX_SOCKET.pane"
}

teardown() {
    term_stop
    end_own_wine
}

# The shell's process id, while the shell runs.
pane_pid() {
    local pid started
    read -r pid _ started <"$TMUX_SOCKET.pane" || return
    [ "$(start_time "$pid")" = "$started" ] && echo "$pid"
}

pane_tty() {
    local _ tty
    read -r _ tty _ <"$TMUX_SOCKET.pane" && echo "$tty"
}

# The settings of the terminal's line, as `stty -g` gives them.
term_settings() {
    stty -g -F "$(pane_tty)"
}

# Whether the terminal is set to hand over keys one at a time, unechoed.
term_takes_keys() {
    local modes
    modes=$(stty -a -F "$(pane_tty)") || return
    modes=" ${modes//$'\n'/ } "
    [[ $modes == *' -icanon '* && $modes == *' -echo '* ]]
}

# The newest process named $1 in the terminal's session (of two started in
# the same tick, the higher id): those before it may linger unreaped. Looked
# for below the terminal's shell, a few files read by the shell itself:
# pgrep would read five files of every process on the machine, a third of
# the pause suite's processor time. A process whose parent has ended is no
# longer below the shell: ended_in_term asks pgrep.
pid_in_term() {
    local shell queue pid line stat kids newest=0 newest_start=-1
    shell=$(pane_pid) || return
    queue=("$shell")
    while [ "${#queue[@]}" -gt 0 ]; do
        pid=${queue[-1]}
        unset 'queue[-1]'
        read -r line 2>/dev/null <"/proc/$pid/stat" || continue
        # After the name: state, parent, group, session, ..., start time.
        # shellcheck disable=SC2206 # numbers and a state letter
        stat=(${line##*) })
        if [ "${line#* (}" = "$1) ${line##*) }" ] && [ "${stat[3]}" = "$shell" ] &&
            { [ "${stat[19]}" -gt "$newest_start" ] ||
                { [ "${stat[19]}" = "$newest_start" ] && [ "$pid" -gt "$newest" ]; }; }; then
            newest=$pid newest_start=${stat[19]}
        fi
        kids=()
        # The list has no line end, so read says it met the end of the file.
        read -r -a kids 2>/dev/null <"/proc/$pid/task/$pid/children" || :
        queue+=("${kids[@]}")
    done
    [ "$newest" != 0 ] && echo "$newest"
}

# Its state letter: S waiting, T stopped, and so on.
state_in_term() {
    local pid
    pid=$(pid_in_term "$1") || return
    awk '{ print $3 }' "/proc/$pid/stat"
}

# Gone, or ended and not yet reaped by its shell; looked for in the whole
# session, where one whose parent has ended is too.
ended_in_term() {
    local shell pid state
    shell=$(pane_pid) || return 0
    pid=$(pgrep -n -x -s "$shell" "$1") || return 0
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || return 0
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
