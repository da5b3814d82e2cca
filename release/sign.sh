#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Signs the release, from settings in the environment, never from the repo:
#   HELLO_SIGN_CERT     the code-signing certificate, PEM (CA certificates
#                       after it go into the signature too)
#   HELLO_SIGN_KEY      its private key, PEM
#   HELLO_SIGN_GPG_KEY  an OpenPGP secret key, exported, for the .asc files
#   HELLO_SIGN_PASS_FILE, HELLO_SIGN_PASS          the first key's passphrase,
#   HELLO_SIGN_GPG_PASS_FILE, HELLO_SIGN_GPG_PASS  the second's: a file
#                       holding it, or the passphrase itself; if it has one
#   HELLO_SIGN_TSA      an RFC 3161 timestamp authority's URL; without it,
#                       no timestamp. check asks it for one, once, so that
#                       one that is down fails before any work
#   HELLO_SIGN_URL      the page the Authenticode signature points to
# The first three go together; without any setting the release is unsigned.
# The OpenPGP key goes into a keyring made for this run, with an agent of
# its own, and both go with it: the user's own keyring and agent are never
# touched. Passphrases reach the tools through pipes, never their command
# lines; nothing this makes holds key material but that private folder.
# Every step that goes to the network has a time limit, and a signal ends
# the tool at work as well.
# Usage: release/sign.sh check           check the settings; say if unsigned
#        release/sign.sh exe FILE NAME   Authenticode-sign the PE file FILE
#                                        in place, as the program NAME
#        release/sign.sh asc FILE...     FILE.asc beside each FILE
# Without settings, exe and asc change nothing.
set -eu
umask 077
key_pass=${HELLO_SIGN_PASS-} gpg_pass=${HELLO_SIGN_GPG_PASS-}
unset HELLO_SIGN_PASS HELLO_SIGN_GPG_PASS

die() {
    echo "sign: $*" >&2
    exit 1
}

# Runs a command with the passphrase $1 on its standard input.
fed() {
    pass=$1
    shift
    printf '%s' "$pass" | "$@"
}

# The source of a passphrase for the tools: the file named, or standard
# input (fed from the environment), or "" for none.
pass_source() { # FILE-SETTING VALUE-SETTING FILE VALUE
    if [ -n "$3" ] && [ -n "$4" ]; then
        die "give one of $1 and $2, not both"
    elif [ -n "$3" ]; then
        [ -r "$3" ] || die "$1: cannot read $3"
        echo "$3"
    elif [ -n "$4" ]; then
        echo /dev/stdin
    fi
}

# Sets $signing to yes or no, or fails naming what is missing.
settings() {
    signing=no missing=
    for name in HELLO_SIGN_CERT HELLO_SIGN_KEY HELLO_SIGN_GPG_KEY; do
        eval "value=\${$name-}"
        if [ -n "$value" ]; then
            signing=yes
            [ -r "$value" ] || die "$name: cannot read $value"
        else
            missing="$missing $name"
        fi
    done
    for value in "${HELLO_SIGN_PASS_FILE-}" "${HELLO_SIGN_GPG_PASS_FILE-}" \
        "$key_pass" "$gpg_pass" "${HELLO_SIGN_TSA-}" "${HELLO_SIGN_URL-}"; do
        [ -z "$value" ] || signing=yes
    done
    if [ $signing = yes ] && [ -n "$missing" ]; then
        die "signing needs HELLO_SIGN_CERT, HELLO_SIGN_KEY and HELLO_SIGN_GPG_KEY; missing:$missing"
    fi
    key_source=$(pass_source HELLO_SIGN_PASS_FILE HELLO_SIGN_PASS \
        "${HELLO_SIGN_PASS_FILE-}" "$key_pass")
    gpg_source=$(pass_source HELLO_SIGN_GPG_PASS_FILE HELLO_SIGN_GPG_PASS \
        "${HELLO_SIGN_GPG_PASS_FILE-}" "$gpg_pass")
}

# The certificate is for code signing, in date, and the key is its key and
# opens with the passphrase given, so that no tool ever asks for one.
check_certificate() {
    cert=$HELLO_SIGN_CERT
    subject=$(openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 2>/dev/null) ||
        die "HELLO_SIGN_CERT: no PEM certificate in $cert"
    subject=${subject#subject=}
    openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' ||
        die "HELLO_SIGN_CERT ($subject) is not for code signing: no codeSigning extended key usage"
    if ! openssl x509 -in "$cert" -noout -checkend 0 >/dev/null; then
        end=$(openssl x509 -in "$cert" -noout -enddate)
        die "HELLO_SIGN_CERT ($subject) expired on ${end#notAfter=}"
    fi
    if [ -n "$key_source" ]; then
        passin=file:$key_source
        [ "$key_source" != /dev/stdin ] || passin=stdin
    else
        passin=pass:
    fi
    public=$(fed "$key_pass" openssl pkey -in "$HELLO_SIGN_KEY" -passin "$passin" -pubout 2>/dev/null) ||
        if [ -n "$key_source" ]; then
            die "HELLO_SIGN_KEY: cannot read the key with the passphrase given"
        else
            die "HELLO_SIGN_KEY: cannot read the key; if it has a passphrase, give it in HELLO_SIGN_PASS_FILE or HELLO_SIGN_PASS"
        fi
    [ "$public" = "$(openssl x509 -in "$cert" -noout -pubkey)" ] ||
        die "HELLO_SIGN_KEY is not the key of HELLO_SIGN_CERT ($subject)"
}

# shellcheck source=release/private-dir.sh
. "$(dirname "$0")/private-dir.sh"
log=$private/log
# Seconds for the timestamp authority to answer check's request, and for
# osslsigncode to sign, its request to the authority included.
tsa_limit=15 sign_limit=30

# One request to the timestamp authority for a timestamp of nothing.
check_tsa() {
    : >"$private/probe"
    openssl ts -query -data "$private/probe" -sha256 -cert -out "$private/tsq" 2>"$log" ||
        die "openssl could not make a timestamp request: $(head -n 1 "$log")"
    code=$(curl --silent --show-error --proto =http,https --max-time "$tsa_limit" \
        --header 'Content-Type: application/timestamp-query' --data-binary "@$private/tsq" \
        --output "$private/tsr" --write-out '%{http_code}' --url "$HELLO_SIGN_TSA" 2>"$log") ||
        case $? in
        28) die "HELLO_SIGN_TSA: $HELLO_SIGN_TSA did not answer within $tsa_limit s" ;;
        *) die "HELLO_SIGN_TSA: cannot ask $HELLO_SIGN_TSA for a timestamp: $(sed 's/^curl: ([0-9]*) //' "$log" | head -n 1)" ;;
        esac
    [ "$code" = 200 ] || die "HELLO_SIGN_TSA: $HELLO_SIGN_TSA answered HTTP $code, not a timestamp"
    openssl ts -reply -in "$private/tsr" -text 2>/dev/null | grep -q '^Status: Granted' ||
        die "HELLO_SIGN_TSA: $HELLO_SIGN_TSA answered, but with no timestamp"
}

