#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# PAUSE's signal handler may call only async-signal-safe functions, and
# clang-tidy cannot tell which it calls (it does not follow a handler set
# with sigaction in C++). So this reads the object file PAUSE is linked
# from ($1): it follows every call and jump from the handler through the
# functions the object defines, as the compiler left them after inlining,
# and names, with the path to it, each function from elsewhere so reached
# that is not in the list below. A call through a pointer cannot be
# followed: it fails too.
set -eu

# The handler only notes which signal came; the wait acts on it. So it
# calls nothing of its own, and the list holds only what a compiler may
# add: the stack protector's abort.
safe='__stack_chk_fail'

{
    objdump -t "$1"
    echo '--- code'
    objdump -dr --no-show-raw-insn "$1"
} | awk -v safe="$safe" '
    function hex(text, i, value) {
        value = 0
        text = tolower(text)
        sub(/^0x/, "", text)
        for (i = 1; i <= length(text); i++) {
            value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        }
        return value
    }
    function edge(from, to) {
        if (from != to) {
            calls[from] = calls[from] " " to
        }
    }
    $0 == "--- code" {
        code = 1
        next
    }
    # Function symbols by section and offset, for calls that name a
    # section and an offset instead of a symbol.
    !code {
        if ($3 == "F") {
            at[$4, hex($1)] = $NF
        }
        next
    }
    /^[0-9a-f]+ <.*>:$/ {
        fn = $2
        gsub(/^<|>:$/, "", fn)
        defined[fn] = 1
        pending = ""
        next
    }
    # A relocation right after a call or jump names its target.
    pending != "" && /^[ \t]+[0-9a-f]+: R_X86_64_/ {
        target = $3
        offset = 0
        if (match(target, /[-+]0x[0-9a-f]+$/)) {
            offset = hex(substr(target, RSTART + 1))
            if (substr(target, RSTART, 1) == "-") {
                offset = -offset
            }
            target = substr(target, 1, RSTART - 1)
        }
        if (target ~ /^\./) {
            # Relative to the next instruction, 4 bytes on.
            named = at[target, offset + 4]
            target = named != "" ? named : "(" $3 ")"
        }
        edge(fn, target)
        pending = ""
        next
    }
    pending == "pointer" {
        through_pointer[fn] = 1
    }
    {
        pending = ""
    }
    /[ \t](call|jmp|j[a-z]+)[ \t]/ {
        if ($0 ~ /(call|jmp)[ \t]+\*/) {
            pending = "pointer"
        } else if (match($0, /<[^>]*>$/)) {
            target = substr($0, RSTART + 1, RLENGTH - 2)
            if (target ~ /\+0x[0-9a-f]+$/) {
                # Within a function: a relocation may name another.
                pending = "offset"
            } else {
                edge(fn, target)
            }
        }
    }
    END {
        n = split(safe, list, /[ \n]+/)
        for (i = 1; i <= n; i++) {
            allowed[list[i]] = 1
        }
        # From every function named after the handler, breadth first.
        head = tail = 0
        for (fn in defined) {
            if (fn ~ /on_signal/) {
                queue[tail++] = fn
                path[fn] = fn
            }
        }
        if (tail == 0) {
            print "handler-calls: no on_signal in the object" >"/dev/stderr"
            exit 1
        }
        bad = 0
        while (head < tail) {
            fn = queue[head++]
            if (fn in through_pointer) {
                print "handler-calls: " path[fn] " calls through a pointer" >"/dev/stderr"
                bad = 1
            }
            m = split(calls[fn], to, " ")
            for (i = 1; i <= m; i++) {
                if (to[i] in path) {
                    continue
                }
                path[to[i]] = path[fn] " -> " to[i]
                if (to[i] in defined) {
                    queue[tail++] = to[i]
                } else if (!(to[i] in allowed)) {
                    print "handler-calls: " path[to[i]] ": not async-signal-safe" >"/dev/stderr"
                    bad = 1
                }
            }
        }
        exit bad
    }
'
