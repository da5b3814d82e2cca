# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The build-info: what built a release (its commit, the Debian release
and every package of the build root, the hash of hello.exe as built),
written and read here alone. Read strictly: each field once, in its
order, of its shape; each fault in one line of its own."""
import dataclasses
import os
import re

from config import BuildRoot
from readers import MIB, lines_of, read_bounded, shown_bytes
from runner import fail

# Each field once and in this order, the shape of its value (None: its
# lines follow, one package each), and that shape in words.
FIELDS = [
    ("Format", rb"1", "1, the only format this reads"),
    ("Source", rb"hello", "hello"),
    ("Version", rb"[0-9]+(\.[0-9]+)*", "a version (digits and dots)"),
    ("Commit", rb"[0-9a-f]{40}", "a commit (40 lowercase hex digits)"),
    ("Commit-Time", rb"[1-9][0-9]{0,11}", "a time (seconds since 1970)"),
    ("Build-Root", rb"debian [a-z]+ minbase", "debian SUITE minbase"),
    ("Build-Root-Include", rb"[a-z0-9][a-z0-9.+-]*(,[a-z0-9][a-z0-9.+-]*)*",
     "package names, comma-separated"),
    ("Unsigned-Exe-Sha256", rb"[0-9a-f]{64}", "a SHA-256 hash (64 lowercase hex digits)"),
    ("Build-Root-Packages", None, "NAME VERSION ARCHITECTURE lines"),
]
PACKAGE = re.compile(rb"[a-z0-9][a-z0-9.+-]* [0-9][A-Za-z0-9.+~:-]* [a-z0-9-]+")


@dataclasses.dataclass(frozen=True)
class BuildInfo:
    version: str
    commit: str
    commit_time: int
    root: BuildRoot
    unsigned_exe_sha256: str
    # "NAME VERSION ARCHITECTURE", sorted
    packages: tuple[str, ...]

    def text(self) -> bytes:
        lines = [
            "Format: 1",
            "Source: hello",
            f"Version: {self.version}",
            f"Commit: {self.commit}",
            f"Commit-Time: {self.commit_time}",
            f"Build-Root: debian {self.root.suite} minbase",
            f"Build-Root-Include: {self.root.include}",
            f"Unsigned-Exe-Sha256: {self.unsigned_exe_sha256}",
            "Build-Root-Packages:",
        ] + [f" {package}" for package in self.packages]
        return "".join(line + "\n" for line in lines).encode()

    def write(self, path: str) -> None:
        with open(path, "wb") as file:
            file.write(self.text())


def read(path: str) -> BuildInfo:
    name = os.path.basename(path)
    data = read_bounded(path, MIB, f"{name} is over 1 MiB, far more than a build-info holds")
    order = [field for field, _, _ in FIELDS]
    values: dict[str, bytes] = {}
    seen: dict[str, int] = {}
    packages: list[str] = []
    last = None
    for number, line in enumerate(lines_of(data), 1):
        where = f"{name} line {number}"
        if line.startswith(b" "):
            if last != "Build-Root-Packages":
                fail(f"{where} continues {last or 'no field'}, which takes one line")
            if not PACKAGE.fullmatch(line[1:]):
                fail(f"{where} is no package line (NAME VERSION ARCHITECTURE): {shown_bytes(line[1:])}")
            packages.append(line[1:].decode())
            continue
        match = re.fullmatch(rb"([A-Za-z0-9-]+):(?: (.*))?", line)
        if not match:
            fail(f"{where} is neither a field nor a package line: [{shown_bytes(line)}]")
        field, value = match.group(1).decode(), match.group(2)
        if field not in order:
            fail(f"{where}: no such field: {field}")
        if field in seen:
            fail(f"{where}: a second {field} (the first is on line {seen[field]})")
        expected = order[len(seen)]
        if field != expected:
            fail(f"{where}: {field} where {expected} belongs; the fields go in the order " + ", ".join(order))
        seen[field] = number
        values[field] = value if value is not None else b""
        last = field
    for field, shape, description in FIELDS:
        if field not in values:
            fail(f"{name} has no {field}")
        value = values[field]
        if shape is None:
            if value:
                fail(f"{name}: {field} takes its packages on the lines after it, not [{shown_bytes(value)}]")
        elif not re.fullmatch(shape, value):
            fail(f"{name}: {field} is not {description}: [{shown_bytes(value)}]")
    if not packages:
        fail(f"{name}: Build-Root-Packages lists no package")
    text = {field: value.decode() for field, value in values.items()}
    return BuildInfo(text["Version"], text["Commit"], int(text["Commit-Time"]),
                     BuildRoot(text["Build-Root"].split(" ")[1], text["Build-Root-Include"]),
                     text["Unsigned-Exe-Sha256"], tuple(packages))


def packages_of(root: str) -> tuple[str, ...]:
    """Every package installed in the root, NAME VERSION ARCHITECTURE,
    from its own package database (never from what the build says)."""
    status = os.path.join(root, "var/lib/dpkg/status")
    data = read_bounded(status, 64 * MIB, f"{status} is over 64 MiB")
    found = set()
    for stanza in data.decode("utf-8", "replace").split("\n\n"):
        fields = {}
        for line in stanza.split("\n"):
            if line and not line[0].isspace() and ": " in line:
                key, _, value = line.partition(": ")
                fields[key] = value
        if "Package" in fields and fields.get("Status", "").split(" ")[-1:] == ["installed"]:
            found.add(f"{fields['Package']} {fields['Version']} {fields['Architecture']}")
    if not found:
        fail(f"no package installed in {root}")
    return tuple(sorted(found))
