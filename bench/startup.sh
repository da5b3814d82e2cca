#!/bin/bash
# What one run of the Linux build costs, next to the same two calls written
# in C: instructions (callgrind counts, so they repeat), wall time (hyperfine),
# peak resident memory of the process itself, and the size of both programs.
# Targets: instructions <= 0.75 x baseline, time <= 1.0 x, memory <= 1.0 x.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hello=$root/build/native/hello
exe=$root/build/win32/hello.exe
rounds=${ROUNDS:-5} runs=${RUNS:-100} rss_runs=${RSS_RUNS:-21}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
cp "$hello" hello
cat >baseline.c <<'C'
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    fputs("hello", stdout);
    fflush(stdout);
    system("PAUSE >> void");
    return 0;
}
C
cc -O2 -o baseline baseline.c

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "./$1" \
        </dev/null 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}

# Median of hyperfine's medians over several rounds, the two programs taking
# turns to go first; in milliseconds.
declare -A times
for ((round = 0; round < rounds; round++)); do
    order=(hello baseline)
    ((round % 2 == 0)) || order=(baseline hello)
    hyperfine --shell=none --warmup 10 --runs "$runs" --style none \
        --export-csv round.csv "./${order[0]}" "./${order[1]}" </dev/null >/dev/null
    while IFS=, read -r command _ _ median _; do
        times[${command#./}]+="$(awk -v s="$median" 'BEGIN { print s * 1000 }') "
    done < <(tail -n +2 round.csv)
done
wall() {
    tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | median | xargs printf '%.3f'
}

# With /bin/sh hidden, the command interpreter never starts, so the peak is
# the program's own and not that of the shell it would have run.
peak_kib() {
    for ((i = 0; i < rss_runs; i++)); do
        unshare --map-root-user --mount sh -c \
            'mount --bind /dev/null /bin/sh && exec "$@"' sh \
            /usr/bin/time -o rss -f %M "./$1" </dev/null >/dev/null
        cat rss
    done | median
}

row() { # label, program's figure, baseline's figure, target ratio
    awk -v l="$1" -v p="$2" -v b="$3" -v t="$4" 'BEGIN {
        r = p / b
        printf "%-26s %12s %12s %7.2f %7s %s\n", l, p, b, r, "<= " t,
            (r <= t ? "met" : "MISSED")
    }'
}

printf '%-26s %12s %12s %7s %7s\n' '' hello baseline ratio target
row 'instructions (callgrind)' "$(instructions hello)" "$(instructions baseline)" 0.75
row 'wall time, median (ms)' "$(wall hello)" "$(wall baseline)" 1.00
row 'peak resident (KiB)' "$(peak_kib hello)" "$(peak_kib baseline)" 1.00
printf '%-26s %12s\n' 'size of hello (bytes)' "$(stat -c %s "$hello")"
printf '%-26s %12s\n' 'size of hello.exe (bytes)' "$(stat -c %s "$exe")"
