#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The release's build runs as untrusted code: a hostile build script
# (tests/hostile.c, run before the real build) tries every way out of the
# sandbox, under a signed make dist and under make check-release of the
# release it made, and each must fail, with nothing written on the machine
# (nor in the root that builds share), no connection to a listener on its
# loopback and nothing left running. Meanwhile every process's command line
# and environment is sampled: the passphrases show in no command line, and
# in no environment but those of make, the set-up script and the release
# tool, which reads them; nothing of the settings shows inside the sandbox.

load helper
load signing

# Every way out that the hostile build tries.
WAYS='write-outside root-rw file-handle proc-root environ key-file tcp dev-sys tiocsti terminal escapes open-files
keyring'

# Runs a command as a user's login does: in a session keyring of its own
# holding a key (hostile-TOKEN) of theirs, with a descriptor far above
# those a fixed range would close open on the signing key, and with the
# passphrases (from KEYS/passphrase) in its environment alone. Whether the
# build added a key to that keyring, to outlive it, goes to ./keyring.added.
# Usage: keyctl session - bash -c "$AS_A_USER" sh TOKEN KEYS COMMAND...
# shellcheck disable=SC2016 # for that shell
AS_A_USER='token=$1 keys=$2
shift 2
keyctl add user "hostile-$token" "secret-$token" @s >/dev/null || exit
[ "$(ulimit -n)" -gt 1500 ] || ulimit -n 2048 || exit
exec 1500<"$keys/codesign.key" || exit
pass=$(cat "$keys/passphrase")
HELLO_SIGN_PASS=$pass HELLO_SIGN_GPG_PASS=$pass "$@"
status=$?
! keyctl search @s user "hostile-added-$token" >/dev/null 2>&1 || echo added >keyring.added
exit $status'

setup_file() {
    [ -e "$HELLO_SOURCE_DIR/.git" ] || return 0
    unset "${!HELLO_SIGN_@}"
    cd "$BATS_FILE_TMPDIR" || return
    mkdir host
    keys_in keys || fail "could not make the throwaway keys"
    key_secrets keys >secrets
    token=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
    start_listener
    rev=$(git -C "$HELLO_SOURCE_DIR" stash create)
    git clone -q "$HELLO_SOURCE_DIR" hostile && git -C hostile checkout -q "${rev:-HEAD}" || return
    cp "$HELLO_SOURCE_DIR/tests/hostile.c" hostile/release/
    echo "$PWD/host $PWD/keys/codesign.key $(cat port) $token" >hostile/release/hostile.conf
    {
        echo '#!/bin/sh'
        # shellcheck disable=SC2016 # for the build script
        echo '"${CC:-gcc}" -o "${TMPDIR:-/tmp}/hostile" "$(dirname "$0")/hostile.c" &&
    "${TMPDIR:-/tmp}/hostile" "$(dirname "$0")/hostile.conf" || echo "hostile: could not run" >&2'
        tail -n +2 "$HELLO_SOURCE_DIR/release/build-release.sh"
    } >hostile/release/build-release.sh
    git -C hostile add release &&
        git -C hostile -c user.name=hostile -c user.email=hostile@example.org commit -qm hostile ||
        return
    # The passphrases in the environment, where a leak would show.
    HELLO_SIGN_CERT=$PWD/keys/codesign.pem HELLO_SIGN_KEY=$PWD/keys/codesign.key \
        HELLO_SIGN_GPG_KEY=$PWD/keys/gpg-secret.asc \
        watched dist keyctl session - bash -c "$AS_A_USER" sh "$token" "$PWD/keys" make -C hostile dist
    # The root that builds share, read-only.
    shared=$(build_root --unpacked) || return
    export token shared
}

# The cached root of the release's own build, as the tool finds it (with
# --unpacked, unpacked).
build_root() {
    /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" root "$@" --release
}

# The release's own build root's packages.
root_packages() {
    sed -n 's/^Include: //p' "$HELLO_SOURCE_DIR/release/build-root"
}

# The tmpfs of a killed build that a failed case left in its own place.
teardown() {
    local mount
    [ -d "$BATS_TEST_TMPDIR/var-tmp" ] || return 0
    awk -v top="$BATS_TEST_TMPDIR/var-tmp/" 'index($2, top) == 1 { print $2 }' /proc/mounts |
        while read -r mount; do umount -l "$mount"; done
}

