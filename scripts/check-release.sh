#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Checks a release as downloaded, in the folder DIR: its files against
# SHA256SUMS, then a rebuild of its source archive in a build root made as
# its build-info records (the same Debian release and packages asked for),
# compared with each archive byte for byte. One line for each archive, and
# one naming the packages whose version the root now has differs from the
# recorded one, the likely cause of a difference. It passes only if every
# archive matched, built by the packages recorded.
# Usage: scripts/check-release.sh DIR   (as root, or as a user with sudo)
set -eu
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: make check-release DIST=DIR" >&2
    exit 2
fi
started=$(date +%s)
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath "$1")
LC_ALL=C
export LC_ALL

say() {
    echo "check-release: $*"
}
fail() {
    echo "check-release: $*" >&2
    exit 1
}

[ -f "$dir/SHA256SUMS" ] || fail "no SHA256SUMS in $1"
cd "$dir"
# Each file SHA256SUMS names must be there and match, before anything is
# built from them.
bad=0
while read -r sum name; do
    case $name in
    */* | '') fail "SHA256SUMS names a file outside the folder: $name" ;;
    esac
    if [ ! -f "$name" ]; then
        echo "check-release: $name, named in SHA256SUMS, is missing" >&2
        bad=1
    elif [ "$(sha256sum <"$name" | cut -d ' ' -f 1)" != "$sum" ]; then
        echo "check-release: $name does not match its checksum in SHA256SUMS" >&2
        bad=1
    fi
done <SHA256SUMS
[ "$bad" -eq 0 ] || exit 1

buildinfo=$(awk '$2 ~ /\.buildinfo$/ { print $2 }' SHA256SUMS)
case $buildinfo in
'' | *"
"*) fail "SHA256SUMS names no build-info, or more than one" ;;
esac
field() {
    sed -n "s/^$1: //p" "$buildinfo"
}
version=$(field Version) commit=$(field Commit) epoch=$(field Commit-Time)
suite=$(field Build-Root | sed -n 's/^debian \([a-z]*\) minbase$/\1/p')
packages=$(field Build-Root-Include)
# What goes to mmdebstrap and into file names is checked for shape first.
echo "$version" | grep -Eqx '[0-9]+(\.[0-9]+)*' || fail "$buildinfo: no version"
echo "$commit" | grep -Eqx '[0-9a-f]{40}' || fail "$buildinfo: no commit"
echo "$epoch" | grep -Eqx '[0-9]+' || fail "$buildinfo: no commit time"
[ -n "$suite" ] || fail "$buildinfo: no Debian release for the build root"
echo "$packages" | grep -Eqx '[a-z0-9][a-z0-9.+-]*(,[a-z0-9][a-z0-9.+-]*)*' ||
    fail "$buildinfo: no packages for the build root"
src=hello-$version
awk -v name="$src.tar.gz" '$2 == name { found = 1 } END { exit !found }' SHA256SUMS ||
    fail "SHA256SUMS names no source archive $src.tar.gz"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
gzip -dc "$src.tar.gz" >"$work/$src.tar"
made_of=$(git get-tar-commit-id <"$work/$src.tar" || true)
[ "$made_of" = "$commit" ] ||
    fail "$src.tar.gz is of commit ${made_of:-none}, the build-info names $commit"
sed -n '/^Build-Root-Packages:$/,$ { /^ /s/^ //p }' "$buildinfo" >"$work/recorded"

echo "check-release: building $src in a $suite root" >&2
"$here/build-in-root.sh" "$suite" "$packages" "$work/$src.tar" "$epoch" "$work/rebuilt"

# Where an archive differs: cmp's first difference, and the first member
# that differs or is in one of them only.
member_differing() {
    mkdir "$work/a" "$work/b"
    case $1 in
    *.zip) unzip -q -d "$work/a" "$1" && unzip -q -d "$work/b" "$2" ;;
    *) tar -C "$work/a" -xzf "$1" && tar -C "$work/b" -xzf "$2" ;;
    esac 2>/dev/null || { echo "it does not unpack"; return; }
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

status=0
while read -r _ name <&3; do
    [ "$name" != "$buildinfo" ] || continue
    if cmp -s "$name" "$work/rebuilt/$name"; then
        say "matched: $name"
    elif [ ! -f "$work/rebuilt/$name" ]; then
        say "differs: $name: the rebuild made no such archive"
        status=1
    else
        at=$(cmp "$name" "$work/rebuilt/$name" 2>&1 | sed 's/.* differ: //')
        say "differs: $name ($at): $(member_differing "$name" "$work/rebuilt/$name" </dev/null)"
        status=1
    fi
done 3<SHA256SUMS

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
