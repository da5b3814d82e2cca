# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The release's own facts and the settings that change them, each read
here once: the build root (release/build-root), the roots' cache
(HELLO_BUILD_CACHE), the build's bounds (HELLO_BUILD_*), and the options
of the commands."""
import dataclasses
import os
import re
from typing import Optional, Sequence

from runner import fail

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
PACKAGES = re.compile(r"[a-z0-9][a-z0-9.+-]*(,[a-z0-9][a-z0-9.+-]*)*")
SUITE = re.compile(r"[a-z]+")


@dataclasses.dataclass(frozen=True)
class BuildRoot:
    """A minimal Debian SUITE with the packages INCLUDE (comma-separated)."""
    suite: str
    include: str

    def __post_init__(self) -> None:
        if not SUITE.fullmatch(self.suite):
            fail(f"no Debian release a root is made of: [{self.suite}]")
        if not PACKAGES.fullmatch(self.include):
            fail(f"not package names, comma-separated: [{self.include}]")


def build_root() -> BuildRoot:
    """The release's own, from release/build-root."""
    path = os.path.join(HERE, "build-root")
    fields: dict[str, str] = {}
    with open(path, encoding="ascii") as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            name, _, value = line.rstrip("\n").partition(": ")
            if name not in ("Suite", "Include") or name in fields:
                fail(f"release/build-root: no such line, or a second: {line.strip()}")
            fields[name] = value
    if len(fields) != 2:
        fail("release/build-root names no Suite or no Include")
    return BuildRoot(fields["Suite"], fields["Include"])


def cache() -> str:
    return os.environ.get("HELLO_BUILD_CACHE") or "/var/cache/hello-build"


def work() -> str:
    """Where the builds' folders are made: in /var/tmp, whatever TMPDIR
    says, since the user nobody must reach them."""
    return os.environ.get("HELLO_BUILD_WORK") or "/var/tmp"


@dataclasses.dataclass(frozen=True)
class Bounds:
    disk: int
    memory: int
    processes: int
    timeout: int


# Setting, default, unit: what a build of ours takes is far below each
# (some 300 MiB of disk, a few hundred of memory, some 50 processes, a
# minute of time on a slow machine).
BOUNDS = {
    "HELLO_BUILD_DISK": ("4G", "bytes (K, M or G after the number)"),
    "HELLO_BUILD_MEMORY": ("4G", "bytes (K, M or G after the number)"),
    "HELLO_BUILD_PROCESSES": ("1024", "processes"),
    "HELLO_BUILD_TIMEOUT": ("1800", "seconds"),
}


def _setting(name: str) -> int:
    default, unit = BOUNDS[name]
    value = os.environ.get(name) or default
    match = re.fullmatch(r"([1-9][0-9]{0,15})([KMG]?)", value)
    if not match or (match.group(2) and "bytes" not in unit):
        fail(f"{name} is not a number of {unit}: [{value}]")
    return int(match.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30}[match.group(2)]


def bounds() -> Bounds:
    return Bounds(*(_setting(name) for name in BOUNDS))


def options(argv: Sequence[str], takes: Sequence[str], usage: str,
            nargs: Sequence[int]) -> tuple[dict[str, str], list[str]]:
    """--NAME VALUE options (each a readable file's path), then the
    operands, their count one of nargs; "--" ends the options."""
    given: dict[str, str] = {}
    rest = list(argv)
    while rest and rest[0].startswith("--"):
        option = rest.pop(0)
        if option == "--":
            break
        if option[2:] not in takes:
            fail(usage)
        value: Optional[str] = rest.pop(0) if rest else None
        if not value:
            fail(f"{option} names no file")
        if not os.path.isfile(value) or not os.access(value, os.R_OK):
            fail(f"{option}: cannot read {value}")
        given[option[2:]] = os.path.realpath(value)
    if len(rest) not in nargs:
        fail(usage)
    return given, rest
