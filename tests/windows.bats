#!/usr/bin/env bats
# Windows: the built file is what a stock 32-bit Windows machine runs alone.

load helper

@test "hello.exe is a standalone PE32 i386 console program" {
    "$HELLO_OBJDUMP" -p "${HELLO[-1]}" >headers
    grep -q 'file format pei-i386' headers || fail "not PE for i386"
    grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' headers || fail "not PE32"
    grep -Eq '^Subsystem[[:space:]]+0*3[[:space:]]' headers ||
        fail "not a console program" "$(grep Subsystem headers)"
    sed -n 's/^[[:space:]]*DLL Name: //p' headers >dlls
    printf '%s\n' KERNEL32.dll msvcrt.dll >want
    diff want dlls || fail "imports other DLLs than KERNEL32 and msvcrt"
    awk '/DLL Name:/ { dll = $3 } $NF == "system" && NF == 3 { print dll }' \
        headers >system_from
    [ "$(cat system_from)" = msvcrt.dll ] ||
        fail "system is not imported from msvcrt.dll: [$(cat system_from)]"
}
