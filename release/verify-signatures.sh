#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Checks the signatures of a release in the folder DIST, before reading
# anything it holds: first SHA256SUMS against SHA256SUMS.asc, with the
# OpenPGP public key in KEY, then (with or without KEY) each file against
# SHA256SUMS, read strictly (release/manifest.py), and only then each file
# against its NAME.asc and the Authenticode signature of the zip's
# hello.exe, against the CA certificates in CA, or else against those the
# signature carries, and its timestamp, if it has one, against those in
# TSA-CA, or else the system's. Then it leaves in the folder OUT, if given,
# the exe with its signature removed (hello.exe), which a rebuild must give
# byte for byte, and the signature itself (hello.exe.sig), to put back on
# the rebuilt exe. A release without any signature passes, said so, when
# neither KEY nor CA is given.
# Usage: release/verify-signatures.sh [--key KEY] [--ca CA] [--tsa-ca TSA-CA] DIST [OUT]
set -eu
usage="usage: release/verify-signatures.sh [--key KEY] [--ca CA] [--tsa-ca TSA-CA] DIST [OUT]"
key='' ca='' tsa_ca=''
while [ $# -gt 0 ]; do
    case $1 in
    --key | --ca | --tsa-ca)
        if [ $# -lt 2 ] || [ ! -r "$2" ]; then
            echo "verify: $1: cannot read ${2-}" >&2
            exit 1
        fi
        case $1 in
        --key) key=$2 ;;
        --ca) ca=$2 ;;
        --tsa-ca) tsa_ca=$2 ;;
        esac
        shift 2
        ;;
    --) shift && break ;;
    -*) echo "$usage" >&2 && exit 2 ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
dist=$1 out=${2-}

die() {
    echo "verify: $*" >&2
    exit 1
}

# shellcheck source=release/private-dir.sh
. "$(dirname "$0")/private-dir.sh"

[ -r "$dist/SHA256SUMS" ] || die "no SHA256SUMS in $dist"

# gpg's verdict on FILE.asc over FILE, in one line: good, or what is wrong.
checked_asc() {
    file=$1
    if [ ! -e "$dist/$file.asc" ]; then
        echo "verify: $file.asc is missing" >&2
        return 1
    fi
    status=$(gpg --batch --status-fd 1 --verify "$dist/$file.asc" "$dist/$file" 2>/dev/null || true)
    signer=$(echo "$status" | sed -n 's/^\[GNUPG:\] GOODSIG [0-9A-F]* //p')
    fpr=$(echo "$status" | sed -n 's/^\[GNUPG:\] VALIDSIG \([0-9A-F]*\) .*/\1/p')
    if [ -n "$signer" ] && [ -n "$fpr" ]; then
        echo "verify: $file: good OpenPGP signature by $signer ($fpr)"
        return 0
    fi
    case $status in
    *"[GNUPG:] BADSIG"*) echo "verify: $file was changed after it was signed: $file.asc does not match it" >&2 ;;
    *"[GNUPG:] NO_PUBKEY"*) echo "verify: $file.asc is by another key ($(echo "$status" |
        sed -n 's/^\[GNUPG:\] NO_PUBKEY //p')), not the one in $key" >&2 ;;
    *"[GNUPG:] EXPKEYSIG"*) echo "verify: $file.asc is by a key that has expired" >&2 ;;
    *"[GNUPG:] REVKEYSIG"*) echo "verify: $file.asc is by a key that was revoked" >&2 ;;
    *) echo "verify: $file.asc is no OpenPGP signature that gpg can check" >&2 ;;
    esac
    return 1
}

# With a key, SHA256SUMS is the first thing read, and only as gpg's data.
if [ -n "$key" ]; then
    GNUPGHOME=$private/gnupg
    export GNUPGHOME
    mkdir "$GNUPGHOME"
    gpg --batch --import "$key" >"$private/log" 2>&1 || true
    gpg --batch --with-colons --list-keys 2>/dev/null | grep -q '^pub:' ||
        die "no OpenPGP public key in $key"
    checked_asc SHA256SUMS >"$private/sums.said" 2>&1 || { cat "$private/sums.said" >&2; exit 1; }
