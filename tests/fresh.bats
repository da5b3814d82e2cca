#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The README's commands as a newcomer types them on a fresh Debian: the
# minimal base system of one release with make, git and ca-certificates, and
# a clone of the commit under test. The release is this file's name: each
# tests/fresh/RELEASE.bats is a link to it, so that every case runs on every
# release. Each case has a root of its own (scripts/in-root.sh), and the
# cases run side by side (bats --jobs). Each release's base system is
# downloaded once a day and kept in HELLO_FRESH_CACHE. Each case says its
# release and how long it took; its screen or log stays in
# HELLO_FRESH_LOGS/RELEASE.

TESTS_DIR=$(dirname "$(readlink -f "$BATS_TEST_FILENAME")")
load "$TESTS_DIR/helper"
load "$TESTS_DIR/term"

HELLO_SOURCE_DIR=${HELLO_SOURCE_DIR:-$(cd "$TESTS_DIR/.." && pwd)}
FRESH_CACHE=${HELLO_FRESH_CACHE:-/var/cache/hello-fresh}
# A Debian release's code name (bookworm, trixie).
RELEASE=$(basename "$BATS_TEST_FILENAME" .bats)
FRESH_LOGS=${HELLO_FRESH_LOGS:-$HELLO_SOURCE_DIR/build/fresh}/$RELEASE
IN_ROOT=$HELLO_SOURCE_DIR/scripts/in-root.sh

# Today's base system of the release, as a tarball, made if it is not there
# yet.
base_system() {
    "$HELLO_SOURCE_DIR/scripts/base-root.sh" "$FRESH_CACHE" "$RELEASE" minbase \
        make,git,ca-certificates 2>"$FRESH_LOGS/base.log" ||
        fail "mmdebstrap failed: see $FRESH_LOGS/base.log"
}

setup_file() {
    if [ "$RELEASE" = fresh ]; then
        fail "the release is the file's name: run tests/fresh/RELEASE.bats"
        return
    fi
    mkdir -p "$FRESH_LOGS"
    BASE=$(base_system) || return
    # The commit under test, with any uncommitted change to tracked files.
    local rev
    rev=$(git -C "$HELLO_SOURCE_DIR" stash create)
    git init -q --bare "$BATS_FILE_TMPDIR/hello.git"
    git -C "$HELLO_SOURCE_DIR" push -q "$BATS_FILE_TMPDIR/hello.git" "${rev:-HEAD}:refs/heads/main"
    git -C "$BATS_FILE_TMPDIR/hello.git" symbolic-ref HEAD refs/heads/main
    export BASE
}

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    case_name=${BATS_TEST_DESCRIPTION#"$RELEASE: "}
    case_name=${case_name%%:*}
    log=$FRESH_LOGS/$case_name.log
    screen=$FRESH_LOGS/$case_name.screen
    rm -f "$log" "$screen"
    started=$SECONDS
}

teardown() {
    local pid
    pid=$(term display-message -p '#{pane_pid}' 2>/dev/null) || pid=
    term_stop
    # The root goes once nothing in it runs any more.
    [ -z "$pid" ] || WAIT_SECONDS=60 wait_for gone "$pid"
    rm -rf "$BATS_TEST_TMPDIR"/root*
}

gone() {
    ! kill -0 "$1" 2>/dev/null
}

fail() {
    if term has-session 2>/dev/null; then
        term capture-pane -p -S - >"$screen"
        set -- "$@" "the screen: $screen"
    elif [ -s "$log" ]; then
        set -- "$@" "the log: $log"
    fi
    printf '%s\n' "$@" >&2
    return 1
}

# Tells how long the case took, beside bats' own report.
took() {
    echo "# $RELEASE: $case_name: $1 after $((SECONDS - started)) s" >&3
}

# Makes the root $1, and in it the user $2 (root or, with sudo and no
# password, one of its own) with a clone of the commit under test in ~/hello.
new_root() {
    local root=$BATS_TEST_TMPDIR/$1 user=$2
    mkdir "$root"
    tar -C "$root" -xf "$BASE"
    cp -a "$BATS_FILE_TMPDIR/hello.git" "$root/srv/"
    if [ "$user" != root ]; then
        in_root "$1" sh -c "apt-get update -q && apt-get install -y -q sudo &&
            useradd -m -s /bin/bash $user && chown -R $user /srv/hello.git &&
            echo '$user ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/$user" >>"$log" 2>&1 ||
            fail "could not make the user $user"
    fi
    in_root "$1" runuser -l "$user" -c 'git clone -q /srv/hello.git hello' >>"$log" 2>&1 ||
        fail "could not clone as $user"
}

