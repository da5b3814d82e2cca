#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The cached Debian roots (release/roots.py, through scripts/base-root.sh, as
# make check-fresh asks for them; the release's build roots are the same),
# with a stand-in mmdebstrap first on PATH: one tarball a day per release,
# made once, and unpacked once for the builds that share it; a failed
# download fails with its log and leaves nothing; a cache that someone else
# could have written to is refused.

load helper

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    mkdir bin cache
    # Writes part of its tarball (or, told to in ./stand-in.tree, a tarball
    # of the folder named there), says so, and succeeds unless told to fail
    # (./stand-in.fails); it notes each call and the files it was given
    # open. Told in files: it gets an environment of the tool's, not ours.
    cat >bin/mmdebstrap <<SH
#!/bin/bash
dir=$PWD
SH
    cat >>bin/mmdebstrap <<'SH'
echo called >>"$dir/calls"
# Alone, not in a pipeline, whose pipes would show while it starts.
ls /proc/$$/fd >"$dir/fds"
if [ -s "$dir/stand-in.tree" ]; then
    tar -C "$(cat "$dir/stand-in.tree")" -cf "${!#}" .
else
    printf 'partial' >"${!#}"
fi
echo "I: downloading for $*"
[ ! -e "$dir/stand-in.fails" ] || { echo "E: the archive could not be reached"; exit 1; }
SH
    chmod +x bin/mmdebstrap
    export PATH=$PWD/bin:$PATH
    today=$(date -u +%F)
}

# The user nobody may pass through the folders down to this test's own.
reachable_by_nobody() {
    chmod o+x "$BATS_RUN_TMPDIR" "${BATS_TEST_TMPDIR%/*}" "$BATS_TEST_TMPDIR"
}

base_root() {
    "$HELLO_SOURCE_DIR/scripts/base-root.sh" cache trixie minbase make,git >out 2>err
}

@test "a failed download fails at once with mmdebstrap's log, and leaves no tarball" {
    status=0
    touch stand-in.fails
    base_root || status=$?
    rm stand-in.fails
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

@test "unpacked: once a day, from the tarball, for nobody alone, with no set-user-ID program; the older ones gone" {
    [ "$(id -u)" = 0 ] || skip "needs root, to give the roots to nobody's group"
    reachable_by_nobody
    mkdir -p tree/etc tree/bin
    echo trixie >tree/etc/hostname
    printf '#!/bin/sh\n' >tree/bin/su && chmod 4755 tree/bin/su
    yesterday=$(date -u -d yesterday +%F)
    mkdir -p cache/roots/trixie-minbase-2000-01-01 "cache/roots/trixie-minbase-$yesterday" \
        "cache/roots/trixie-minbase-$today.new/half"
    touch cache/trixie-minbase-2000-01-01.tar cache/trixie-minbase-2000-01-01.tar.sha256
    for call in first second; do
        echo "$PWD/tree" >stand-in.tree
        "$HELLO_SOURCE_DIR/scripts/base-root.sh" --unpacked cache trixie minbase \
            make,git >out 2>err || fail "the $call call failed: [$(cat err)]"
        [ "$(cat out)" = "$PWD/cache/roots/trixie-minbase-$today" ] || fail "the $call call printed [$(cat out)]"
        [ ! -s err ] || fail "the $call call said [$(cat err)]"
    done
    [ "$(wc -l <calls)" = 1 ] || fail "mmdebstrap ran $(wc -l <calls) times, not once"
    (cd "cache/roots/trixie-minbase-$today" && find . -printf '%M %p\n' | LC_ALL=C sort -k 2) >found
    printf '%s\n' 'drwxr-xr-x .' 'drwxr-xr-x ./bin' '-rwxr-xr-x ./bin/su' 'drwxr-xr-x ./build' \
        'drwxr-xr-x ./etc' '-rw-r--r-- ./etc/hostname' | diff - found || fail "the root unpacked holds other files"
    [ "$(stat -c '%a %U %g' cache/roots)" = "710 root $(id -g nobody)" ] ||
        fail "the roots are reached by others: $(stat -c '%a %U %g' cache/roots)"
    (cd cache && find . -mindepth 1 -maxdepth 2 ! -path './roots/*/*' | LC_ALL=C sort) >kept
    printf '%s\n' ./.trixie-minbase.lock ./roots "./roots/trixie-minbase-$today" "./roots/trixie-minbase-$yesterday" \
        "./trixie-minbase-$today.tar" "./trixie-minbase-$today.tar.sha256" | LC_ALL=C sort |
        diff - kept || fail "the cache holds other things"
}

@test "unpacked: a changed tarball, one that does not unpack, a linked root or one nobody cannot reach is refused in one line, and nothing is left" {
    [ "$(id -u)" = 0 ] || skip "needs root, to give the roots to nobody's group"
    reachable_by_nobody
    mkdir tree
    # case | how the cache is made or changed | the line said
    while IFS='|' read -r case how line; do
        rm -rf cache above elsewhere stand-in.tree && mkdir -p cache elsewhere
        here=cache
        eval "$how"
        status=0
        "$HELLO_SOURCE_DIR/scripts/base-root.sh" --unpacked "$here" trixie minbase make,git >out 2>err ||
            status=$?
        [ "$status" = 1 ] || fail "$case: exit status $status"
        line=${line//@/$PWD/$here} line=${line//TODAY/$today}
        [ "$(cat err)" = "base-root: $line" ] || fail "$case: it said [$(cat err)]"
        [ ! -s out ] || fail "$case: it printed [$(cat out)]"
        [ -L "$here/roots/trixie-minbase-$today" ] || [ ! -e "$here/roots/trixie-minbase-$today" ] &&
            [ -z "$(compgen -G "$here/roots/*.new")" ] && [ -z "$(ls -A elsewhere)" ] ||
            fail "$case: left behind:" "$(ls -AR "$here" elsewhere)"
    done <<'CASES'
changed|echo "$PWD/tree" >stand-in.tree && base_root && echo >>cache/trixie-minbase-*.tar|@/trixie-minbase-TODAY.tar does not match the SHA-256 recorded when it was made: not used
not a tarball|true|@/trixie-minbase-TODAY.tar could not be unpacked: tar: This does not look like a tar archive
linked root|mkdir cache/roots && ln -s ../../elsewhere cache/roots/trixie-minbase-$today|@/roots/trixie-minbase-TODAY is a symbolic link: not used for the builds
out of nobody's reach|mkdir -m 700 above && here=above/cache|@/roots is out of reach of the user nobody, whom the builds run as: not used for the builds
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
        case $case in changed) base || fail "$case: the first call failed: [$(cat err)]" ;; esac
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
