#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Checking a release's signatures (release/verify.py), on small
# releases signed with throwaway keys: a good one passes and hands back the
# unsigned exe; each fault fails with its own message; an unsigned one
# passes only when no signature is asked for.

load helper
load signing

# A release in the folder $1 with the exe $2 in its zip, a stand-in source
# archive, SHA256SUMS and, unless $3 is "unsigned", .asc files by the
# throwaway OpenPGP key.
make_release() {
    local dir=$1 exe=$2 win=hello-$HELLO_VERSION-win32
    mkdir -p "$dir/stage/$win"
    cp "$exe" "$dir/stage/$win/hello.exe"
    (cd "$dir/stage" && zip -q -X -r "../$win.zip" "$win") || return
    rm -r "$dir/stage"
    echo source >"$dir/hello-$HELLO_VERSION.tar.gz"
    (cd "$dir" && sha256sum "$win.zip" "hello-$HELLO_VERSION.tar.gz" >SHA256SUMS) || return
    [ "${3-}" != unsigned ] || return 0
    (
        cd "$dir" &&
            HELLO_SIGN_CERT=$keys/codesign.pem HELLO_SIGN_KEY=$keys/codesign.key \
                HELLO_SIGN_GPG_KEY=$keys/gpg-secret.asc HELLO_SIGN_GPG_PASS_FILE=$keys/passphrase \
                /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" sign asc "$win.zip" "hello-$HELLO_VERSION.tar.gz" SHA256SUMS
    )
}

# Signs the unsigned exe as $1 with the certificate and key named $2, as it
# comes, fit or not; more options after.
authenticode() {
    local out=$1 name=$2
    shift 2
    osslsigncode sign -h sha256 -n hello -certs "$keys/$name.pem" -key "$keys/$name.key" \
        "$@" -in "${HELLO[-1]}" -out "$out" >/dev/null
}