# Runs a command with its output kept, shown only if it fails.
quietly() {
    "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
}

# Imports the OpenPGP key into a keyring of this run's own; sets $fpr, its
# fingerprint, and checks that it signs with the passphrase given.
keyring() {
    GNUPGHOME=$private/gnupg
    export GNUPGHOME
    mkdir "$GNUPGHOME"
    # The agent protects its copy of the key with the largest count an
    # OpenPGP key file holds (what gpg gives an export at most): no weaker
    # than the file it came from, if weaker than the count the agent would
    # time the machine for, first, at a second of processor time each run.
    # The copy is removed (not wiped) when the run ends.
    echo 's2k-count 65011712' >"$GNUPGHOME/gpg-agent.conf"
    quietly gpg --batch --import "$HELLO_SIGN_GPG_KEY" ||
        die "HELLO_SIGN_GPG_KEY: gpg could not import $HELLO_SIGN_GPG_KEY"
    keys=$(gpg --batch --with-colons --list-secret-keys | awk -F: '
        $1 == "sec" { n++; want = 1; next }
        want && $1 == "fpr" { fpr = $10; want = 0 }
        END { print n + 0, fpr }')
    case $keys in
    "1 "*) fpr=${keys#1 } ;;
    "0 "*) die "HELLO_SIGN_GPG_KEY: no OpenPGP secret key in $HELLO_SIGN_GPG_KEY" ;;
    *) die "HELLO_SIGN_GPG_KEY: ${keys%% *} secret keys in $HELLO_SIGN_GPG_KEY; give one" ;;
    esac
    : >"$private/probe"
    if ! gpg_sign "$private/probe"; then
        why=$(sed -n 's/^gpg: signing failed: //p' "$log" | head -n 1)
        die "HELLO_SIGN_GPG_KEY: gpg cannot sign with it${gpg_source:+ and the passphrase given}${why:+ ($why)}"
    fi
}

# FILE.asc, gpg's output in $log.
gpg_sign() {
    fed "$gpg_pass" gpg --batch --yes --pinentry-mode loopback \
        ${gpg_source:+--passphrase-file "$gpg_source"} --local-user "$fpr" \
        --armor --detach-sign --output "$1.asc" "$1" >"$log" 2>&1
}

[ $# -ge 1 ] || die "usage: release/sign.sh check | exe FILE NAME | asc FILE..."
step=$1
shift
settings
case $step in
check)
    if [ $signing = no ]; then
        echo "sign: no HELLO_SIGN_* settings: the release is unsigned" >&2
        exit 0
    fi
    [ -z "${HELLO_SIGN_TSA-}" ] || check_tsa
    check_certificate
    keyring
    ;;
exe)
    [ $# -eq 2 ] || die "usage: release/sign.sh exe FILE NAME"
    [ $signing = yes ] || exit 0
    check_certificate
    file=$1 name=$2
    set --
    if [ -n "${HELLO_SIGN_TSA-}" ]; then
        set -- -ts "$HELLO_SIGN_TSA"
    else
        echo "sign: no HELLO_SIGN_TSA: $(basename "$file") gets no timestamp, so its signature holds only while the certificate does" >&2
    fi
    # In the background, so that a signal is acted on at once; timeout
    # passes it on.
    printf '%s' "$key_pass" | timeout "$sign_limit" osslsigncode sign -h sha256 -n "$name" \
        ${HELLO_SIGN_URL:+-i "$HELLO_SIGN_URL"} "$@" \
        -certs "$HELLO_SIGN_CERT" -key "$HELLO_SIGN_KEY" \
        ${key_source:+-readpass "$key_source"} -in "$file" -out "$private/signed" >"$log" 2>&1 &
    child=$!
    status=0
    wait "$child" || status=$?
    child=
    case $status in
    0) ;;
    124) die "osslsigncode could not sign $file within $sign_limit s${HELLO_SIGN_TSA:+; $HELLO_SIGN_TSA did not answer}" ;;
    *) cat "$log" >&2 && die "osslsigncode could not sign $file" ;;
    esac
    # The same file, so that its mode stays.
    cat "$private/signed" >"$file"
    ;;
asc)
    [ $signing = yes ] || exit 0
    keyring
    for file; do
        gpg_sign "$file" || { cat "$log" >&2; die "gpg could not sign $file"; }
        chmod 644 "$file.asc"
    done
    ;;
*)
    die "no step $step (check, exe, asc)"
    ;;
esac
