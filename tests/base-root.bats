#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# scripts/base-root.sh, the maker of make check-fresh's cached Debian roots,
# with a stand-in mmdebstrap first on PATH: one tarball a day per release,
# made once, and unpacked once for the builds that share it; a failed
# download fails with its log and leaves nothing; a cache that someone else
# could have written to is refused.

load helper

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    mkdir bin cache
    # Writes part of its tarball (or, told to, a tarball of the folder
# STAND_IN_TREE), says so, and succeeds unless told to fail;
    # it notes each call and the files it was given open.
    cat >bin/mmdebstrap <<'SH'
#!/bin/bash
echo called >>"$STAND_IN_DIR/calls"
# Alone, not in a pipeline, whose pipes would show while it starts.
ls /proc/$$/fd >"$STAND_IN_DIR/fds"
if [ -n "${STAND_IN_TREE:-}" ]; then
    tar -C "$STAND_IN_TREE" -cf "${!#}" .
else
    printf 'partial' >"${!#}"
fi
echo "I: downloading for $*"
[ -z "${STAND_IN_FAILS:-}" ] || { echo "E: the archive could not be reached"; exit 1; }
SH
    chmod +x bin/mmdebstrap
    export STAND_IN_DIR=$PWD PATH=$PWD/bin:$PATH
    today=$(date -u +%F)
}

base_root() {
    "$HELLO_SOURCE_DIR/scripts/base-root.sh" cache trixie minbase make,git >out 2>err
}

@test "a failed download fails at once with mmdebstrap's log, and leaves no tarball" {
    status=0
    STAND_IN_FAILS=1 base_root || status=$?
    [ "$status" = 1 ] || fail "exit status $status"
    [ ! -s out ] || fail "standard output [$(cat out)]"
    grep -qx 'E: the archive could not be reached' err || fail "mmdebstrap's log not shown: [$(cat err)]"
    [ "$(tail -n 1 err)" = "base-root: mmdebstrap could not make a trixie root" ] ||
        fail "its last line is [$(tail -n 1 err)]"
    [ -z "$(ls cache)" ] || fail "left behind: $(ls cache)"
    # The next call tries again.
    base_root || fail "the next call failed: [$(cat err)]"
    [ "$(wc -l <calls)" = 2 ] || fail "mmdebstrap ran $(wc -l <calls) times, not twice"
}

