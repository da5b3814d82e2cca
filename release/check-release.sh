#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Checks a release as downloaded, in the folder DIR, reading nothing inside
# a file before it is known to be the one published: with KEY, SHA256SUMS
# against SHA256SUMS.asc first; then each file against SHA256SUMS, both
# read strictly; then the other signatures, if it has any or a key or CA is
# given (release/verify-signatures.sh does all of these, with KEY, CA and
# TSA-CA as it takes them). Only then the build-info, read strictly, and
# the source archive, unpacked up to a bound; then a rebuild of it in a
# build root made as its build-info records (the same Debian release and
# packages asked for), compared with each archive byte for byte: for a
# signed release, the zip with its hello.exe put back without the
# signature. The exe, published and rebuilt, must be the one the
# build-info records. One line for each archive, and one naming the
# packages whose version the root now has differs from the recorded one,
# the likely cause of a difference. It passes only if every archive
# matched, built by the packages recorded.
# Usage: release/check-release.sh [--key KEY] [--ca CA] [--tsa-ca TSA-CA] [--] DIR
#        (as root, or as a user with sudo)
set -eu
usage="usage: make check-release DIST=DIR [KEY=FILE] [CA=FILE] [TSA_CA=FILE]"
# Paths as given, before the folder changes; each one readable before
# any work.
key='' ca='' tsa_ca=''
while [ $# -gt 1 ]; do
    case $1 in
    --key | --ca | --tsa-ca)
        [ -n "$2" ] || { echo "check-release: $1 names no file" >&2; exit 2; }
        if [ ! -f "$2" ] || [ ! -r "$2" ]; then
            echo "check-release: $1: cannot read $2" >&2
            exit 1
        fi
        path=$(realpath -- "$2")
        case $1 in
        --key) key=$path ;;
        --ca) ca=$path ;;
        --tsa-ca) tsa_ca=$path ;;
        esac
        shift 2
        ;;
    --) shift && break ;;
    *) break ;;
    esac
done
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "$usage" >&2
    exit 2
fi
started=$(date +%s)
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
LC_ALL=C
export LC_ALL

# What these lines name comes from the release and from its build: only
# printable text of it reaches the terminal.
say() {
    printf 'check-release: %s\n' "$*" | tr -c '[:print:]\n' '?'
}
fail() {
    say "$@" >&2
    exit 1
}

[ -d "$dir" ] || fail "no folder $1"
dir=$(realpath -- "$dir")
[ -f "$dir/SHA256SUMS" ] || fail "no SHA256SUMS in $1"
cd "$dir"
# Set first, so that no signal comes between; the removal is not cut short
# by one.
work=''
trap 'trap "" HUP INT TERM; [ -z "$work" ] || rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
work=$(mktemp -d)

# The signatures and the checksums before anything is read; verify-signatures.sh
# says what holds, or what does not, and leaves the exe as built in
# $work/unsigned.
"$here/verify-signatures.sh" ${key:+--key "$key"} ${ca:+--ca "$ca"} \
    ${tsa_ca:+--tsa-ca "$tsa_ca"} -- "$dir" "$work/unsigned" ||
    fail "the release's signatures or checksums do not hold; nothing was unpacked or rebuilt"
# SHA256SUMS is known to be well formed here.
manifest() {
    python3 -I "$here/manifest.py" --as check-release "$@"
}
names=$(manifest sums "$dir")
buildinfo=$(echo "$names" | grep '\.buildinfo$' || true)
case $buildinfo in
'' | *"
"*) fail "SHA256SUMS names no build-info, or more than one" ;;
esac
manifest buildinfo "$buildinfo" "$work/recorded" >"$work/fields"
{ read -r version && read -r commit && read -r epoch && read -r suite &&
    read -r packages && read -r exe_sum; } <"$work/fields"
src=hello-$version
named() {
    echo "$names" | grep -qxF -- "$1"
}
named "$src.tar.gz" || fail "SHA256SUMS names no source archive $src.tar.gz"
# Ours is well under 1 MiB; a bomb stops here, having written little.
manifest gunzip "$src.tar.gz" "$work/$src.tar" 64
made_of=$(git get-tar-commit-id <"$work/$src.tar" || true)
[ "$made_of" = "$commit" ] ||
    fail "$src.tar.gz is of commit ${made_of:-none}, the build-info names $commit"

win=$src-win32
status=0
if [ -e "$work/unsigned/hello.exe.sig" ]; then
    # The zip as built: the exe put back as it was zipped, the rest as is.
    mkdir "$work/stripped"
    cp "$win.zip" "$work/stripped/"
    "$here/zip-put.sh" "$work/stripped/$win.zip" "$win/hello.exe" "$work/unsigned/hello.exe" "$epoch"
    exe="hello.exe without its signature"
