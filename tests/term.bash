# A real terminal for the suites: tmux on a private socket, one server a test.

TMUX_SOCKET=hello-test-$$

term() {
    tmux -L "$TMUX_SOCKET" "$@"
}

# Stops the test's tmux server and removes its socket, which tmux leaves.
teardown() {
    socket=$(term display-message -p '#{socket_path}' 2>/dev/null) || return 0
    term kill-server
    rm -f "$socket"
}

# The settings of the terminal's line, as `stty -g` gives them.
term_settings() {
    stty -g -F "$(term display-message -p '#{pane_tty}')"
}

# Whether the terminal is set to hand over keys one at a time, unechoed.
term_takes_keys() {
    stty -a -F "$(term display-message -p '#{pane_tty}')" | tr ' ' '\n' >modes
    grep -qx -- -icanon modes && grep -qx -- -echo modes
}
