# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Shared by the suites. CTest passes the program to run as HELLO_CMD, a CMake
# list with the emulator (Wine) first when there is one, and the platform the
# program was built for as HELLO_SYSTEM (Linux or Windows).

if [ -n "${HELLO_CMD:-}" ]; then
    IFS=';' read -r -a HELLO <<<"$HELLO_CMD"
    EMULATOR=("${HELLO[@]:0:${#HELLO[@]}-1}")
fi

# What our own PAUSE (Linux) writes before it waits; a line end follows.
# shellcheck disable=SC2034 # for the suites
PAUSE_PROMPT='Press any key to continue . . . '

# Each test runs in a scratch directory of its own; on Linux a PAUSE comes
# first on PATH: the recording stand-in, unless the suite sets PAUSE_DIR.
setup() {
    cd "$BATS_TEST_TMPDIR" || return
    if [ "$HELLO_SYSTEM" = Linux ]; then
        PATH="${PAUSE_DIR:-$BATS_TEST_DIRNAME/bin}:$PATH"
    fi
}

fail() {
    printf '%s\n' "$@" >&2
    return 1
}

# The program, with standard input from $HELLO_STDIN (/dev/null by default)
# so that a stand-in never waits on the terminal bats was started from.
hello() {
    "${HELLO[@]}" "$@" <"${HELLO_STDIN:-/dev/null}"
}

# The program's command line, run straight through the platform's command
# interpreter: what the program must amount to, besides its greeting.
pause_directly() {
    if [ "$HELLO_SYSTEM" = Windows ]; then
        "${EMULATOR[@]}" cmd /c 'PAUSE >> void' <"${HELLO_STDIN:-/dev/null}"
    else
        sh -c 'PAUSE >> void' <"${HELLO_STDIN:-/dev/null}"
    fi
}

# Ends the Wine session, if one runs, so that the next program starts a new
# one and Wine loads its drivers again. The suites run side by side in the
# build's prefix, through its one server, which is not ours to end: the
# first call moves the test to a copy of that prefix of its own, whose
# server it may end, and does at its end. Called from setup_file, it moves
# the whole file, whose tests then share the copy, one after another.
stop_wine() {
    [ "$HELLO_SYSTEM" = Windows ] || return 0
    own_wine_prefix || return
    wine_server --kill 2>/dev/null || true
    wine_server --wait 2>/dev/null || true
}

# Wine's server, without TMPDIR, as scripts/wine.sh runs Wine.
wine_server() {
    env -u TMPDIR wineserver "$@"
}

# A copy of the prefix, which the wine-prefix fixture made once: far cheaper
# than making one. Debian's Wine names, in the prefix's file `wineserver`,
# the folder in /tmp where its server keeps its socket: the copy gets a
# folder of its own, which ends with it.
own_wine_prefix() {
    local dir=${BATS_TEST_TMPDIR:-$BATS_FILE_TMPDIR}/wineprefix
    [ -z "${OWN_WINEPREFIX:-}" ] || return 0
    cp -a "$HELLO_WINEPREFIX" "$dir" && rm -f "$dir/wineserver" || return
    export WINEPREFIX=$dir HELLO_WINEPREFIX=$dir OWN_WINEPREFIX=$dir
}

# Ends the session of the test's own prefix, if it has one.
end_own_wine() {
    [ -n "${OWN_WINEPREFIX:-}" ] &&
        [ "$OWN_WINEPREFIX" = "${BATS_TEST_TMPDIR:-$BATS_FILE_TMPDIR}/wineprefix" ] || return 0
    end_wine_of "$OWN_WINEPREFIX"
}

