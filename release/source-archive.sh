#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Writes the source archive of the commit COMMIT of the repository we are
# in to the file OUT, a tar as git archive makes it, its files under
# PREFIX/: the commit's blobs byte for byte, whatever this user's or this
# repository's settings and attribute files say (core.autocrlf,
# core.attributesFile, .git/info/attributes, filters, and the tree's own
# .gitattributes: eol, export-ignore, export-subst). git archive runs in a
# bare repository of our own that borrows this one's objects, with no
# settings but ours and every attribute that would change a file unset.
# Usage: release/source-archive.sh COMMIT PREFIX OUT
set -eu
[ $# -eq 3 ] || { echo "usage: release/source-archive.sh COMMIT PREFIX OUT" >&2; exit 2; }
commit=$(git rev-parse --verify "$1^{commit}") prefix=$2 out=$3
objects=$(git rev-parse --path-format=absolute --git-common-dir)/objects
case $out in /*) ;; *) out=$PWD/$out ;; esac
# Set first, so that no signal comes between; the removal is not cut short
# by one.
work=''
trap 'trap "" HUP INT TERM; [ -z "$work" ] || rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
work=$(mktemp -d)
repo=$work/repo.git
mkdir -p "$repo/objects/info" "$repo/info" "$repo/refs" "$work/home"
echo "ref: refs/heads/none" >"$repo/HEAD"
echo "$objects" >"$repo/objects/info/alternates"
# The attributes read last, which win over all others.
echo '* -text -eol -crlf -filter -ident -working-tree-encoding -export-ignore -export-subst' \
    >"$repo/info/attributes"
# Nothing of the caller's environment: no GIT_* variable, no settings file.
env -i PATH="$PATH" HOME="$work/home" LC_ALL=C GIT_CONFIG_NOSYSTEM=1 \
    GIT_CONFIG_GLOBAL=/dev/null GIT_ATTR_NOSYSTEM=1 GIT_NO_REPLACE_OBJECTS=1 \
    git --git-dir="$repo" -c core.bare=true -c core.attributesFile=/dev/null \
    -c tar.umask=022 archive --format=tar --prefix="$prefix/" -o "$out" "$commit"
