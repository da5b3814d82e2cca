#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# scripts/base-root.sh, the maker of make check-fresh's cached Debian roots,
# with a stand-in mmdebstrap first on PATH: one tarball a day per release,
# made once; a failed download fails with its log and leaves nothing.

load helper

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    mkdir bin cache
    # Writes part of its tarball, says so, and succeeds unless told to fail;
    # it notes each call and the files it was given open.
    cat >bin/mmdebstrap <<'SH'
#!/bin/bash
echo called >>"$STAND_IN_DIR/calls"
# Alone, not in a pipeline, whose pipes would show while it starts.
ls /proc/$$/fd >"$STAND_IN_DIR/fds"
printf 'partial' >"${!#}"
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
        [ "$(cat out)" = "cache/trixie-minbase-$today.tar" ] || fail "the $call call printed [$(cat out)]"
        [ ! -s err ] || fail "the $call call said [$(cat err)]"
    done
    [ "$(wc -l <calls)" = 1 ] || fail "mmdebstrap ran $(wc -l <calls) times, not once"
    [ "$(ls cache)" = "bookworm-minbase-2000-01-01.tar
trixie-minbase-$today.tar
trixie-other-2000-01-01.tar" ] || fail "the cache holds:" "$(ls cache)"
}

@test "mmdebstrap gets no open file but the standard three, as under bats --jobs" {
    # apt's /bin/sh takes no file number above 9 in mmdebstrap's lines.
    base_root 3>/dev/null 9>/dev/null 11>/dev/null || fail "it failed: [$(cat err)]"
    # 255: bash's own, on its script.
    [ "$(tr '\n' ' ' <fds)" = "0 1 2 255 " ] || fail "mmdebstrap had open: $(tr '\n' ' ' <fds)"
}
