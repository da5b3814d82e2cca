# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Sourced by the signing scripts: a private folder for this run ($private),
# for a keyring of its own and the tools' logs, whose agent is stopped and
# which is removed however the script ends.
# shellcheck shell=sh
private=
cleanup() {
    [ -n "$private" ] || return 0
    [ ! -d "$private/gnupg" ] || GNUPGHOME=$private/gnupg gpgconf --kill all 2>/dev/null || true
    rm -rf "$private"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
private=$(mktemp -d)