in_root() {
    local root=$1
    shift
    "$IN_ROOT" --bind "$(build_cache "$root")" /var/cache/hello-build "$BATS_TEST_TMPDIR/$root" "$@"
}

# The release build's cache (its build root), one a run for all the roots
# of the Debian release that the root $1 runs: each release makes it once,
# with its own mmdebstrap. A run of every release's cases shares the folder
# HELLO_FRESH_RUN.
build_cache() {
    local release dir
    release=$(sed -n 's/^VERSION_CODENAME=//p' "$BATS_TEST_TMPDIR/$1/etc/os-release")
    dir=${HELLO_FRESH_RUN:-$BATS_RUN_TMPDIR}/build-cache-$release
    (umask 022 && mkdir -p "$dir") && echo "$dir"
}

# Where the user $2's files are, seen from outside the root $1.
home_of() {
    if [ "$2" = root ]; then
        echo "$BATS_TEST_TMPDIR/$1/root"
    else
        echo "$BATS_TEST_TMPDIR/$1/home/$2"
    fi
}

# Logs the user $2 in on a terminal of its own, in the root $1, and types
# the line $3 there. The line notes its status in ~/status.
type_at_login() {
    # shellcheck disable=SC2016 # for the shell in the root
    term_start 100 30 "exec '$IN_ROOT' --bind '$(build_cache "$1")' /var/cache/hello-build \
        '$BATS_TEST_TMPDIR/$1' sh -c '
        chown \"\$0\" \"\$(tty)\" && exec setsid --ctty --wait runuser -l \"\$0\"' $2"
    term send-keys -l "$3; echo \$? >~/status"
    term send-keys Enter
}

# The screen's last line that holds anything is the greeting alone, with
# the cursor right after it.
greeting_alone_last() {
    local last
    term capture-pane -p | awk 'NF { n = NR; line = $0 } END { print n - 1; print line }' >last
    last=$(term display-message -p '#{cursor_x} #{cursor_y}')
    [ "$(sed -n 2p last)" = hello ] && [ "$last" = "5 $(sed -n 1p last)" ]
}

# The greeting alone, and the command's void in the directory $1; or the
# typed line has ended, its status in $2.
waiting_in_or_ended() {
    { greeting_alone_last && test -s "$1/void"; } || test -e "$2"
}

# With the line typed in the root $1 by the user $2 ending in the program
# started in the directory $3 (below the home): it shows the greeting alone
# while the prompt $4 is in void, waits for a key, and ends with status 0.
expect_greeting_then_key() {
    local home dir
    home=$(home_of "$1" "$2")
    dir=$home/$3
    WAIT_SECONDS=900 wait_for waiting_in_or_ended "$dir" "$home/status" ||
        fail "hello never showed alone on the last line, waiting"
    [ ! -e "$home/status" ] || fail "it ended with status $(cat "$home/status") before waiting"
    took "hello waiting"
    sleep 1
    [ ! -e "$home/status" ] || fail "the program ended without a key"
    greeting_alone_last || fail "the greeting did not stay alone while it waited"
    term send-keys x
    WAIT_SECONDS=30 wait_for test -s "$home/status" || fail "a key did not end it"
    [ "$(cat "$home/status")" = 0 ] || fail "exit status $(cat "$home/status")"
    grep -qF "$4" "$dir/void" || fail "void holds [$(cat -v "$dir/void")], not the prompt"
}

WINE_PROMPT='Press any key to continue...'

# README's commands of one build or one test, but the fresh check's own.
one_test_commands() {
    sed -n '/^## One build, one test/,/^## /s/^    \([^ ]\)/\1/p' "$HELLO_SOURCE_DIR/README.md" |
        sed 's/  *# .*//' | grep -v '^bats .*tests/fresh'
}

# The longest cases first, so that they never start last.
@test "$RELEASE: every goal that builds, one after another in one tree, then make test: it passes" {
    new_root root root
    local goal
    for goal in run run-native install bench test; do
        in_root root setsid --wait runuser -l root -c "cd hello && make $goal" </dev/null >>"$log" 2>&1 ||
            fail "make $goal failed, after the goals before it"
    done
    took "passed"
}

@test "$RELEASE: make test: with no terminal and no standard input, it passes; then make run, make run-native and README's one-test commands" {
    new_root root root
    in_root root setsid --wait runuser -l root -c 'cd hello && make test' </dev/null >>"$log" 2>&1 ||
        fail "make test failed"
    took "passed"
    local goal line
    for goal in run run-native; do
        in_root root setsid --wait runuser -l root -c "cd hello && make $goal" </dev/null >"$log.$goal" 2>&1 ||
            fail "make $goal after make test failed: see $log.$goal"
        ! grep -E '^(setup|build): ' "$log.$goal" || fail "make $goal after make test installed or built"
    done
    one_test_commands >commands
    [ -s commands ] || fail "README has no one-test commands"
    while IFS= read -r line; do
        in_root root setsid --wait runuser -l root -c "cd hello && $line" </dev/null >>"$log" 2>&1 ||
            fail "after make test, failed: $line"
    done <commands
    took "the rest passed"
}

