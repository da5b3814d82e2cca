#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Signing the release (release/sign.py) with throwaway keys: only with every
# setting it needs, only with a certificate fit for it, a signature that
# comes off again to give the unsigned bytes, on an exe that still runs, and
# no key or passphrase anywhere but where the user keeps them.

# shellcheck disable=SC2030,SC2031 # each test sets its own TMPDIR
load helper
load signing

setup_file() {
    keys_in "$BATS_FILE_TMPDIR/keys" || fail "could not make the throwaway keys"
    cd "$BATS_FILE_TMPDIR/keys" || return
    start_tsa "$BATS_FILE_TMPDIR/keys"
    export tsa_url
    echo "$tsa_pid" >"$BATS_FILE_TMPDIR/tsa.pid"
}

teardown_file() {
    tsa_pid=$(cat "$BATS_FILE_TMPDIR/tsa.pid")
    stop_tsa
}

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    keys=$BATS_FILE_TMPDIR/keys
    sign=(/usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" sign)
    unsigned=${HELLO[-1]}
    # Whatever a user has set is not ours to use.
    unset "${!HELLO_SIGN_@}"
    # The private folder of each run, which must be gone after it. Wine
    # keeps its own: a server of this prefix is found through it.
    wine_tmpdir=${TMPDIR-}
    mkdir tmp
    export TMPDIR=$BATS_TEST_TMPDIR/tmp
    cp "$unsigned" hello.exe
}

# Every setting, the key's passphrase in a file.
all_settings() {
    export HELLO_SIGN_CERT=$keys/codesign.pem HELLO_SIGN_KEY=$keys/codesign.key \
        HELLO_SIGN_GPG_KEY=$keys/gpg-secret.asc HELLO_SIGN_PASS_FILE=$keys/passphrase \
        HELLO_SIGN_GPG_PASS_FILE=$keys/passphrase
}

@test "without settings: the release is unsigned, said in one line, nothing changed" {
    run "${sign[@]}" check
    [ "$status" -eq 0 ] || fail "check failed: $output"
    [ "$output" = "sign: no HELLO_SIGN_* settings: the release is unsigned" ] ||
        fail "not the one line: $output"
    echo data >archive
    run "${sign[@]}" exe hello.exe hello
    [ "$status" -eq 0 ] && [ -z "$output" ] || fail "exe: $status $output"
    run "${sign[@]}" asc archive
    [ "$status" -eq 0 ] && [ -z "$output" ] || fail "asc: $status $output"
    cmp hello.exe "$unsigned" || fail "hello.exe changed"
    [ ! -e archive.asc ] || fail "an .asc was made"
}

