#!/bin/bash
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Runs a suite with bats, as CTest does for each suite; --parallel: as many
# cases at once as there are cores. HELLO_CASES, a regular expression, runs
# only the cases whose names it matches (bats --filter): one case of one
# suite, with all that CTest gives it. It goes no further, so that a suite
# inside a suite (dist's) runs whole; one that matches no case is an error,
# not a pass.
# bash, not sh: dash drops the functions that bats exports, which the suite
# inside needs.
# Usage: tests/suite.sh [--parallel] SUITE.bats
cases=${HELLO_CASES-}
unset HELLO_CASES
jobs=()
if [ "${1-}" = --parallel ]; then
    jobs=(--jobs "$(nproc)")
    shift
fi
if [ -n "$cases" ]; then
    count=$(bats --count --filter "$cases" "$@") || exit
    [ "$count" != 0 ] || {
        echo "suite: no case of $* matches HELLO_CASES" >&2
        exit 1
    }
    jobs+=(--filter "$cases")
fi
exec bats "${jobs[@]}" "$@"
