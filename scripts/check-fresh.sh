#!/bin/bash
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The fresh-machine check: tests/fresh/RELEASE.bats for each release, side
# by side, each with as many cases at once as there are cores. One bats a
# release, because one bats shares its slots among its files: one release's
# short cases could take them all while the other's make test, the longest
# case, waits to start. The releases' cases share a folder for the run
# (HELLO_FRESH_RUN: the release build's caches). Each line starts with its
# release. Fails, naming them, if any release's cases failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit
HELLO_FRESH_RUN=$(mktemp -d) || exit
trap 'rm -rf "$HELLO_FRESH_RUN"' EXIT
export HELLO_FRESH_RUN
releases=() pids=()
for file in tests/fresh/*.bats; do
    releases+=("$(basename "$file" .bats)")
    bats --jobs "$(nproc)" "$file" 2>&1 | sed -u "s/^/${releases[-1]}: /" &
    pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${releases[$i]}")
done
[ ${#failed[@]} -eq 0 ] || { echo "check-fresh: failed: ${failed[*]}" >&2; exit 1; }
