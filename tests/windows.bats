#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Windows: the built file is what a stock 32-bit Windows machine runs alone.

load helper

@test "hello.exe is a standalone PE32 i386 console program, with ASLR and DEP" {
    "$HELLO_OBJDUMP" -p "${HELLO[-1]}" >headers
    grep -q 'file format pei-i386' headers || fail "not PE for i386"
    grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' headers || fail "not PE32"
    grep -Eq '^Subsystem[[:space:]]+0*3[[:space:]]' headers ||
        fail "not a console program" "$(grep Subsystem headers)"
    sed -n 's/^[[:space:]]*DLL Name: //p' headers >dlls
    printf '%s\n' KERNEL32.dll msvcrt.dll >want
    diff want dlls || fail "imports other DLLs than KERNEL32 and msvcrt"
    # ASLR and DEP, as Windows expects of a program today.
    for flag in DYNAMIC_BASE NX_COMPAT; do
        grep -Eq "^[[:space:]]+$flag\$" headers || fail "no $flag in its DLL characteristics"
    done
    awk '/DLL Name:/ { dll = $3 } $NF == "system" && NF == 3 { print dll }' \
        headers >system_from
    [ "$(cat system_from)" = msvcrt.dll ] ||
        fail "system is not imported from msvcrt.dll: [$(cat system_from)]"
}

@test "hello.exe carries the project's version and asks for no elevation" {
    pe_facts "${HELLO[-1]}" >facts || fail "the resources cannot be read"
    v=$HELLO_VERSION
    copyright=$(grep -m1 '^Copyright ' "$HELLO_SOURCE_DIR/LICENSE")
    # The supported systems: Windows 7, 8, 8.1, and 10 and 11.
    cat >want <<EOF
fixed FileVersion $v.0
fixed ProductVersion $v.0
FileDescription Greets, then pauses
FileVersion $v
InternalName hello
LegalCopyright $copyright
OriginalFilename hello.exe
ProductName hello
ProductVersion $v
manifest 1
  assembly manifestVersion=1.0
  trustInfo
  security
  requestedPrivileges
  requestedExecutionLevel level=asInvoker uiAccess=false
  compatibility
  application
  supportedOS Id={35138b9a-5d96-4fbd-8e2d-a2440225f93a}
  supportedOS Id={4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}
  supportedOS Id={1f676c76-80e1-4239-95bb-83d0f6d0da78}
  supportedOS Id={8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
EOF
    diff want facts || fail "the version resource or the manifest is not as shipped"
}