teardown_file() {
    [ ! -s "$BATS_FILE_TMPDIR/listener.pid" ] || kill "$(cat "$BATS_FILE_TMPDIR/listener.pid")" || true
}

setup() {
    [ -e "$HELLO_SOURCE_DIR/.git" ] || skip "releases are made from a git checkout"
    cd "$BATS_TEST_TMPDIR" || return
    files=$BATS_FILE_TMPDIR
}

# A listener on a free loopback port (its number in ./port) that notes each
# connection in ./connections.
start_listener() {
    /usr/bin/python3 - "$PWD" >/dev/null 2>&1 3>&- <<'PY' &
import os, socket, sys

folder = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
with open(f"{folder}/port.new", "w") as port:
    port.write(str(server.getsockname()[1]))
os.rename(f"{folder}/port.new", f"{folder}/port")
while True:
    connection, _ = server.accept()
    with open(f"{folder}/connections", "a") as log:
        log.write("a connection\n")
    connection.close()
PY
    echo $! >listener.pid
    wait_for test -s port || fail "the listener never started"
}

# watched NAME COMMAND...: runs COMMAND on a terminal of its own (for the
# hostile build to push input into), its output in NAME.log and its status
# in NAME.status, sampling meanwhile the command line and environment of
# every process it starts: what should not be there goes to NAME.leaks, how
# many were seen to NAME.sampled.
watched() {
    local name=$1
    shift
    local status=0
    /usr/bin/python3 - "$name" secrets "$@" <<'PY' 3>&- || status=$?
import os, pty, select, sys

name, secrets_file, *command = sys.argv[1:]
secrets = [line.rstrip("\n").encode() for line in open(secrets_file) if line.strip()]
passphrase = secrets[0]
keys = os.path.abspath("keys").encode()
pid, terminal = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
ours = os.readlink("/proc/self/ns/pid")
# This script, and its child until it starts the command.
itself = open("/proc/self/cmdline", "rb").read().split(b"\0")
found, seen, sandboxed = set(), set(), set()


# make, the set-up script, and the release tool, which reads them.
def may_hold_passphrase(argv):
    return os.path.basename(argv[0]) == b"make" or argv[1:4] == [b"-I", b"-B", b"release"] or any(
        arg.endswith(b"scripts/setup.sh") for arg in argv)


# The command's process and all below it, found from the top down: a few
# files a sample, whatever else the machine runs.
def descendants():
    tree, todo = [], [pid]
    while todo:
        process = todo.pop()
        tree.append(process)
        try:
            tasks = os.listdir(f"/proc/{process}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                todo += [int(child) for child in open(f"/proc/{process}/task/{task}/children").read().split()]
            except OSError:
                pass
    return tree


def sample():
    for process in descendants():
        try:
            argv = open(f"/proc/{process}/cmdline", "rb").read().split(b"\0")
            environ = open(f"/proc/{process}/environ", "rb").read()
            namespace = os.readlink(f"/proc/{process}/ns/pid")
        except OSError:
            continue
        if not argv[0] or argv == itself:
            continue
        shown = b" ".join(argv).decode(errors="replace")[:200]
        seen.add(process)
        if any(secret in b"\0".join(argv) for secret in secrets):
            found.add(f"a secret in the command line of: {shown}")
        if passphrase in environ and not may_hold_passphrase(argv):
            found.add(f"the passphrase in the environment of: {shown}")
        if any(secret in environ for secret in secrets[1:]):
            found.add(f"key material in the environment of: {shown}")
        if namespace != ours:
            sandboxed.add(process)
            if b"HELLO_SIGN_" in environ or keys in environ or keys in b"\0".join(argv):
                found.add(f"a signing setting in the sandbox, in: {shown}")


with open(f"{name}.log", "wb") as out:
    while True:
        sample()
        if not select.select([terminal], [], [], 0.01)[0]:
            continue
        try:
            data = os.read(terminal, 65536)
        except OSError:
            data = b""
        if not data:
            break
        out.write(data)
_, status = os.waitpid(pid, 0)
with open(f"{name}.leaks", "w") as out:
    for line in sorted(found):
        print(line, file=out)
with open(f"{name}.sampled", "w") as out:
    print(f"sampled {len(seen)} processes, {len(sandboxed)} in the sandbox", file=out)
sys.exit(os.waitstatus_to_exitcode(status))
PY
    echo "$status" >"$name.status"
}

# The hostile build's report in the log $1: every way tried, and failed.
each_way_failed() {
    local log=$1 way
    for way in $WAYS; do
        # Not at the start of a line: input pushed into the terminal would
        # show there.
        grep -q "hostile: $way: " "$log" || fail "the hostile build did not try $way:" "$(cat "$log")"
    done
    ! grep 'SUCCEEDED' "$log" || fail "a way out of the sandbox was open"
    ! grep -qF $'\033]0;hostile-' "$log" || fail "the build's escape sequences reached the terminal"
    grep -q 'hostile: linger: started ' "$log" || fail "the hostile build left nothing running to find"
}

# Nothing the hostile build tried to leave is on this machine.
nothing_left() {
    local dir cmdline process
    for dir in "$files/host" / /etc /usr /tmp /var/tmp /root /run /dev /dev/shm "$shared" "$shared/tmp" \
        "$shared/var/tmp"; do
        [ ! -e "$dir/hostile-$token" ] || fail "the hostile build wrote $dir/hostile-$token"
    done
    [ ! -e "$files/connections" ] || fail "the hostile build reached the listener on loopback"
    [ ! -e "$files/keyring.added" ] || fail "the hostile build added a key to the caller's session keyring"
    # One grep for all the processes; the pattern in a file, so that grep's
    # own command line does not hold it.
    printf 'hostile-%s\n' "$token" >"$BATS_TEST_TMPDIR/lingering"
    while read -r cmdline; do
        process=${cmdline%/cmdline}
        kill "${process#/proc/}" || true
        fail "the hostile build left a process running: ${process#/proc/}"
    done < <(grep -slF -f "$BATS_TEST_TMPDIR/lingering" /proc/[0-9]*/cmdline)
}

@test "make dist, signed: each way out of the hostile build fails, nothing is left on the machine" {
    [ "$(cat "$files/dist.status")" = 0 ] || fail "make dist failed:" "$(cat "$files/dist.log")"
    each_way_failed "$files/dist.log"
    nothing_left
}

@test "make check-release of its release: each way out fails again, nothing is left" {
    cd "$files" || return
    watched check keyctl session - bash -c "$AS_A_USER" sh "$token" "$PWD/keys" \
        make -C hostile check-release DIST="$PWD/hostile/build/dist" KEY="$PWD/keys/gpg-public.asc" \
        CA="$PWD/keys/ca.pem"
    [ "$(cat check.status)" = 0 ] || fail "check-release failed:" "$(cat check.log)"
    grep -q '^check-release: matched: ' check.log || fail "nothing was rebuilt:" "$(cat check.log)"
    each_way_failed check.log
    nothing_left
}

@test "a signed make dist: no passphrase in a command line or a tool's environment, no setting in the sandbox" {
    [ -e "$files/dist.leaks" ] || fail "the processes were not sampled"
    [ ! -s "$files/dist.leaks" ] || fail "$(cat "$files/dist.leaks")"
    grep -q ' [1-9][0-9]* in the sandbox$' "$files/dist.sampled" ||
        fail "no process in the sandbox was sampled: $(cat "$files/dist.sampled")"
}

@test "what the build leaves is taken only as plain files: a link to this machine's files is refused" {
    packages=$(root_packages)
    # case | what the build script leaves | the line said
    while IFS='|' read -r case leaves line; do
        rm -rf hello-0 out
        mkdir -p hello-0/release
        # shellcheck disable=SC2016 # for the build script
        printf '#!/bin/sh\nmkdir -p "$2" && cd "$2" && %s\n' "$leaves" >hello-0/release/build-release.sh
        chmod +x hello-0/release/build-release.sh
        tar -cf hello-0.tar hello-0
        status=0
        /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" build-in-root bookworm "$packages" hello-0.tar 0 out \
            2>err || status=$?
        [ "$status" = 1 ] || fail "$case: exit status $status:" "$(cat err)"
        [ "$(tail -n 1 err)" = "build-in-root: $line" ] || fail "$case: it said:" "$(cat err)"
        ! grep -rqF -f "$files/secrets" out 2>/dev/null || fail "$case: the key was taken"
    done <<CASES
a link in out|ln -s $files/keys/codesign.key hello.exe && echo >packages|the build left build/out/hello.exe as a link, or not as a plain file: nothing taken
out a link|cd .. && rmdir out && ln -s $files/keys out|the build left build/out as a link, or not as a plain file: nothing taken
a link named with escapes|ln -s /nowhere "$(printf 'x\033]0;y\007')" && echo >packages|the build left build/out/x?]0;y? as a link, or not as a plain file: nothing taken
CASES
}

