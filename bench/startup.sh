#!/bin/bash
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# What one run of each Linux program costs, next to the same calls written
# in C and built the ordinary way (cc -O2, the C library shared, as ours):
# instructions (callgrind counts, so they repeat), wall time (hyperfine),
# peak resident memory of the process itself, and sizes. Every row runs with
# the same PATH, whose PAUSE is ours, so it measures what its label says.
#   hello: instructions <= 1.75 x C, time <= 1.2 x, memory <= 1.7 x. The
#   C++ runtime linked in starts up too (its locale and streams: some 80,000
#   instructions and 650 KiB); the time stays within noise of C.
#   Beside it, the same src/main.cpp built the ordinary way (g++ -O2,
#   libstdc++ shared), which costs about 8 times as much: that is what
#   linking the C++ runtime in saves.
#   PAUSE, standard input at its end: instructions <= 1.05 x C, time <= 1.1 x.
#   Both are nearly all the dynamic loader's work; PAUSE's error handling
#   and signals add a few symbols for it to look up. The usual shell idiom
#   is shown beside them for scale.
# Then PAUSE's answer to a key, in a terminal (tmux, on a socket of its
# own): the time from sending the key to the end of the command, next to the
# plainest reader of one key (C: keypress mode, a one-byte read, the
# settings back), taking turns in the same terminal in the same run.
#   key to exit: <= 1.5 x the raw read.
# Last, what Debian's hardening flags cost at start-up: the programs as
# shipped, built again with them all undone by a packager's flags, with only
# stack clash protection and control-flow marks undone (Debian 13's
# additions), and with immediate binding (-z now) on top, which we leave out.
# It stops at the first failure, saying what failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$root/build/win32/hello.exe
rounds=${ROUNDS:-5} runs=${RUNS:-100} rss_runs=${RSS_RUNS:-21} key_runs=${KEY_RUNS:-31}

missing=
for tool in cc g++ cmake valgrind hyperfine /usr/bin/time unshare tmux stty; do
    command -v "$tool" >/dev/null || missing+=" $tool"
done
if [ -n "$missing" ]; then
    echo "bench: not found:$missing" >&2
    exit 1
fi
trap 'echo "bench: failed: $BASH_COMMAND" >&2' ERR

scratch=$(mktemp -d)
socket=hello-bench-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket" && rm -rf "$scratch"' EXIT
cd "$scratch"
cp "$root/build/native/hello" "$root/build/native/PAUSE" .
export PATH=$scratch:/usr/bin:/bin
cat >hello_c.c <<'C'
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
cat >PAUSE_c.c <<'C'
#include <signal.h>
#include <termios.h>
#include <unistd.h>

int main(void)
{
    static const char prompt[] = "Press any key to continue . . . ";
    struct termios given;
    char key;
    signal(SIGPIPE, SIG_IGN);
    (void)write(STDOUT_FILENO, prompt, sizeof prompt - 1);
    (void)tcgetattr(STDIN_FILENO, &given);
    (void)read(STDIN_FILENO, &key, 1);
    (void)write(STDOUT_FILENO, "\n", 1);
    return 0;
}
C
cat >key_c.c <<'C'
#include <termios.h>
#include <unistd.h>

int main(void)
{
    struct termios given, raw;
    char key;
    (void)tcgetattr(STDIN_FILENO, &given);
    raw = given;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    (void)read(STDIN_FILENO, &key, 1);
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &given);
    return 0;
}
C
cc -O2 -o hello_c hello_c.c
cc -O2 -o key_c key_c.c
cc -O2 -o PAUSE_c PAUSE_c.c
g++ -O2 -o hello_shared "$root/src/main.cpp"
idiom='read -rsn1 -p "Press any key to continue . . . "'

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The program's own status is not ours to judge: the shell idiom's read
# fails at the end of input.
instructions() {
    local n
    n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
        </dev/null 2>&1 >/dev/null | sed -n 's/.*Collected : //p') || true
    [ -n "$n" ] || { echo "bench: callgrind counted nothing for $*" >&2; return 1; }
    echo "$n"
}

# Median wall time of each command, in milliseconds: the median of
# hyperfine's medians over several rounds, the commands taking turns to go
# first. Each argument is one command line; the shell idiom's `read` fails
# at the end of input, which is not held against it.
wall() {
    local -a all=("$@") medians=()
    local round i n=$#
    for ((round = 0; round < rounds; round++)); do
        local -a order=() commands=()
        for ((i = 0; i < n; i++)); do
            order+=($(((i + round) % n)))
            commands+=("${all[order[i]]}")
        done
        hyperfine --shell=none --ignore-failure --warmup 10 --runs "$runs" --style none \
            --export-csv round.csv "${commands[@]}" </dev/null >/dev/null 2>log ||
            { cat log >&2; exit 1; }
        i=0
        while IFS=, read -r _ _ _ seconds _; do
            medians[order[i]]+="$(awk -v s="$seconds" 'BEGIN { print s * 1000 }') "
            i=$((i + 1))
        done < <(tail -n +2 round.csv)
    done
    for ((i = 0; i < n; i++)); do
        tr ' ' '\n' <<<"${medians[i]}" | sed '/^$/d' | median | xargs printf '%.3f\n'
    done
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

row() { # label, program's figure, C's figure, target ratio[, idiom's figure]
    awk -v l="$1" -v p="$2" -v b="$3" -v t="$4" -v s="${5:-}" 'BEGIN {
        r = p / b
        printf "%-26s %12s %12s %7.2f %7s %-7s %s\n", l, p, b, r, "<= " t,
            (r <= t ? "met" : "MISSED"), s
    }'
}

