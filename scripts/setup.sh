#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Installs, from Debian's packages and without asking, what the Makefile's
# goals need and is not there yet; silent when all is. Elsewhere, or without
# root or sudo, it looks for the commands instead and names in one line the
# packages still missing. HELLO_SETUP=skip leaves all of it out.
# Usage: scripts/setup.sh GOAL...   (run, run-native, test, bench, dist,
#        check-release, check-fresh; signing: what signs a release and
#        checks its signatures)
set -eu

# Each package, with a command that shows it is there without dpkg.
packages() {
    for goal in "$@"; do
        case $goal in
        run) echo make:make cmake:cmake ninja-build:ninja \
            g++-mingw-w64-i686:i686-w64-mingw32-g++ wine:wine wine32:i386:wine ;;
        run-native) echo make:make cmake:cmake ninja-build:ninja g++:g++ ;;
        test) packages run run-native dist check-release && echo bats:bats parallel:parallel tmux:tmux \
            strace:strace procps:pgrep zsh:zsh fish:fish clang-tidy:clang-tidy clang-tidy-19:clang-tidy-19 \
            clang-format:clang-format cppcheck:cppcheck shellcheck:shellcheck mypy:mypy flake8:flake8 \
            keyutils:keyctl \
            mandoc:mandoc man-db:man python3-pefile:pefile xvfb:Xvfb \
            xdotool:xdotool imagemagick:import reuse:reuse dpkg-dev:dpkg-buildflags \
            devscripts:hardening-check && packages signing ;;
        bench) echo gcc:gcc valgrind:valgrind hyperfine:hyperfine time:/usr/bin/time tmux:tmux ;;
        # The host makes the source archive and the build root; the build
        # root builds and packs the release, in a sandbox (bubblewrap, with
        # a seccomp filter). The release tool is Python's; zip deflates
        # the signed exe as the build did. Signing is done on the host,
        # never in the root: only when a setting asks for it.
        dist)
            echo make:make git:git mmdebstrap:mmdebstrap bubblewrap:bwrap python3:/usr/bin/python3 \
                python3-seccomp:seccomp zip:zip
            [ "$signing" = no ] || packages signing
            ;;
        # Whether a release is signed shows only once it is looked at.
        check-release) packages dist signing ;;
        # curl: the timestamp authority asked before any work.
        signing) echo osslsigncode:osslsigncode gnupg:gpg openssl:openssl unzip:unzip zip:zip \
            python3:python3 curl:curl ;;
        check-fresh) echo make:make git:git bats:bats tmux:tmux parallel:parallel \
            mmdebstrap:mmdebstrap openssl:openssl python3:/usr/bin/python3 ;;
        *) echo "setup: no goal $goal" >&2 && return 1 ;;
        esac
    done
}

there() {
    case $1 in
    pefile | seccomp) /usr/bin/python3 -c "import $1" 2>/dev/null ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
    esac
}

# The packages whose command cannot be found, or, with dpkg, that it does
# not have installed: a name alone is any architecture's, NAME:ARCH that
# one's. dpkg is asked once, for all it has, not once a package: each
# question reads its whole database.
missing() {
    if command -v dpkg-query >/dev/null 2>&1 && [ "${1:-}" != --by-command ]; then
        # shellcheck disable=SC2016 # dpkg-query's fields
        dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture}\n' 2>/dev/null |
            awk -v wanted="$wanted" '
                $1 == "installed" { have[$2]; sub(/:.*/, "", $2); have[$2] }
                END {
                    n = split(wanted, entries, " ")
                    for (i = 1; i <= n; i++) {
                        pkg = entries[i]
                        sub(/:[^:]*$/, "", pkg)
                        if (!(pkg in have)) print pkg
                    }
                }'
    else
        for entry in $wanted; do
            there "${entry##*:}" || echo "${entry%:*}"
        done
    fi | sort -u | tr '\n' ' '
}

# Whether any signing setting is given, by the shell alone; the passphrases
# go no further.
signing=no
[ -z "${HELLO_SIGN_PASS-}${HELLO_SIGN_GPG_PASS-}" ] || signing=yes
unset HELLO_SIGN_PASS HELLO_SIGN_GPG_PASS
case "
$(export -p)" in
*"
export HELLO_SIGN_"* | *"
declare -x HELLO_SIGN_"*) signing=yes ;;
esac

[ "${HELLO_SETUP:-}" != skip ] || exit 0

wanted=$(packages "$@")
need=$(missing)
[ -n "$need" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    as_root=none
fi
if [ "$as_root" = none ] || ! command -v apt-get >/dev/null 2>&1; then
    # Installed by hand, perhaps, where dpkg does not see it.
    need=$(missing --by-command)
    [ -n "$need" ] || exit 0
    echo "setup: install these Debian packages, or their like: ${need% }" \
        "(HELLO_SETUP=skip if they are there already)" >&2
    exit 1
fi

echo "setup: installing ${need% }" >&2
# On a terminal the package manager shows its own progress, on the standard
# error we were given (reopening it by name fails where the terminal is
# another user's, after su); elsewhere (CI) its output is kept, and shown
# only if it fails.
log=
if [ -t 2 ]; then
    exec 3>&2
else
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    exec 3>"$log"
fi
(
    case "$need" in
    *:i386*)
        dpkg --print-foreign-architectures | grep -qx i386 ||
            $as_root dpkg --add-architecture i386 || exit
        ;;
    esac
    $as_root apt-get update -q || exit
    # shellcheck disable=SC2086 # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        -o Dpkg::Progress-Fancy="$([ -t 2 ] && echo 1 || echo 0)" \
        --no-install-recommends $need
) </dev/null >&3 2>&1 || {
    [ -z "$log" ] || cat "$log" >&2
    echo "setup: could not install: ${need% }" >&2
    exit 1
}