@test "$RELEASE: set-up: every package that any goal names, this release offers" {
    new_root root root
    # apt-get as told, but simulated: nothing is installed.
    echo 'APT::Get::Simulate "true";' >"$BATS_TEST_TMPDIR/root/root/simulate.conf"
    in_root root runuser -l root -c 'cd hello && APT_CONFIG=~/simulate.conf \
        scripts/setup.sh run run-native test bench dist check-release check-fresh' </dev/null >>"$log" 2>&1 ||
        fail "the set-up failed"
    took "all offered"
}

@test "$RELEASE: make run: hello under Wine in a terminal, a key, status 0" {
    new_root root root
    type_at_login root root 'cd hello && make run'
    expect_greeting_then_key root root hello "$WINE_PROMPT"
}

@test "$RELEASE: make run-native: the Linux build in a terminal, a key, status 0" {
    new_root root root
    type_at_login root root 'cd hello && make run-native'
    expect_greeting_then_key root root hello "$PAUSE_PROMPT"
}

@test "$RELEASE: make run as a user with sudo: in that user's own terminal, the same" {
    new_root root newcomer
    type_at_login root newcomer 'cd hello && make run'
    expect_greeting_then_key root newcomer hello "$WINE_PROMPT"
}

@test "$RELEASE: source archive: make dist's, unpacked in a second root, make run-native" {
    new_root root root
    in_root root runuser -l root -c 'cd hello && make dist' </dev/null >>"$log" 2>&1 ||
        fail "make dist failed"
    took "make dist done"
    new_root root-unpacked root
    local dist=$BATS_TEST_TMPDIR/root/root/hello/build/dist archive
    archive=$(awk '$2 ~ /^hello-[0-9.]+\.tar\.gz$/ { print $2 }' "$dist/SHA256SUMS")
    [ -n "$archive" ] || fail "SHA256SUMS names no source archive"
    tar -C "$BATS_TEST_TMPDIR/root-unpacked/root" -xzf "$dist/$archive"
    type_at_login root-unpacked root "cd ${archive%.tar.gz} && make run-native"
    expect_greeting_then_key root-unpacked root "${archive%.tar.gz}" "$PAUSE_PROMPT"
}

@test "$RELEASE: make install: then hello from PATH in a terminal, a key, status 0" {
    new_root root root
    type_at_login root root 'cd hello && make install && cd && hello'
    expect_greeting_then_key root root . "$PAUSE_PROMPT"
}

@test "$RELEASE: make dist here and on bookworm gives the same SHA256SUMS, and each checks on the other" {
    # The release's own build root is bookworm's: the other releases are
    # compared with it.
    [ "$RELEASE" != bookworm ] || skip "bookworm is the release build's own: the others compare with it"
    local root pids=() status=() bookworm
    bookworm=$("$HELLO_SOURCE_DIR/scripts/base-root.sh" "$FRESH_CACHE" bookworm minbase \
        make,git,ca-certificates 2>"$FRESH_LOGS/base-bookworm.log") ||
        fail "mmdebstrap failed: see $FRESH_LOGS/base-bookworm.log"
    new_root root root
    BASE=$bookworm new_root root-bookworm root
    for root in root root-bookworm; do
        in_root "$root" runuser -l root -c 'cd hello && make dist' </dev/null >"$log.$root" 2>&1 &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" && status+=(0) || status+=($?)
    done
    [ "${status[*]}" = "0 0" ] || fail "make dist failed (status ${status[*]}): see $log.root, $log.root-bookworm"
    took "both releases made"
    diff "$BATS_TEST_TMPDIR"/root{,-bookworm}/root/hello/build/dist/SHA256SUMS >>"$log" ||
        fail "the two hosts' SHA256SUMS differ"
    # Each release, taken to the other host, is what its source builds there.
    while read -r root from; do
        cp -a "$BATS_TEST_TMPDIR/$from/root/hello/build/dist" "$BATS_TEST_TMPDIR/$root/srv/release"
        in_root "$root" runuser -l root -c 'cd hello && make check-release DIST=/srv/release' \
            </dev/null >>"$log.$root" 2>&1 || fail "check-release of $from's release failed: see $log.$root"
    done <<'PAIRS'
root root-bookworm
root-bookworm root
PAIRS
    took "each checked on the other"
}