header() { printf '%-26s %12s %12s %7s %7s %-7s %s\n' '' "$1" "C" ratio target '' "${2:-}"; }

# Each figure is taken first, so that a failing step stops the run.
wall ./hello ./hello_c ./hello_shared >walls
mapfile -t times <walls
i_hello=$(instructions ./hello)
i_hello_c=$(instructions ./hello_c)
i_hello_shared=$(instructions ./hello_shared)
m_hello=$(peak_kib hello)
m_hello_c=$(peak_kib hello_c)
m_hello_shared=$(peak_kib hello_shared)
header hello 'g++ -O2, shared'
row 'instructions (callgrind)' "$i_hello" "$i_hello_c" 1.75 "$i_hello_shared"
row 'wall time, median (ms)' "${times[0]}" "${times[1]}" 1.20 "${times[2]}"
row 'peak resident (KiB)' "$m_hello" "$m_hello_c" 1.70 "$m_hello_shared"
echo
wall ./PAUSE ./PAUSE_c "bash -c ${idiom@Q}" >walls
mapfile -t times <walls
i_pause=$(instructions ./PAUSE)
i_pause_c=$(instructions ./PAUSE_c)
i_idiom=$(instructions bash -c "$idiom")
header PAUSE 'bash read -rsn1'
row 'instructions (callgrind)' "$i_pause" "$i_pause_c" 1.05 "$i_idiom"
row 'wall time, median (ms)' "${times[0]}" "${times[1]}" 1.10 "${times[2]}"
echo

# Milliseconds from each key to the end of the command it ended, for the
# commands given, taking turns: one line of figures each. The terminal's
# shell runs the commands it is handed on a pipe, each once it has ended
# the last, and notes when each ends.
key_to_exit() {
    local -a all=("$@")
    local round i tty start end
    mkfifo commands ends
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 10 -c "$scratch" \
        "exec bash --norc --noprofile -c 'exec 3<commands 4>ends
            while read -r command <&3; do \$command >/dev/null; echo \$EPOCHREALTIME >&4; done'"
    exec 5>commands 6<ends
    tty=$(tmux -L "$socket" display-message -p '#{pane_tty}')
    for ((round = 0; round < key_runs; round++)); do
        for ((i = 0; i < $#; i++)); do
            echo "${all[(i + round) % $#]}" >&5
            # Waiting for its key: the terminal set to take one.
            until stty -a -F "$tty" | grep -q -- -icanon; do sleep 0.01; done
            sleep 0.05
            start=$EPOCHREALTIME
            tmux -L "$socket" send-keys x
            read -r end <&6
            echo "$(((i + round) % $#)) $(awk -v s="$start" -v e="$end" 'BEGIN { print (e - s) * 1000 }')"
        done
    done >keys
    # With no more commands, the terminal's shell ends, and its server.
    exec 5>&- 6<&-
    for ((i = 0; i < $#; i++)); do
        awk -v i="$i" '$1 == i { print $2 }' keys | median | xargs printf '%.3f\n'
    done
}

key_to_exit ./PAUSE ./key_c >keys.median
mapfile -t times <keys.median
header 'PAUSE' 'in a terminal'
row 'key to exit, median (ms)' "${times[0]}" "${times[1]}" 1.50
echo

# The same source built as a packager would, with flags of their own.
build_with() {
    if ! CXXFLAGS=$1 LDFLAGS=$2 cmake -S "$root" -B "$3" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF >"$3.log" 2>&1 || ! cmake --build "$3" >>"$3.log" 2>&1; then
        cat "$3.log" >&2
        return 1
    fi
}
newer='-fno-stack-clash-protection -fcf-protection=none'
build_with "-fno-stack-protector $newer -U_FORTIFY_SOURCE" -Wl,-z,norelro plain
build_with "$newer" '' older
build_with '' -Wl,-z,now now
for program in hello PAUSE; do
    shipped=$(instructions "./$program")
    plain=$(instructions "plain/$program")
    older=$(instructions "older/$program")
    now=$(instructions "now/$program")
    printf '%-26s %12s %12s %12s %12s\n' "$program: hardening" 'as shipped' 'flags off' \
        'no clash/cf' '-z now too'
    awk -v s="$shipped" -v p="$plain" -v o="$older" -v n="$now" 'BEGIN {
        printf "%-26s %12s %12s %12s %12s\n", "instructions (callgrind)", s, p, o, n
        printf "%-26s %12.3f %12.3f %12.3f %12.3f\n", "against flags off", s / p, 1, o / p, n / p
    }'
    echo
done
printf '%-26s %12s\n' 'size of hello (bytes)' "$(stat -c %s hello)"
printf '%-26s %12s\n' 'size of PAUSE (bytes)' "$(stat -c %s PAUSE)"
printf '%-26s %12s\n' 'size of hello.exe (bytes)' "$(stat -c %s "$exe")"