@test "with only some settings: fails, naming in one line what is missing" {
    while read -r given missing; do
        (
            for name in ${given//,/ }; do
                export "$name=$keys/codesign.pem"
            done
            run "${sign[@]}" check
            [ "$status" -eq 1 ] || fail "$given: status $status: $output"
            [ "${#lines[@]}" -eq 1 ] || fail "$given: not one line: $output"
            [[ $output == *"missing: ${missing//,/ }" ]] || fail "$given: $output"
            run "${sign[@]}" exe hello.exe hello
            [ "$status" -eq 1 ] || fail "$given: exe went on: $output"
        ) || return
    done <<EOF
HELLO_SIGN_TSA HELLO_SIGN_CERT,HELLO_SIGN_KEY,HELLO_SIGN_GPG_KEY
HELLO_SIGN_PASS HELLO_SIGN_CERT,HELLO_SIGN_KEY,HELLO_SIGN_GPG_KEY
HELLO_SIGN_CERT,HELLO_SIGN_KEY HELLO_SIGN_GPG_KEY
HELLO_SIGN_GPG_KEY HELLO_SIGN_CERT,HELLO_SIGN_KEY
HELLO_SIGN_CERT,HELLO_SIGN_GPG_KEY HELLO_SIGN_KEY
EOF
    cmp hello.exe "$unsigned" || fail "hello.exe changed"
}

@test "a passphrase on make's command line is refused in one line naming the safe ways" {
    for name in HELLO_SIGN_PASS HELLO_SIGN_GPG_PASS; do
        run make --no-print-directory -C "$HELLO_SOURCE_DIR" dist "$name=not this way"
        [ "$status" -eq 2 ] || fail "$name: status $status: $output"
        [ "${#lines[@]}" -eq 1 ] || fail "$name: not one line: $output"
        [[ $output == *"*** a passphrase on make's command line can be read by every user of this machine: give it in a file (HELLO_SIGN_PASS_FILE, HELLO_SIGN_GPG_PASS_FILE) or in the environment.  Stop." ]] ||
            fail "$name: $output"
    done
}

@test "refuses a certificate or key unfit to sign with, each in its own words" {
    # setting=value... | what the one line says
    while IFS='|' read -r given says; do
        (
            all_settings
            for setting in $given; do
                export "${setting%%=*}=${setting#*=}"
            done
            [ "$HELLO_SIGN_PASS_FILE" != none ] || unset HELLO_SIGN_PASS_FILE
            run "${sign[@]}" check
            [ "$status" -eq 1 ] && [ "${#lines[@]}" -eq 1 ] && [[ $output == *"$says"* ]] ||
                fail "$given: want \"$says\", got $status: $output"
        ) || return
    done <<EOF
HELLO_SIGN_CERT=$keys/server.pem HELLO_SIGN_KEY=$keys/server.key|(CN=server) is not for code signing
HELLO_SIGN_CERT=$keys/expired.pem HELLO_SIGN_KEY=$keys/expired.key|(CN=expired) expired on Feb  1 00:00:00 2020 GMT
HELLO_SIGN_KEY=$keys/self.key|HELLO_SIGN_KEY is not the key of HELLO_SIGN_CERT
HELLO_SIGN_PASS_FILE=none|if it has a passphrase, give it in HELLO_SIGN_PASS_FILE
HELLO_SIGN_PASS_FILE=$keys/ca.cnf|cannot read the key with the passphrase given
HELLO_SIGN_PASS=x|give one of HELLO_SIGN_PASS_FILE and HELLO_SIGN_PASS
HELLO_SIGN_GPG_PASS_FILE=$keys/ca.cnf|HELLO_SIGN_GPG_KEY: gpg cannot sign with it and the passphrase given (Bad passphrase)
HELLO_SIGN_GPG_KEY=$keys/gpg-public.asc|no OpenPGP secret key in
HELLO_SIGN_CERT=$keys/nothing.pem|HELLO_SIGN_CERT: cannot read
EOF
}

# The security directory of a PE file and its size: address, size, length.
security_directory() {
    /usr/bin/python3 - "$1" <<'PY'
import os, struct, sys

import pefile

path = sys.argv[1]
pe = pefile.PE(path)
entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
print(entry.VirtualAddress, entry.Size, os.path.getsize(path))
if entry.Size:
    # WIN_CERTIFICATE: length, revision 2.0, PKCS#7 signed data.
    with open(path, "rb") as f:
        f.seek(entry.VirtualAddress)
        length, revision, kind = struct.unpack("<IHH", f.read(8))
    print(length, hex(revision), kind)
PY
}

@test "signed: SHA-256, name and URL, seen by pefile; removed, the unsigned bytes" {
    all_settings
    export HELLO_SIGN_URL=https://example.org/hello
    run "${sign[@]}" exe hello.exe hello
    [ "$status" -eq 0 ] || fail "signing failed: $output"
    [ "$output" = "sign: no HELLO_SIGN_TSA: hello.exe gets no timestamp, so its signature holds only while the certificate does" ] ||
        fail "not the one line on the missing timestamp: $output"
    osslsigncode verify -CAfile "$keys/ca.pem" -in hello.exe >report 2>&1 ||
        fail "osslsigncode does not verify it:" "$(cat report)"
    for want in 'Message digest algorithm  : SHA256' 'Text description: hello' \
        'URL description: https://example.org/hello' 'Timestamp is not available'; do
        grep -qF "$want" report || fail "no \"$want\" in the signature:" "$(cat report)"
    done
    size=$(stat -c %s "$unsigned")
    read -r address length total < <(security_directory hello.exe)
    [ "$address" -eq "$size" ] && [ $((address + length)) -eq "$total" ] ||
        fail "the signature is not the file's end: $address $length $total, unsigned $size"
    [ "$(security_directory hello.exe | sed -n 2p)" = "$length 0x200 2" ] ||
        fail "no PKCS#7 certificate entry where the directory points"
    [ "$(security_directory "$unsigned")" = "0 0 $size" ] || fail "the unsigned exe has a signature"
    osslsigncode remove-signature -in hello.exe -out removed.exe >/dev/null
    cmp removed.exe "$unsigned" || fail "without its signature, hello.exe is not the unsigned build"
    [ "$(stat -c %a hello.exe)" = "$(stat -c %a "$unsigned")" ] || fail "the mode changed"
}

@test "timestamped by the authority HELLO_SIGN_TSA names" {
    all_settings
    HELLO_SIGN_TSA=$tsa_url run "${sign[@]}" exe hello.exe hello
    [ "$status" -eq 0 ] && [ -z "$output" ] || fail "signing failed: $output"
    osslsigncode verify -CAfile "$keys/ca.pem" -TSA-CAfile "$keys/ca.pem" -in hello.exe >report 2>&1 ||
        fail "osslsigncode does not verify it:" "$(cat report)"
    grep -q '^Timestamp Server Signature verification: ok' report || fail "no timestamp:" "$(cat report)"
    cp "$unsigned" again.exe
    HELLO_SIGN_TSA=http://127.0.0.1:1/ run "${sign[@]}" exe again.exe hello
    [ "$status" -eq 1 ] && [ "${lines[-1]}" = "sign: osslsigncode could not sign again.exe" ] ||
        fail "an authority that does not answer: $status $output"
    cmp again.exe "$unsigned" || fail "a failed signing changed the exe"
}

@test "the signed hello.exe runs under Wine as the unsigned one does" {
    all_settings
    "${sign[@]}" exe hello.exe hello 2>/dev/null
    mkdir run && cd run
    # Signed; from here on Wine, which keeps the TMPDIR it was given.
    if [ -n "$wine_tmpdir" ]; then export TMPDIR=$wine_tmpdir; else unset TMPDIR; fi
    run "${EMULATOR[@]}" ../hello.exe </dev/null
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ "$output" = hello ] || fail "it wrote [$output]"
    cmp void "$(expected_void)" || fail "its command left another void"
}

