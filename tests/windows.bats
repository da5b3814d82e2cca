#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Windows: the built file is what a stock 32-bit Windows machine runs alone.

load helper

# The facts of a program's headers that Windows acts on, and the DLLs it
# imports, with the one it takes system from, a fact a line.
pe_headers() {
    /usr/bin/python3 - "$1" <<'PY'
import sys

import pefile

pe = pefile.PE(sys.argv[1])
header = pe.OPTIONAL_HEADER
print("machine", pefile.MACHINE_TYPE[pe.FILE_HEADER.Machine])
print("format", "PE32" if header.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE else hex(header.Magic))
print("subsystem", pefile.SUBSYSTEM_TYPE[header.Subsystem])
for flag in "DYNAMIC_BASE", "NX_COMPAT":
    print(flag, getattr(header, "IMAGE_DLLCHARACTERISTICS_" + flag))
for dll in pe.DIRECTORY_ENTRY_IMPORT:
    print("imports", dll.dll.decode())
    for function in dll.imports:
        if function.name == b"system":
            print("system from", dll.dll.decode())
PY
}

@test "hello.exe is a standalone PE32 i386 console program, with ASLR and DEP" {
    pe_headers "${HELLO[-1]}" >headers || fail "the headers cannot be read"
    # ASLR and DEP, as Windows expects of a program today.
    cat >want <<'EOF'
machine IMAGE_FILE_MACHINE_I386
format PE32
subsystem IMAGE_SUBSYSTEM_WINDOWS_CUI
DYNAMIC_BASE True
NX_COMPAT True
imports KERNEL32.dll
imports msvcrt.dll
system from msvcrt.dll
EOF
    diff want headers || fail "not a PE32 i386 console program with ASLR and DEP" \
        "that takes system from msvcrt.dll and needs no DLL but it and KERNEL32"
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