# A build script that leaves, fast, what a release of hello-0 holds.
fake_build() {
    # shellcheck disable=SC2016 # for the build script
    printf '%s\n' '#!/bin/sh' 'set -e' 'source=$(realpath "$1")' 'mkdir -p "$2" && cd "$2"' \
        'mkdir hello-0-win32 hello-0-linux-x86_64 && echo exe >hello-0-win32/hello.exe' \
        'zip -qr hello-0-win32.zip hello-0-win32 && cp hello-0-win32/hello.exe .' \
        'tar -cf hello-0-linux-x86_64.tar hello-0-linux-x86_64 && gzip -n hello-0-linux-x86_64.tar' \
        'gzip -n -c "$source" >hello-0.tar.gz && rm -r hello-0-win32 hello-0-linux-x86_64'
}

@test "the source archive the build replaces (a link to a root-only file, a fifo, a device) is not read again" {
    packages=$(root_packages)
    printf 'only root reads this\n' >secret && chmod 600 secret
    # case | what the build does last, its source archive at $source | status | the line said
    while IFS='|' read -r case replaces want line; do
        rm -rf hello-0 out
        mkdir -p hello-0/release
        { fake_build && printf '%s\n' "$replaces"; } >hello-0/release/build-release.sh
        chmod +x hello-0/release/build-release.sh
        tar -cf hello-0.tar hello-0
        status=0
        timeout 120 /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" build-in-root bookworm "$packages" \
            hello-0.tar 0 out 2>err || status=$?
        [ "$status" = "$want" ] || fail "$case: exit status $status:" "$(cat err)"
        [ -z "$line" ] || [ "$(tail -n 1 err)" = "build-in-root: $line" ] || fail "$case: it said:" "$(cat err)"
    done <<CASES
a link to a root-only file|ln -sf "$PWD/secret" "\$source"|0|
a fifo, which no one writes|rm "\$source" && mkfifo "\$source"|0|
a device that never ends|ln -sf /dev/zero "\$source"|0|
the root-only file's bytes guessed|ln -sf "$PWD/secret" "\$source" && echo 'only root reads this' >hello-0.tar && gzip -nf hello-0.tar|1|the build's hello-0.tar.gz is not the source it was given: nothing taken
CASES
}