@test "asc: a detached armoured signature by the key given, for each file" {
    all_settings
    printf 'one\n' >one && printf 'two\n' >'two words'
    run "${sign[@]}" asc one 'two words'
    [ "$status" -eq 0 ] && [ -z "$output" ] || fail "asc failed: $output"
    local home
    home=$(mktemp -d)
    GNUPGHOME=$home gpg --batch --quiet --import "$keys/gpg-public.asc" 2>/dev/null
    for file in one 'two words'; do
        [ "$(head -n 1 "$file.asc")" = '-----BEGIN PGP SIGNATURE-----' ] || fail "$file.asc is not armoured"
        [ "$(stat -c %a "$file.asc")" = 644 ] || fail "$file.asc is not for everyone to read"
        GNUPGHOME=$home gpg --batch --status-fd 1 --verify "$file.asc" "$file" 2>/dev/null |
            grep -q '^\[GNUPG:\] VALIDSIG ' ||
            fail "$file.asc is no good signature of $file"
    done
    GNUPGHOME=$home gpgconf --kill all
}

# Stand-ins for the tools the signer runs, that record what each was given
# (arguments, environment, umask; for gpg's tools, their GNUPGHOME and its
# mode) in ./seen.
record_tools() {
    local tool
    mkdir spy
    for tool in osslsigncode openssl gpg gpgconf; do
        cat >"spy/$tool" <<EOF
#!/bin/sh
{ printf '%s\n' "$tool" "\$@"; env; echo "umask \$(umask)";
  case $tool in gpg*) stat -c "home %n %a" "\$GNUPGHOME" ;; esac; } >>"$PWD/seen"