@test "one tarball a day per release and kind: made once, the older ones of that name gone" {
    touch cache/trixie-minbase-2000-01-01.tar cache/bookworm-minbase-2000-01-01.tar \
        cache/trixie-other-2000-01-01.tar
    for call in first second; do
        base_root || fail "the $call call failed: [$(cat err)]"
        [ "$(cat out)" = "$PWD/cache/trixie-minbase-$today.tar" ] || fail "the $call call printed [$(cat out)]"
        [ ! -s err ] || fail "the $call call said [$(cat err)]"
    done
    [ "$(wc -l <calls)" = 1 ] || fail "mmdebstrap ran $(wc -l <calls) times, not once"
    [ "$(ls cache)" = "bookworm-minbase-2000-01-01.tar
trixie-minbase-$today.tar
trixie-minbase-$today.tar.sha256
trixie-other-2000-01-01.tar" ] || fail "the cache holds:" "$(ls cache)"
}

@test "unpacked: once a day, from the tarball, with an empty build folder; the older ones gone" {
    mkdir -p tree/etc
    echo trixie >tree/etc/hostname
    mkdir cache/trixie-minbase-2000-01-01
    touch cache/trixie-minbase-2000-01-01.tar cache/trixie-minbase-2000-01-01.tar.sha256
    for call in first second; do
        STAND_IN_TREE=$PWD/tree "$HELLO_SOURCE_DIR/scripts/base-root.sh" --unpacked cache trixie minbase \
            make,git >out 2>err || fail "the $call call failed: [$(cat err)]"
        [ "$(cat out)" = "$PWD/cache/trixie-minbase-$today" ] || fail "the $call call printed [$(cat out)]"
        [ ! -s err ] || fail "the $call call said [$(cat err)]"
    done
    [ "$(wc -l <calls)" = 1 ] || fail "mmdebstrap ran $(wc -l <calls) times, not once"
    (cd "cache/trixie-minbase-$today" && find . | LC_ALL=C sort) >found
    printf '%s\n' . ./build ./etc ./etc/hostname | diff - found || fail "the root unpacked holds other files"
    [ "$(ls cache)" = "trixie-minbase-$today
trixie-minbase-$today.tar
trixie-minbase-$today.tar.sha256" ] || fail "the cache holds:" "$(ls cache)"
}

@test "unpacked: a tarball changed since it was made, or not a tarball, is refused in one line, and nothing is left" {
    mkdir tree
    # case | how the tarball is made, or changed | the line said
    while IFS='|' read -r case how line; do
        rm -rf cache && mkdir cache
        eval "$how"
        status=0
        "$HELLO_SOURCE_DIR/scripts/base-root.sh" --unpacked cache trixie minbase make,git >out 2>err ||
            status=$?
        [ "$status" = 1 ] || fail "$case: exit status $status"
        line=${line//@/$PWD/cache/trixie-minbase-$today}
        [ "$(cat err)" = "base-root: $line" ] || fail "$case: it said [$(cat err)]"
        [ ! -s out ] || fail "$case: it printed [$(cat out)]"
        [ ! -e "cache/trixie-minbase-$today" ] && [ -z "$(compgen -G 'cache/*.new')" ] ||
            fail "$case: left in the cache: $(ls -A cache)"
    done <<'CASES'
changed|STAND_IN_TREE=$PWD/tree base_root && echo >>cache/trixie-minbase-*.tar|@.tar does not match the SHA-256 recorded when it was made: not used
not a tarball|true|@.tar could not be unpacked: tar: This does not look like a tar archive
CASES
}

@test "mmdebstrap gets no open file but the standard three, as under bats --jobs" {
    # apt's /bin/sh takes no file number above 9 in mmdebstrap's lines.
    base_root 3>/dev/null 9>/dev/null 11>/dev/null || fail "it failed: [$(cat err)]"
    # 255: bash's own, on its script.
    [ "$(tr '\n' ' ' <fds)" = "0 1 2 255 " ] || fail "mmdebstrap had open: $(tr '\n' ' ' <fds)"
}

@test "made 0755 with its lock and tarball 0644 under umask 000; a name like an option is a path" {
    (umask 000 && "$HELLO_SOURCE_DIR/scripts/base-root.sh" -x trixie minbase make,git >out 2>err) ||
        fail "it failed: [$(cat err)]"
    [ "$(cat out)" = "$PWD/-x/trixie-minbase-$today.tar" ] || fail "it printed [$(cat out)]"
    stat -c '%a %n' -- -x -x/.trixie-minbase.lock -x/trixie-minbase-"$today".tar* >modes
    printf '%s\n' "755 -x" "644 -x/.trixie-minbase.lock" "644 -x/trixie-minbase-$today.tar" \
        "644 -x/trixie-minbase-$today.tar.sha256" | diff - modes || fail "other modes"
}

@test "a cache someone else could write to, a linked lock or a changed tarball: refused in one line" {
    [ "$(id -u)" = 0 ] || skip "needs root, to give folders to another user"
    echo kept >target
    # case | how the cache is made unsafe | the line said
    while IFS='|' read -r case how line; do
        rm -rf above
        mkdir -p above/cache
        base() {
            "$HELLO_SOURCE_DIR/scripts/base-root.sh" above/cache trixie minbase make,git >out 2>err
        }
        [ "$case" != changed ] || base || fail "$case: the first call failed: [$(cat err)]"
        eval "$how"
        rm -f calls
        had=
        [ ! -e above/cache ] || had=yes
        status=0
        base || status=$?
        [ -n "$had" ] || [ ! -e above/cache ] || fail "$case: it made the cache in a folder it refused"
        [ "$status" = 1 ] || fail "$case: exit status $status"
        line=${line//@/$PWD} line=${line//TODAY/$today}
        [ "$(cat err)" = "base-root: $line" ] || fail "$case: it said [$(cat err)]"
        [ ! -s out ] || fail "$case: it printed [$(cat out)]"
        [ ! -e calls ] || fail "$case: mmdebstrap ran"
        [ "$(cat target)" = kept ] || fail "$case: the lock's target was written"
    done <<'CASES'
owned|chown nobody above/cache|@/above/cache is owned by nobody, not root: not used for the cache
owned above|chown nobody above|@/above is owned by nobody, not root: not used for the cache
group-writable|chmod 775 above/cache|@/above/cache (owned by root) is writable by others than its owner: not used for the cache
sticky|chmod 1777 above/cache|@/above/cache (owned by root) is writable by others than its owner: not used for the cache
writable above|chmod 777 above|@/above (owned by root) is writable by others than its owner: not used for the cache
sticky above, another's|chown nobody above && chmod 1777 above|@/above is owned by nobody, not root: not used for the cache
not yet made, in another's|rmdir above/cache && chown nobody above|@/above is owned by nobody, not root: not used for the cache
linked lock|ln -s ../../target above/cache/.trixie-minbase.lock|@/above/cache/.trixie-minbase.lock is a symbolic link: not used as the lock
changed|echo >>above/cache/trixie-minbase-*.tar|@/above/cache/trixie-minbase-TODAY.tar does not match the SHA-256 recorded when it was made: not used
CASES
}