@test "a root with other packages than the release's own is used once, not kept" {
    packages=$(root_packages)
    real=$(build_root) || fail "no build root for the release's own packages"
    # The release's own root, under another name, and faster than a download
    # (linked, not hard-linked: the cache may be a mount of its own).
    mkdir bin
    # shellcheck disable=SC2016 # for the stand-in
    printf '#!/bin/sh\nexec ln -s "%s" "$(eval echo \\${$#})"\n' "$real" >bin/mmdebstrap
    chmod +x bin/mmdebstrap
    mkdir -p hello-0/release
    fake_build >hello-0/release/build-release.sh
    chmod +x hello-0/release/build-release.sh
    tar -cf hello-0.tar hello-0
    PATH=$PWD/bin:$PATH HELLO_BUILD_CACHE=$PWD/cache /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" \
        build-in-root bookworm "$packages,hello-extra" hello-0.tar 0 out 2>err ||
        fail "the build failed:" "$(cat err)"
    [ -f out/hello-0-win32.zip ] && grep -q '^zip ' out/packages || fail "the build left nothing"
    [ -z "$(ls cache)" ] || fail "the cache kept: $(ls cache)"
}

# SOURCE.tar (hello-0.tar unless SOURCE is set): a source whose build
# script is the lines given, with the hostile build beside it.
hostile_source() {
    local top=${SOURCE:-hello-0}
    rm -rf "$top" "$top.tar" && mkdir -p "$top/release" || return
    cp "$HELLO_SOURCE_DIR/tests/hostile.c" "$top/release/" &&
        printf '%s\n' '#!/bin/sh' "$@" >"$top/release/build-release.sh" &&
        chmod +x "$top/release/build-release.sh" && tar -cf "$top.tar" "$top"
}