exec $(command -v "$tool") "\$@"
EOF
        chmod +x "spy/$tool"
    done
    PATH=$PWD/spy:$PATH
}

# Writes to ./leaks every command line that holds a line of ./secrets until
# ./stop exists; counts its rounds in ./rounds, and in ./busy the processes
# it saw at work in the private folder (gpg-agent among them). The patterns
# are in files, so that grep's own command line holds none.
watch_command_lines() {
    local rounds=0
    echo "$TMPDIR/" >private
    until [ -e stop ]; do
        grep -aFl -f secrets /proc/[0-9]*/cmdline >>leaks 2>/dev/null || true
        grep -aFl -f private /proc/[0-9]*/cmdline >>busy 2>/dev/null || true
        rounds=$((rounds + 1))
    done
    echo $rounds >rounds
}

@test "no passphrase or key on a command line, in the environment, an output or left behind" {
    export HOME=$BATS_TEST_TMPDIR/home GNUPGHOME=$BATS_TEST_TMPDIR/home/.gnupg
    mkdir -p "$GNUPGHOME" && chmod 700 "$GNUPGHOME" && echo mine >"$GNUPGHOME/gpg.conf"
    before=$(find "$HOME" -printf '%p %s %T@\n' | sort)
    all_settings
    unset HELLO_SIGN_PASS_FILE HELLO_SIGN_GPG_PASS_FILE
    HELLO_SIGN_PASS=$(cat "$keys/passphrase")
    HELLO_SIGN_GPG_PASS=$HELLO_SIGN_PASS
    export HELLO_SIGN_PASS HELLO_SIGN_GPG_PASS HELLO_SIGN_TSA=$tsa_url
    key_secrets "$keys" >secrets
    record_tools
    watch_command_lines &
    watcher=$!
    mkdir out && cp hello.exe out/ && echo data >out/archive
    {
        "${sign[@]}" check && "${sign[@]}" exe out/hello.exe hello && "${sign[@]}" asc out/archive
    } >log 2>&1 || status=$?
    touch stop && wait "$watcher"
    [ "${status:-0}" -eq 0 ] || fail "signing failed:" "$(cat log)"
    [ "$(cat rounds)" -gt 10 ] && [ -s busy ] || fail "the watch saw no signing: $(cat rounds) rounds"
    [ ! -s leaks ] || fail "a passphrase or key on the command line of:" "$(cat leaks)"
    grep -q '^osslsigncode$' seen && grep -q '^gpg$' seen || fail "the stand-ins saw nothing"
    ! grep -aF -f secrets seen log || fail "a passphrase or key in a tool's arguments or environment, or the log"
    ! grep -rlaF -f secrets out || fail "a passphrase or key in an output"
    ! grep -v '^umask 0077$' seen | grep -q '^umask' || fail "a tool ran with another umask than 077"
    ! grep '^home ' seen | grep -qv " 700$" || fail "a keyring readable by others"
    ! grep '^home ' seen | grep -qv "^home $TMPDIR/" || fail "a keyring that is not the run's own"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "left behind:" "$(ls -A "$TMPDIR")"
    ! grep -aFl -f private /proc/[0-9]*/cmdline 2>/dev/null || fail "a process of the run outlived it"
    [ "$(find "$HOME" -printf '%p %s %T@\n' | sort)" = "$before" ] || fail "the user's keyring was touched"
}

