#!/bin/bash
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Runs the suites of each preset given, already built, side by side: the
# presets at once, and in each as many tests at once as there are cores
# (CTEST_PARALLEL_LEVEL, unless set). Each line CTest prints starts with
# its preset's name. Fails, naming them, if any preset's suites failed.
#
# As root, each preset's suites run in a PID namespace of their own, which
# ends with them. bash forgets a child's status once it starts another that
# is given the same process id, and bats takes its cases' statuses late, in
# order: where the machine's ids come round again within a suite's run
# (every minute or so under a make test, at 32768), a case that passed was
# failed with "pid N is not a child of this shell". A namespace's ids count
# its own processes only (some 35 000 for the largest preset), which makes
# that rare; from Linux 6.14 the namespace has a limit of its own, raised
# then out of their reach.
# Usage: scripts/test.sh PRESET...
set -uo pipefail
cd "$(dirname "$0")/.." || exit
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
own_ids=()
if [ "$(id -u)" -eq 0 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
    raise=''
    IFS=. read -r major minor _ <<<"$(uname -r)"
    # Before 6.14 the limit is the machine's own: left alone, as it is for a
    # version not understood.
    if { [ "$major" -gt 6 ] || { [ "$major" -eq 6 ] && [ "${minor%%[!0-9]*}" -ge 14 ]; }; } 2>/dev/null; then
        raise='echo 4194304 >/proc/sys/kernel/pid_max ||
            echo "test: the PID namespace keeps the limit of its process ids" >&2; '
    fi
    # The namespace's first process is a shell that waits for CTest, not
    # CTest itself: it takes in what the suites leave to run on (Wine's
    # server), and only a shell reaps such orphans when they end.
    own_ids=(unshare --pid --fork --kill-child --mount-proc sh -c "$raise"'"$@"; exit $?' sh)
fi
pids=()
for preset in "$@"; do
    "${own_ids[@]}" ctest --preset "$preset" 2>&1 | sed -u "s/^/$preset: /" &
    pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${@:i+1:1}")
done
[ ${#failed[@]} -eq 0 ] || { echo "test: failed: ${failed[*]}" >&2; exit 1; }
