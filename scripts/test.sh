#!/bin/bash
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Runs the suites of each preset given, already built, side by side: the
# presets at once, and in each as many tests at once as there are cores
# (CTEST_PARALLEL_LEVEL, unless set). Each line CTest prints starts with
# its preset's name. Fails, naming them, if any preset's suites failed.
# Usage: scripts/test.sh PRESET...
set -uo pipefail
cd "$(dirname "$0")/.." || exit
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
pids=()
for preset in "$@"; do
    ctest --preset "$preset" 2>&1 | sed -u "s/^/$preset: /" &
    pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${@:i+1:1}")
done
[ ${#failed[@]} -eq 0 ] || { echo "test: failed: ${failed[*]}" >&2; exit 1; }
