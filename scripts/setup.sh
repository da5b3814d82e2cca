#!/bin/sh
# Installs, from Debian's packages and without asking, whatever the builds,
# the tests and the benchmark need and is not there yet. Silent when all is.
# Usage: scripts/setup.sh [PACKAGE...]   (no argument: what `make test` needs)
set -eu

if [ "$#" -eq 0 ]; then
    set -- make cmake ninja-build g++ g++-mingw-w64-i686 wine wine32:i386 \
        bats tmux strace procps clang-tidy clang-format cppcheck shellcheck \
        git zip mandoc man-db python3-pefile
fi

missing=
for pkg in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = installed ] || missing="$missing $pkg"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "setup: as root, install these Debian packages:$missing" >&2
    exit 1
fi

echo "setup: installing$missing" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(
    case "$missing" in
    *:i386*)
        dpkg --print-foreign-architectures | grep -qx i386 ||
            $as_root dpkg --add-architecture i386 || exit
        ;;
    esac
    $as_root apt-get update -q || exit
    # shellcheck disable=SC2086 # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends $missing
) </dev/null >"$log" 2>&1 || {
    cat "$log" >&2
    echo "setup: could not install:$missing" >&2
    exit 1
}