fi
# Then each file against it; what is inside a file is read only after.
files=$(python3 -I "$(dirname "$0")/manifest.py" --as verify sums "$dist") || exit 1
zip=$(echo "$files" | grep -- '-win32\.zip$' || true)
case $zip in
'' | *"
"*) die "SHA256SUMS names no Windows zip, or more than one" ;;
esac
# Unpacked only up to a bound: unsigned, the zip is anyone's.
python3 -I "$(dirname "$0")/manifest.py" --as verify unzip "$dist/$zip" "$private" 32 hello.exe || exit 1
[ -s "$private/hello.exe" ] || die "no hello.exe in $dist/$zip"
exe_signed=no
! osslsigncode extract-signature -in "$private/hello.exe" -out "$private/hello.exe.sig" \
    >/dev/null 2>&1 || exe_signed=yes
asc=no
for file in $files SHA256SUMS; do
    [ ! -e "$dist/$file.asc" ] || asc=yes
done

if [ $exe_signed = no ] && [ $asc = no ] && [ -z "$key$ca" ]; then
    echo "verify: the release is unsigned: no .asc files, and hello.exe carries no Authenticode signature"
    [ -z "$out" ] || { mkdir -p "$out" && cp "$private/hello.exe" "$out/hello.exe"; }
    exit 0
fi

# Each file against its .asc, in a keyring holding only the key given.
[ -n "$key" ] || die "no --key: give the signer's OpenPGP public key, to check the .asc files with"
failed=0
for file in $files; do
    checked_asc "$file" || failed=1
done
cat "$private/sums.said"

# Authenticode: osslsigncode says what holds; the first fault found is named.
[ $exe_signed = yes ] || die "hello.exe in $zip carries no Authenticode signature"
if [ -n "$ca" ]; then
    against="the CA certificates in $ca" why='' hint=''
else
    osslsigncode extract-signature -pem -in "$private/hello.exe" -out "$private/sig.pem" >/dev/null
    openssl pkcs7 -in "$private/sig.pem" -print_certs -out "$private/carried.pem"
    ca=$private/carried.pem
    against="the certificates the signature itself carries"
    why=" (which shows the file is intact, not that anyone vouches for its signer)"
    hint="; give its CA with --ca"
fi
tsa_against="the system's CA certificates"
[ -z "$tsa_ca" ] || tsa_against="the CA certificates in $tsa_ca"
report=$private/report
verified=yes
osslsigncode verify -in "$private/hello.exe" -CAfile "$ca" ${tsa_ca:+-TSA-CAfile "$tsa_ca"} \
    >"$report" 2>&1 || verified=no
signer=$(sed -n "/^Signer's certificate:/,/Serial/s/^[[:space:]]*Subject: //p" "$report" | head -n 1)
expires=$(sed -n "/^Signer's certificate:/,/notAfter/s/^[[:space:]]*notAfter : //p" "$report" | head -n 1)
stamp=$(sed -n 's/^\(The signature is timestamped\|[[:space:]]*Timestamp time\): //p' "$report" | head -n 1)
if grep -q 'message digest.*MISMATCH' "$report"; then
    die "hello.exe was changed after it was signed: its digest is not the one signed"
elif grep -q "Unsupported Signer's certificate purpose" "$report"; then
    die "hello.exe is signed with a certificate not for code signing ($signer): no codeSigning extended key usage"
elif [ -n "$stamp" ] && ! grep -q '^Timestamp Server Signature verification: ok' "$report"; then
    die "hello.exe: its timestamp ($stamp) does not verify against $tsa_against"
elif grep -q 'certificate has expired' "$report"; then
    when="and it has no timestamp"
    [ -z "$stamp" ] || when="before its timestamp, $stamp"
    die "hello.exe is signed with a certificate that expired on $expires ($signer), $when"
elif [ "$verified" = no ] || ! grep -q '^Signature verification: ok' "$report"; then
    die "hello.exe: its signing certificate ($signer) does not chain to $against$hint"
fi
when="no timestamp"
[ -z "$stamp" ] || when="timestamped $stamp, checked against $tsa_against"
echo "verify: hello.exe: good Authenticode signature by $signer, checked against $against$why; $when"
[ $failed -eq 0 ] || exit 1

if [ -n "$out" ]; then
    mkdir -p "$out"
    osslsigncode remove-signature -in "$private/hello.exe" -out "$out/hello.exe" >"$private/log" 2>&1 ||
        { cat "$private/log" >&2; die "osslsigncode could not remove the signature of hello.exe"; }
    cp "$private/hello.exe.sig" "$out/hello.exe.sig"
fi
