# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The types of what release/seccomp_filter.py uses of Debian's
# python3-seccomp, which ships none.
from typing import IO

ALLOW: int
MASKED_EQ: int


def ERRNO(errno: int) -> int: ...


class Arg:
    def __init__(self, arg: int, op: int, datum_a: int, datum_b: int = ...) -> None: ...


class SyscallFilter:
    def __init__(self, defaction: int) -> None: ...
    def add_rule(self, action: int, syscall: str, *args: Arg) -> None: ...
    def export_bpf(self, file: IO[bytes]) -> None: ...