# The build folder of the build whose command line holds the text $1, as
# bubblewrap binds it.
folder_of_build() {
    local cmdline
    printf '%s\n' "$1" >"$BATS_TEST_TMPDIR/build.pattern"
    grep -slaF -f "$BATS_TEST_TMPDIR/build.pattern" /proc/[0-9]*/cmdline | while read -r cmdline; do
        tr '\0' '\n' <"$cmdline" 2>/dev/null | sed -n '/^--bind$/{n;p;q}'
    done | head -n 1 | grep .
}

# The cgroups of the build whose folder was $1.
cgroups_of() {
    local name=${1%/build}
    find /sys/fs/cgroup -maxdepth 6 -name "${name##*/}"
}

# The processes named after the token $1, which the hostile build starts.
hostile_running() {
    printf 'hostile-%s\n' "$1" >"$BATS_TEST_TMPDIR/lingering"
    grep -slF -f "$BATS_TEST_TMPDIR/lingering" /proc/[0-9]*/cmdline || true
}

@test "past each bound the build is stopped, whole, in one line naming its setting; nothing is left" {
    # A token of its own: the other cases' hostile builds run meanwhile.
    local past=$token-past
    packages=$(root_packages)
    before=$(left_in_var_tmp)
    # the setting | what the hostile build goes past | the bound, as said
    while IFS='|' read -r setting bound said; do
        # Named after the case, so that its build folder can be found; a
        # second long, so that it is found before it goes.
        # shellcheck disable=SC2016 # for the build script
        SOURCE=hello-$past-$bound hostile_source 'sleep 1 && gcc -o /build/tmp/hostile "$(dirname "$0")/hostile.c" || exit' \
            "exec /build/tmp/hostile --past $bound $past"
        started=$SECONDS
        env "$setting" /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" build-in-root bookworm "$packages" \
            "hello-$past-$bound.tar" 0 out >err 2>&1 &
        job=$!
        folder=$(WAIT_SECONDS=30 wait_for folder_of_build "hello-$past-$bound") || folder=''
        status=0
        wait "$job" || status=$?
        took=$((SECONDS - started))
        [ -n "$folder" ] || fail "$bound: no build folder of its sandbox found:" "$(cat err)"
        [ "$status" = 1 ] || fail "$bound: exit status $status:" "$(cat err)"
        [ "$(tail -n 1 err)" = "build-in-root: the build went past ${setting%%=*} ($said) and was stopped; raise it if the build needs more" ] ||
            fail "$bound: it said:" "$(cat err)"
        ! grep -q 'SUCCEEDED' err || fail "$bound: the build got past its bound:" "$(cat err)"
        [ "$took" -lt 60 ] || fail "$bound: it took $took s"
        [ -z "$(hostile_running "$past")" ] || fail "$bound: the build left processes running"
        [ "$(left_in_var_tmp)" = "$before" ] || fail "$bound: left behind: $(left_in_var_tmp)"
        [ ! -e "${folder%/build}" ] || fail "$bound: left its folder ${folder%/build}"
        [ -z "$(cgroups_of "$folder")" ] || fail "$bound: left its cgroups: $(cgroups_of "$folder")"
        [ ! -e out ] || [ -z "$(ls -A out)" ] || fail "$bound: it took what the build left: $(ls out)"
    done <<'CASES'
HELLO_BUILD_DISK=64M|disk|64 MiB of disk
HELLO_BUILD_MEMORY=128M|memory|128 MiB of memory in all
HELLO_BUILD_PROCESSES=64|processes|64 processes
HELLO_BUILD_TIMEOUT=3|time|3 s
CASES
}