setup_file() {
    keys=$BATS_FILE_TMPDIR/keys
    keys_in "$keys" || fail "could not make the throwaway keys"
    cd "$BATS_FILE_TMPDIR" || return
    start_tsa "$keys"
    local status=0
    # shellcheck disable=SC2154 # the authority's, from start_tsa
    {
        authenticode good.exe codesign -readpass "$keys/passphrase" &&
            authenticode stamped.exe codesign -readpass "$keys/passphrase" -ts "$tsa_url" &&
            authenticode self.exe self &&
            authenticode expired.exe expired &&
            authenticode expired-stamped.exe expired -ts "$tsa_url" &&
            authenticode server.exe server
    } || status=$?
    stop_tsa
    [ "$status" -eq 0 ] || fail "could not sign the exes"
    cp good.exe tampered.exe
    # A byte of the program's code, after its headers.
    printf 'Z' | dd of=tampered.exe bs=1 seek=4100 conv=notrunc 2>/dev/null
    for exe in good stamped self expired expired-stamped server tampered; do
        make_release "$exe" "$exe.exe" || fail "could not make the release $exe"
    done
    make_release unsigned-exe "${HELLO[-1]}" || fail "could not make the release unsigned-exe"
    make_release unsigned "${HELLO[-1]}" unsigned || fail "could not make the unsigned release"
    # Both keys in one file; the good release with one file signed again,
    # by the other key.
    cat "$keys/gpg-public.asc" "$keys/other-gpg-public.asc" >"$keys/both-gpg-public.asc"
    cp -r good two-keys
    (cd two-keys && HELLO_SIGN_CERT=$keys/codesign.pem HELLO_SIGN_KEY=$keys/codesign.key \
        HELLO_SIGN_PASS_FILE=$keys/passphrase HELLO_SIGN_GPG_KEY=$keys/other-gpg-secret.asc \
        /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" sign asc "hello-$HELLO_VERSION.tar.gz") ||
        fail "could not sign with the other key"
}

# The fingerprint of the OpenPGP key in the file $1.
fingerprint() {
    gpg --show-keys --with-colons "$1" | awk -F: '$1 == "fpr" { print $10; exit }'
}

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    keys=$BATS_FILE_TMPDIR/keys
    releases=$BATS_FILE_TMPDIR
    verify=(/usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" verify)
    win=hello-$HELLO_VERSION-win32
}

@test "a signed release passes, and hands back the unsigned exe and its signature" {
    run "${verify[@]}" --key "$keys/gpg-public.asc" --ca "$keys/ca.pem" "$releases/good" out
    [ "$status" -eq 0 ] || fail "it failed: $output"
    fpr=$(gpg --show-keys --with-colons "$keys/gpg-public.asc" | awk -F: '$1 == "fpr" { print $10; exit }')
    cat >want <<EOF
verify: $win.zip: good OpenPGP signature by gpg <gpg@example.org> ($fpr)
verify: hello-$HELLO_VERSION.tar.gz: good OpenPGP signature by gpg <gpg@example.org> ($fpr)
verify: SHA256SUMS: good OpenPGP signature by gpg <gpg@example.org> ($fpr)
verify: hello.exe: good Authenticode signature by /CN=codesign, checked against the CA certificates in $keys/ca.pem; no timestamp
EOF
    diff want - <<<"$output" || fail "other lines"
    cmp out/hello.exe "${HELLO[-1]}" || fail "the exe handed back is not the unsigned build"
    # The signature put back on the unsigned build gives the published exe.
    osslsigncode attach-signature -sigin out/hello.exe.sig -CAfile "$keys/ca.pem" \
        -in "${HELLO[-1]}" -out again.exe >/dev/null || fail "the signature does not go back on"
    cmp again.exe "$BATS_FILE_TMPDIR/good.exe" || fail "the signature put back gives other bytes"
}

@test "the exe's line says what its signature and timestamp were checked against" {
    # release | options | status | part of the last line
    while IFS='|' read -r release options want text; do
        # shellcheck disable=SC2086 # one word each
        run "${verify[@]}" --key "$keys/gpg-public.asc" $options "$releases/$release"
        [ "$status" -eq "$want" ] && [[ ${lines[-1]} == *"$text"* ]] ||
            fail "$release $options: want $want, \"$text\"; got $status:" "$output"
    done <<EOF
good|--ca $keys/ca.pem|0|checked against the CA certificates in $keys/ca.pem; no timestamp
self||0|by /CN=self-signed, checked against the certificates the signature itself carries (which shows the file is intact, not that anyone vouches for its signer)
good||1|does not chain to the certificates the signature itself carries; give its CA with --ca
stamped|--ca $keys/ca.pem --tsa-ca $keys/ca.pem|0|; timestamped
stamped|--ca $keys/ca.pem --tsa-ca $keys/other-ca.pem|1|its timestamp (
EOF
}

@test "each fault fails with its own message, and hands nothing back" {
    # release | change | options | the message
    while IFS='|' read -r release change options says; do
        rm -rf rel out && cp -r "$releases/$release" rel
        (cd rel && eval "$change")
        # shellcheck disable=SC2086 # one word each
        run "${verify[@]}" $options rel out
        [ "$status" -eq 1 ] && grep -qxF "$says" <<<"$output" ||
            fail "$release, $change: want \"$says\"; got $status:" "$output"
        [ ! -e out ] || fail "$release, $change: something was handed back"
    done <<EOF
tampered|:|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: hello.exe was changed after it was signed: its digest is not the one signed
good|cp SHA256SUMS.asc hello-$HELLO_VERSION.tar.gz.asc|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: hello-$HELLO_VERSION.tar.gz was changed after it was signed: hello-$HELLO_VERSION.tar.gz.asc does not match it
good|echo >>hello-$HELLO_VERSION.tar.gz|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: hello-$HELLO_VERSION.tar.gz does not match its checksum in SHA256SUMS
good|echo >>hello-$HELLO_VERSION.tar.gz && sha256sum $win.zip hello-$HELLO_VERSION.tar.gz >SHA256SUMS|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: SHA256SUMS was changed after it was signed: SHA256SUMS.asc does not match it
good|echo >>SHA256SUMS|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: SHA256SUMS was changed after it was signed: SHA256SUMS.asc does not match it
good|:|--key $keys/other-gpg-public.asc --ca $keys/ca.pem|verify: SHA256SUMS.asc is by another key ($(gpg --show-keys --with-colons "$keys/gpg-public.asc" | awk -F: '$1 == "pub" { print $5 }')), not the one in $keys/other-gpg-public.asc
good|rm SHA256SUMS.asc|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: SHA256SUMS.asc is missing
good|:|--ca $keys/ca.pem|verify: no --key: give the signer's OpenPGP public key, to check the .asc files with
good|:|--key $keys/gpg-public.asc --ca $keys/other-ca.pem|verify: hello.exe: its signing certificate (/CN=codesign) does not chain to the CA certificates in $keys/other-ca.pem
expired|:|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: hello.exe is signed with a certificate that expired on Feb  1 00:00:00 2020 GMT (/CN=expired), and it has no timestamp
server|:|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: hello.exe is signed with a certificate not for code signing (/CN=server): no codeSigning extended key usage
unsigned-exe|:|--key $keys/gpg-public.asc --ca $keys/ca.pem|verify: hello.exe in $win.zip carries no Authenticode signature
two-keys|:|--key $keys/both-gpg-public.asc --ca $keys/ca.pem|verify: hello-$HELLO_VERSION.tar.gz.asc is by another key ($(fingerprint "$keys/other-gpg-public.asc")) than SHA256SUMS.asc ($(fingerprint "$keys/gpg-public.asc")): a release is signed by one key
EOF
}

@test "an expired certificate fails also with a timestamp made after it expired" {
    run "${verify[@]}" --key "$keys/gpg-public.asc" --ca "$keys/ca.pem" --tsa-ca "$keys/ca.pem" \
        "$releases/expired-stamped"
    [ "$status" -eq 1 ] && [[ ${lines[-1]} == *"expired on Feb  1 00:00:00 2020 GMT (/CN=expired), before its timestamp, "* ]] ||
        fail "got $status:" "$output"
}

@test "an unsigned release passes, said so, unless signatures are asked for" {
    run "${verify[@]}" "$releases/unsigned" out
    [ "$status" -eq 0 ] || fail "it failed: $output"
    [ "$output" = "verify: the release is unsigned: no .asc files, and hello.exe carries no Authenticode signature" ] ||
        fail "not the one line: $output"
    cmp out/hello.exe "${HELLO[-1]}" || fail "the exe handed back is not the release's"
    run "${verify[@]}" --key "$keys/gpg-public.asc" "$releases/unsigned"
    [ "$status" -eq 1 ] && [[ $output == *"verify: SHA256SUMS.asc is missing"* ]] ||
        fail "asked for OpenPGP signatures: $status $output"
}
