# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Sourced by the signing scripts: a private folder for this run ($private),
# for a keyring of its own and the tools' logs, whose agent is stopped,
# whose socket folder (under /run/user, where gpg puts one) goes too, and
# which is removed however the script ends; and the tool started in the
# background ($child), which a signal ends as well.
# shellcheck shell=sh
private='' child=''
cleanup() {
    # Nothing here is cut short by a signal, the tools' included.
    trap '' HUP INT TERM
    [ -z "$child" ] || { kill "$child" 2>/dev/null; wait "$child"; } || true
    [ -n "$private" ] || return 0
    if [ -d "$private/gnupg" ]; then
        GNUPGHOME=$private/gnupg gpgconf --kill all 2>/dev/null || true
        GNUPGHOME=$private/gnupg gpgconf --remove-socketdir 2>/dev/null || true
    fi
    rm -rf "$private"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
private=$(mktemp -d)