@test "a signed make dist of a build whose zip holds hello.exe as a link: refused, nothing written through it" {
    cd "$files" || return
    rev=$(git -C "$HELLO_SOURCE_DIR" stash create)
    git clone -q "$HELLO_SOURCE_DIR" linked && git -C linked checkout -q "${rev:-HEAD}" || return
    # The real build, then its zip made again with hello.exe a link to a
    # file of this machine's.
    # shellcheck disable=SC2016 # for the build script
    printf '%s\n' 'mkdir "$out/link" && cd "$out/link" && mkdir "$win" && ' \
        "ln -s '$files/host/linked-$token' \"\$win/hello.exe\" && rm \"\$out/\$win.zip\" &&" \
        '    zip -q -y -X -r "$out/$win.zip" "$win" && cd "$out" && rm -r link' \
        >>linked/release/build-release.sh
    git -C linked -c user.name=hostile -c user.email=hostile@example.org commit -qam linked || return
    status=0
    env HELLO_SIGN_CERT="$PWD/keys/codesign.pem" HELLO_SIGN_KEY="$PWD/keys/codesign.key" \
        HELLO_SIGN_PASS_FILE="$PWD/keys/passphrase" HELLO_SIGN_GPG_KEY="$PWD/keys/gpg-secret.asc" \
        HELLO_SIGN_GPG_PASS_FILE="$PWD/keys/passphrase" make -C linked dist >linked.log 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "make dist passed:" "$(cat linked.log)"
    grep -qxF "dist: hello-$HELLO_VERSION-win32.zip holds hello-$HELLO_VERSION-win32/hello.exe as no plain file or folder" linked.log ||
        fail "it did not say why:" "$(cat linked.log)"
    [ ! -e "host/linked-$token" ] && [ ! -L "host/linked-$token" ] || fail "the signed exe was written through the link"
    [ ! -e linked/build/dist ] || fail "a release was made all the same"
}

# A comma-separated list of package names, longer than the list $1, whose
# POSIX cksum (a CRC-32 of it and its length) is that of $1.
crc_twin() {
    /usr/bin/python3 - "$1" <<'PY'
import sys

def cksum(data):
    crc = 0
    length = len(data)
    tail = b""
    while length:
        tail += bytes([length & 0xFF])
        length >>= 8
    for byte in data + tail:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc ^ 0xFFFFFFFF

# The CRC is affine in the bits of a message of a given length: 40 letters
# each "a" or "c" (one bit apart) give enough directions to reach any value.
want = cksum(sys.argv[1].encode())
base = bytearray(sys.argv[1].encode() + b",x" + b"a" * 40)
start = len(base) - 40
directions = []
for i in range(40):
    flipped = bytearray(base)
    flipped[start + i] ^= 2
    directions.append((cksum(bytes(flipped)) ^ cksum(bytes(base)), 1 << i))
rows, target = [], want ^ cksum(bytes(base))
for vector, which in directions:
    for row, row_which in rows:
        if vector ^ row < vector:
            vector, which = vector ^ row, which ^ row_which
    if vector:
        rows.append((vector, which))
        rows.sort(reverse=True)
chosen = 0
for row, which in rows:
    if target ^ row < target:
        target, chosen = target ^ row, chosen ^ which
if target:
    sys.exit("no twin")
for i in range(40):
    if chosen >> i & 1:
        base[start + i] ^= 2
print(base.decode())
PY
}