else
    exe=hello.exe
fi
got=$(sha256sum "$work/unsigned/hello.exe")
got=${got%% *}
if [ "$got" = "$exe_sum" ]; then
    say "$exe is the one the build-info records"
else
    say "$exe is not the one the build-info records (sha256 $got, recorded $exe_sum)" >&2
    status=1
fi

echo "check-release: building $src in a $suite root" >&2
"$here/build-in-root.sh" "$suite" "$packages" "$work/$src.tar" "$epoch" "$work/rebuilt"
# What the root built must be what the build-info records, too: the field
# is the attacker's to set as much as the zip is.
rebuilt=$(sha256sum "$work/rebuilt/hello.exe")
rebuilt=${rebuilt%% *}
if [ "$rebuilt" != "$exe_sum" ]; then
    say "the rebuilt hello.exe is not the one the build-info records (sha256 $rebuilt, recorded $exe_sum)" >&2
    status=1
fi

# Where an archive differs: cmp's first difference, and the first member
# that differs or is in one of them only.
member_differing() {
    mkdir "$work/a" "$work/b"
    # Each only up to a bound: the rebuild is the release's own build's.
    case $1 in
    *.zip) manifest unzip "$1" "$work/a" 64 && manifest unzip "$2" "$work/b" 64 ;;
    *) manifest gunzip "$1" "$work/a.tar" 64 && tar -C "$work/a" -xf "$work/a.tar" &&
        manifest gunzip "$2" "$work/b.tar" 64 && tar -C "$work/b" -xf "$work/b.tar" ;;
    esac 2>/dev/null || {
        rm -rf "$work/a" "$work/b" "$work/a.tar" "$work/b.tar"
        echo "it does not unpack"
        return
    }
    rm -f "$work/a.tar" "$work/b.tar"
    first=$(diff -rq "$work/a" "$work/b" | head -n 1 || true)
    rm -rf "$work/a" "$work/b"
    case $first in
    Files*) first=${first#Files "$work"/a/} && echo "${first%% and *} differs" ;;
    "Only in $work/a"*) first=${first#Only in "$work"/a} &&
        echo "${first#/}" | sed 's|: |/|; s|^/||; s|$| is only in the release|' ;;
    "Only in $work/b"*) first=${first#Only in "$work"/b} &&
        echo "${first#/}" | sed 's|: |/|; s|^/||; s|$| is only in the rebuild|' ;;
    *) echo "the members are the same, their order, times or modes are not" ;;
    esac
}

for name in $names; do
    [ "$name" != "$buildinfo" ] || continue
    ours=$name shown=$name
    if [ "$name" = "$win.zip" ] && [ -d "$work/stripped" ]; then
        ours=$work/stripped/$name shown="$name, once hello.exe's signature is taken off"
    fi
    if cmp -s "$ours" "$work/rebuilt/$name"; then
        say "matched: $shown"
    elif [ ! -f "$work/rebuilt/$name" ]; then
        say "differs: $name: the rebuild made no such archive"
        status=1
    else
        at=$(cmp "$ours" "$work/rebuilt/$name" 2>&1 | sed 's/.* differ: //')
        say "differs: $shown ($at): $(member_differing "$ours" "$work/rebuilt/$name" </dev/null)"
        status=1
    fi
done
# An archive left out of SHA256SUMS was never checked: the release is not
# all there. The package list and the zip's exe are the build's notes, not
# archives.
for made in "$work/rebuilt"/*; do
    name=${made##*/}
    case $name in packages | hello.exe) continue ;; esac
    named "$name" || {
        say "differs: $name: SHA256SUMS does not name it"
        status=1
    }
done

# The packages whose version differs from the recorded one, or that only one
# of the two has, by name and architecture.
for list in recorded rebuilt/packages; do
    sed 's/^\([^ ]*\) \([^ ]*\) \([^ ]*\)$/\1:\3 \2/' "$work/$list" | sort >"$work/$list.keyed"
done
changed=$(join -a 1 -a 2 -e none -o 0,1.2,2.2 "$work/recorded.keyed" "$work/rebuilt/packages.keyed" |
    awk '$2 != $3 { printf "%s%s %s, now %s", sep, $1, $2, $3; sep = "; " }')
if [ -n "$changed" ]; then
    say "the build root has other packages than the build-info records (recorded, now): $changed"
    status=1
fi
if [ "$status" -eq 0 ]; then
    say "$src is what its source builds, after $(($(date +%s) - started)) s"
else
    say "$src is not what its source builds here, after $(($(date +%s) - started)) s" >&2
fi
exit "$status"