@test "check asks the timestamp authority once, before any work; one that is down, silent or wrong fails in one line" {
    all_settings
    # authority | the one line (a pattern)
    while IFS='|' read -r mode says; do
        local_tsa=$BATS_TEST_TMPDIR/tsa-$mode
        cp -r "$keys" "$local_tsa"
        if [ "$mode" = down ]; then
            url=http://127.0.0.1:1/
        else
            start_tsa "$local_tsa" "$mode"
            url=$tsa_url
        fi
        started=$SECONDS
        HELLO_SIGN_TSA=$url run "${sign[@]}" check
        took=$((SECONDS - started))
        [ "$mode" = down ] || stop_tsa
        if [ "$mode" = good ]; then
            [ "$status" -eq 0 ] && [ -z "$output" ] || fail "good: $status $output"
        else
            # shellcheck disable=SC2053 # a pattern
            [ "$status" -eq 1 ] && [ "${#lines[@]}" -eq 1 ] && [[ $output == ${says//URL/"$url"} ]] ||
                fail "$mode: want \"$says\"; got $status:" "$output"
        fi
        [ "$mode" = down ] || [ "$(cat "$local_tsa/tsa.requests")" = 1 ] ||
            fail "$mode: not one request: $(cat "$local_tsa/tsa.requests" 2>/dev/null)"
        [ "$took" -lt 25 ] || fail "$mode: it took $took s"
        [ -z "$(ls -A "$TMPDIR")" ] || fail "$mode: left behind: $(ls -A "$TMPDIR")"
    done <<'EOF2'
good|
down|sign: HELLO_SIGN_TSA: cannot ask URL for a timestamp: *Failed to connect to 127.0.0.1 port 1*
silent|sign: HELLO_SIGN_TSA: URL did not answer within 15 s
404|sign: HELLO_SIGN_TSA: URL answered HTTP 404, not a timestamp
junk|sign: HELLO_SIGN_TSA: URL answered, but with no timestamp
EOF2
}

@test "no socket folder of gpg's is left under /run/user" {
    all_settings
    echo data >archive
    # A /run/user of the test's own, where gpg puts an agent's sockets: on a
    # /run of its own, since a minimal machine has no /run/user to mount on.
    # shellcheck disable=SC2016 # for the shell in the namespace
    unshare --mount bash -c 'mount -t tmpfs tmpfs /run && mkdir -p -m 700 "/run/user/$(id -u)" &&
        "$@" check && "$@" asc archive && ls -A "/run/user/$(id -u)/gnupg"' sh "${sign[@]}" >left 2>&1 ||
        fail "signing failed:" "$(cat left)"
    [ -s archive.asc ] || fail "no signature made"
    [ ! -s left ] || fail "left under /run/user: $(cat left)"
}

private_in_use() {
    grep -qaF -f private /proc/[0-9]*/cmdline 2>/dev/null
}

@test "SIGTERM to the signer while osslsigncode waits on the authority ends both at once, leaving nothing" {
    all_settings
    local_tsa=$BATS_TEST_TMPDIR/tsa
    cp -r "$keys" "$local_tsa"
    start_tsa "$local_tsa" silent
    HELLO_SIGN_TSA=$tsa_url "${sign[@]}" exe hello.exe hello >out 2>&1 &
    signer=$!
    echo "$TMPDIR/" >private
    # osslsigncode at work in the run's private folder.
    wait_for private_in_use || fail "osslsigncode never ran"
    started=$SECONDS
    kill -TERM "$signer"
    status=0
    wait "$signer" || status=$?
    took=$((SECONDS - started))
    stop_tsa
    [ "$status" -ne 0 ] || fail "it passed:" "$(cat out)"
    [ "$took" -le 2 ] || fail "it took $took s to end"
    ! private_in_use || fail "a process of the run outlived it"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "left behind:" "$(ls -A "$TMPDIR")"
    cmp hello.exe "$unsigned" || fail "hello.exe changed"
}