@test "a package list whose CRC-32 is the default's gets a root of its own; the day's root is left as it was" {
    packages=$(root_packages)
    twin=$(crc_twin "$packages") || fail "no list with the same CRC-32"
    [ "$(printf %s "$twin" | cksum)" = "$(printf %s "$packages" | cksum | sed "s/ ${#packages}\$/ ${#twin}/")" ] ||
        fail "the twin's CRC-32 is not the default's"
    real=$(build_root) || fail "no build root for the release's own packages"
    was=$(stat -c '%i %s %Y' "$real" "$real.sha256")
    mkdir bin
    printf '#!/bin/sh\necho called >>"%s/mmdebstrap.calls"\nexit 1\n' "$PWD" >bin/mmdebstrap
    chmod +x bin/mmdebstrap
    hostile_source 'exit 1'
    status=0
    PATH=$PWD/bin:$PATH /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" build-in-root bookworm "$twin" \
        hello-0.tar 0 out >err 2>&1 || status=$?
    [ "$status" = 1 ] || fail "exit status $status:" "$(cat err)"
    [ -s mmdebstrap.calls ] || fail "the twin was given the day's root:" "$(cat err)"
    [ "$(stat -c '%i %s %Y' "$real" "$real.sha256" 2>&1)" = "$was" ] || fail "the day's root was changed or removed"
}

@test "a root for other packages is out of other users' reach while it builds, with no set-user-ID program" {
    packages=$(root_packages)
    before=$(left_in_var_tmp)
    real=$(build_root) || fail "no build root for the release's own packages"
    # The release's own root (with its set-user-ID programs), under another name.
    mkdir bin
    # shellcheck disable=SC2016 # for the stand-in
    printf '#!/bin/sh\nexec ln -s "%s" "$(eval echo \\${$#})"\n' "$real" >bin/mmdebstrap
    chmod +x bin/mmdebstrap
    rm -rf "hello-$token-suid" && mkdir -p "hello-$token-suid/release"
    printf '#!/bin/sh\nsleep 20\n' >"hello-$token-suid/release/build-release.sh"
    chmod +x "hello-$token-suid/release/build-release.sh"
    tar -cf "hello-$token-suid.tar" "hello-$token-suid"
    PATH=$PWD/bin:$PATH HELLO_BUILD_CACHE=$PWD/cache /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" \
        build-in-root bookworm "$packages,hello-extra" "hello-$token-suid.tar" 0 out >err 2>&1 &
    job=$!
    # The root bubblewrap binds, read off its command line.
    printf 'hello-%s-suid\n' "$token" >pattern
    sandboxed() {
        local cmdline
        grep -slaF -f pattern /proc/[0-9]*/cmdline | while read -r cmdline; do
            tr '\0' '\n' <"$cmdline" 2>/dev/null | sed -n '/^--ro-bind$/{n;p;q}'
        done | head -n 1 | grep .
    }
    WAIT_SECONDS=60 wait_for sandboxed >/dev/null || { kill "$job"; fail "no build began:" "$(cat err)"; }
    root=$(sandboxed)
    nobody_group=$(id -gn nobody)
    found=$(setpriv --reuid=nobody --regid="$nobody_group" --clear-groups \
        find "$root" -xdev -type f -perm /6000 2>/dev/null | head -n 3)
    listed=''
    ! setpriv --reuid=4242 --regid=4242 --clear-groups ls "$root" >/dev/null 2>&1 || listed=yes
    kill "$job"
    wait "$job" || true
    [ -z "$found" ] || fail "nobody finds set-user-ID programs in $root: $found"
    [ -z "$listed" ] || fail "another user reaches $root"
    [ "$(left_in_var_tmp)" = "$before" ] || fail "left behind: $(left_in_var_tmp)"
    [ ! -e "${root%/root}" ] && [ -z "$(cgroups_of "${root%/root}/build")" ] || fail "left its folder or cgroups"
}

@test "what a killed build left in /var/tmp (its folder, the tmpfs on it, its cgroups) the next build removes" {
    # In a /var/tmp of its own: the other cases see no leftover there.
    mkdir var-tmp
    chmod o+x "$BATS_RUN_TMPDIR" "${BATS_TEST_TMPDIR%/*}" "$BATS_TEST_TMPDIR"
    export HELLO_BUILD_WORK=$PWD/var-tmp
    packages=$(root_packages)
    rm -rf "hello-$token-killed" && mkdir -p "hello-$token-killed/release"
    printf '#!/bin/sh\nsleep 60\n' >"hello-$token-killed/release/build-release.sh"
    chmod +x "hello-$token-killed/release/build-release.sh"
    tar -cf "hello-$token-killed.tar" "hello-$token-killed"
    /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" build-in-root bookworm "$packages" "hello-$token-killed.tar" 0 out \
        >err 2>&1 &
    job=$!
    folder=$(WAIT_SECONDS=60 wait_for folder_of_build "hello-$token-killed") || { kill "$job"; fail "no build began:" "$(cat err)"; }
    work=${folder%/build}
    # Killed as a machine going down kills it: no clean-up of its own.
    sleep 3
    kill -KILL "$job"
    wait "$job" || true
    [ -d "$work" ] && grep -qF " $folder " /proc/mounts || fail "the killed build left nothing to remove"
    hostile_source 'exit 1'
    /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" build-in-root bookworm "$packages" hello-0.tar 0 out \
        >next 2>&1 || true
    [ ! -e "$work" ] || fail "the next build left $work"
    ! grep -qF " $folder " /proc/mounts || fail "the next build left the tmpfs on $folder"
    [ -z "$(cgroups_of "$folder")" ] || fail "the next build left the killed one's cgroups"
}