# Ends the session of a prefix the test made, and removes its server's folder.
end_wine_of() {
    WINEPREFIX=$1 wine_server --kill 2>/dev/null || true
    WINEPREFIX=$1 wine_server --wait 2>/dev/null || true
    local server
    server=$(cat "$1/wineserver" 2>/dev/null) || return 0
    [[ $server != wine-* || $server == */* ]] || rm -rf "/tmp/$server"
}

teardown() {
    end_own_wine
}

# Runs a command where the program finds no command interpreter to start.
without_interpreter() {
    if [ "$HELLO_SYSTEM" = Windows ]; then
        WINEDLLOVERRIDES=cmd.exe=d "$@"
    else
        with_usr_bin_holding -- "$@"
    fi
}

# Runs a command with /usr/bin (and so /bin, on Debian) holding copies of
# the tools named before "--" and nothing else, wherever a program looks.
with_usr_bin_holding() {
    local bin
    bin=$(mktemp -d -p "$BATS_TEST_TMPDIR")
    while [ "$1" != -- ]; do
        cp -L "$(command -v "$1")" "$bin/"
        shift
    done
    shift
    # shellcheck disable=SC2016 # for the shell in the namespace
    PATH=/usr/bin:/bin unshare --map-root-user --mount sh -c \
        'mount --bind "$0" /usr/bin && exec "$@"' "$bin" "$@"
}

# Leaves fd 8 open on a pipe whose reader has gone.
open_pipe_without_reader() {
    mkfifo pipe
    # shellcheck disable=SC2094 # reader and writer of one pipe, on purpose
    exec 7<>pipe 8>pipe 7<&-
    rm pipe
}

# Starts a command in the background, reading a pipe that stays empty until
# send_key_and_wait.
start_on_empty_pipe() {
    mkfifo keys
    exec 5<>keys
    "$@" <keys 5>&- &
    pid=$!
}

still_running() {
    kill -0 "$pid"
}

# Sends one key down that pipe, closes it and waits for the command, whose
# exit status it returns.
send_key_and_wait() {
    printf k >&5
    exec 5>&-
    wait "$pid"
}

# Runs a command with its standard input made non-blocking, as a program
# before may have left it. The flag belongs to the open file, so whatever
# shares it (a terminal's shell) keeps it afterwards.
# shellcheck disable=SC2016,SC2034 # for perl; for the suites
NONBLOCKING=(perl -MFcntl -e
    'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die; exec { $ARGV[0] } @ARGV or die')

# With the program started by start_on_empty_pipe: its command starts, the
# program still runs a second later, and the key ends it with status 0.
expect_waits_then_ends_by_key() {
    wait_for test -s void || fail "the command never started"
    sleep 1
    still_running || fail "the program ended while its command waited"
    local status=0
    send_key_and_wait || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
}

# Waits up to WAIT_SECONDS (20) for a command to succeed. bats traces each
# command for its report of a failure, which a poll's own commands are not;
# on a loaded machine that tracing was much of what polling cost.
wait_for() {
    local tries=$((${WAIT_SECONDS:-20} * 10)) traced status=0
    traced=$(trap -p DEBUG)
    trap - DEBUG
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { status=1; break; }
        sleep 0.1
    done
    eval "$traced"
    return "$status"
}

# Runs the command line alone, directly, in ./direct with the same standard
# input: it leaves there the `void` and the standard error (err) that the
# program must match. Prints the path to that `void`.
expected_void() {
    mkdir -p direct
    (cd direct && pause_directly >/dev/null 2>err)
    echo direct/void
}

# Copies the source tree, without builds or history, to a new directory $1.
copy_source() {
    mkdir -p "$1"
    tar -C "$HELLO_SOURCE_DIR" --exclude=./build --exclude=./.git -cf - . |
        tar -C "$1" -xf -
}

# The version resource and the manifest of a Windows program, a fact a line.
pe_facts() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET

import pefile

pe = pefile.PE(sys.argv[1])
fixed = pe.VS_FIXEDFILEINFO[0]
for kind in "File", "Product":
    ms, ls = getattr(fixed, kind + "VersionMS"), getattr(fixed, kind + "VersionLS")
    print(f"fixed {kind}Version {ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        for key, value in sorted(table.entries.items()):
            print(key.decode(), value.decode())
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if kind.id != pefile.RESOURCE_TYPE["RT_MANIFEST"]:
        continue
    for name in kind.directory.entries:
        for lang in name.directory.entries:
            data = lang.data.struct
            root = ET.fromstring(pe.get_data(data.OffsetToData, data.Size))
            print("manifest", name.id)
            for element in root.iter():
                tag = element.tag.split("}")[1]
                print(" ", tag, *(f"{k}={v}" for k, v in element.attrib.items()))
PY
}
