#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The strict readers of a downloaded release, which is hostile until
checked: SHA256SUMS as sha256sum writes it (its last line with or without
a newline, as an editor may leave it), the build-info exactly as
release/dist.sh writes it, and archives unpacked only up to a bound. Each
fault is refused in one line of its own on standard error, prefixed by the
name given with --as, with status 1.

Usage: manifest.py --as NAME sums DIR
           every line "HASH  NAME" (or "HASH *NAME"); each file named there
           and matching it; prints the names, one a line
       manifest.py --as NAME buildinfo FILE PACKAGES
           prints Version, Commit, Commit-Time, the Debian release of
           Build-Root, Build-Root-Include and Unsigned-Exe-Sha256, one a
           line; writes Build-Root-Packages to PACKAGES, one a line
       manifest.py --as NAME gunzip FILE OUT MIB
           FILE unpacked into OUT, refused past MIB mebibytes
       manifest.py --as NAME unzip ZIP DIR MIB [MEMBER]
           the zip's files (or its one member TOP/MEMBER) into the folder
           DIR, refused past MIB mebibytes in all, or for a name that
           leaves the folder
"""
import fnmatch
import zipfile
import hashlib
import os
import re
import stat
import sys
import zlib

PREFIX = "manifest"


def refuse(message):
    print(f"{PREFIX}: {message}", file=sys.stderr)
    sys.exit(1)


def shown(raw):
    """Bytes from outside as one printable line."""
    text = raw.decode("ascii", "backslashreplace")
    return "".join(c if " " <= c <= "~" else f"\\x{ord(c):02x}" for c in text)


def lines_of(data):
    """The lines, the last one with or without its line end."""
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


PLAIN_NAME = re.compile(rb"[A-Za-z0-9][A-Za-z0-9._+-]*")


def sums(folder):
    with open(os.path.join(folder, "SHA256SUMS"), "rb") as f:
        data = f.read(1 << 20)
        if f.read(1):
            refuse("SHA256SUMS is over 1 MiB, far more than a release lists")
    lines = lines_of(data)
    if not lines:
        refuse("SHA256SUMS names no files")
    names, first_on = [], {}
    for number, line in enumerate(lines, 1):
        where = f"SHA256SUMS line {number}"
        if not line:
            refuse(f"{where} is blank")
        if not re.fullmatch(rb"[0-9a-f]{64}", line[:64]):
            refuse(f"{where} does not start with a SHA-256 hash (64 lowercase hex digits): {shown(line)}")
        if line[64:66] not in (b"  ", b" *"):
            refuse(f"{where}: its hash is followed by neither two spaces nor a space and a star: {shown(line)}")
        name = line[66:]
        if b"/" in name:
            refuse(f"{where} names a file outside the folder: {shown(name)}")
        if not PLAIN_NAME.fullmatch(name):
            refuse(f"{where} names no plain file name (letters, digits, '._+-'): [{shown(name)}]")
        if name in first_on:
            refuse(f"SHA256SUMS names {shown(name)} twice, on lines {first_on[name]} and {number}")
        first_on[name] = number
        names.append((line[:64].decode(), name.decode()))
    bad = False
    for want, name in names:
        path = os.path.join(folder, name)
        try:
            mode = os.lstat(path).st_mode
        except FileNotFoundError:
            print(f"{PREFIX}: {name}, named in SHA256SUMS, is missing", file=sys.stderr)
            bad = True
            continue
        if not stat.S_ISREG(mode):
            print(f"{PREFIX}: {name}, named in SHA256SUMS, is not a plain file", file=sys.stderr)
            bad = True
            continue
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 16), b""):
                digest.update(block)
        if digest.hexdigest() != want:
            print(f"{PREFIX}: {name} does not match its checksum in SHA256SUMS", file=sys.stderr)
            bad = True
    if bad:
        sys.exit(1)
    for _, name in names:
        print(name)


# The build-info's fields, each once and in this order, and the shape of
# each value (None: its lines follow, one package each).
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


def buildinfo(path, packages_out):
    name = os.path.basename(path)
    with open(path, "rb") as f:
        data = f.read(1 << 20)
        if f.read(1):
            refuse(f"{name} is over 1 MiB, far more than a build-info holds")
    order = [field for field, _, _ in FIELDS]
    values, seen, packages, last = {}, {}, [], None
    for number, line in enumerate(lines_of(data), 1):
        where = f"{name} line {number}"
        if line.startswith(b" "):
            if last != "Build-Root-Packages":
                refuse(f"{where} continues {last or 'no field'}, which takes one line")
            if not PACKAGE.fullmatch(line[1:]):
                refuse(f"{where} is no package line (NAME VERSION ARCHITECTURE): {shown(line[1:])}")
            packages.append(line[1:])
            continue
        match = re.fullmatch(rb"([A-Za-z0-9-]+):(?: (.*))?", line)
        if not match:
            refuse(f"{where} is neither a field nor a package line: [{shown(line)}]")
        field, value = match.group(1).decode(), match.group(2)
        if field not in order:
            refuse(f"{where}: no such field: {field}")
        if field in seen:
            refuse(f"{where}: a second {field} (the first is on line {seen[field]})")
        expected = order[len(seen)]
        if field != expected:
            refuse(f"{where}: {field} where {expected} belongs; the fields go in the order " + ", ".join(order))
        seen[field] = number
        values[field] = value
        last = field
    for field, shape, description in FIELDS:
        if field not in values:
            refuse(f"{name} has no {field}")
        value = values[field]
        if shape is None:
            if value:
                refuse(f"{name}: {field} takes its packages on the lines after it, not [{shown(value)}]")
        elif value is None or not re.fullmatch(shape, value):
            refuse(f"{name}: {field} is not {description}: [{shown(value or b'')}]")
    if not packages:
        refuse(f"{name}: Build-Root-Packages lists no package")
    with open(packages_out, "wb") as out:
        out.write(b"".join(package + b"\n" for package in packages))
    for field in "Version", "Commit", "Commit-Time", "Build-Root", "Build-Root-Include", "Unsigned-Exe-Sha256":
        value = values[field].decode()
        print(value.split(" ")[1] if field == "Build-Root" else value)


def gunzip(path, out_path, mib):
    limit = int(mib) << 20
    name = os.path.basename(path)
    written = 0
    unpacker = zlib.decompressobj(wbits=31)
    try:
        with open(path, "rb") as f, open(out_path, "wb") as out:
            while True:
                # Never more at once than the bound allows, however it packs.
                chunk = unpacker.unconsumed_tail or f.read(1 << 16)
                if not chunk:
                    break
                data = unpacker.decompress(chunk, limit + 1 - written)
                written += len(data)
                if written > limit:
                    raise OverflowError
                out.write(data)
                if unpacker.eof:
                    if unpacker.unused_data or f.read(1):
                        raise zlib.error("data after its end")
                    break
        if not unpacker.eof:
            raise zlib.error("it ends early")
    except OverflowError:
        os.unlink(out_path)
        refuse(f"{name} unpacks to more than {mib} MiB, far more than its source; nothing was built")
    except zlib.error as error:
        os.unlink(out_path)
        refuse(f"{name} is no gzip file that unpacks: {error}")


def unzip(path, folder, mib, member=None):
    limit = int(mib) << 20
    name = os.path.basename(path)
    written = 0
    try:
        with zipfile.ZipFile(path) as archive:
            entries = [e for e in archive.infolist() if not e.is_dir()]
            if member is not None:
                entries = [e for e in entries if fnmatch.fnmatchcase(e.filename, f"*/{member}")
                           and e.filename.count("/") == 1]
                if len(entries) != 1:
                    refuse(f"no {member} in {name}" if not entries else f"{len(entries)} of {member} in {name}")
            for entry in entries:
                parts = entry.filename.split("/")
                if entry.filename.startswith("/") or ".." in parts or "" in parts:
                    refuse(f"{name} holds a file outside its folder: {shown(entry.filename.encode())}")
                target = os.path.join(folder, parts[-1] if member else entry.filename)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with archive.open(entry) as data, open(target, "wb") as out:
                    for block in iter(lambda: data.read(1 << 16), b""):
                        written += len(block)
                        if written > limit:
                            refuse(f"{name} unpacks to more than {mib} MiB, far more than a release of ours")
                        out.write(block)
    except (zipfile.BadZipFile, zlib.error, EOFError, NotImplementedError) as error:
        refuse(f"{name} is no zip file that unpacks: {error}")


def main(argv):
    global PREFIX
    if len(argv) < 3 or argv[0] != "--as":
        refuse(__doc__.split("\n\n")[1].strip())
    PREFIX = argv[1]
    step, args = argv[2], argv[3:]
    steps = {"sums": (sums, 1), "buildinfo": (buildinfo, 2), "gunzip": (gunzip, 3),
             "unzip": (unzip, 3)}
    if step == "unzip" and len(args) == 4:
        unzip(*args)
        return
    if step not in steps or len(args) != steps[step][1]:
        refuse(f"manifest.py: no step {step} with {len(args)} arguments")
    steps[step][0](*args)


if __name__ == "__main__":
    main(sys.argv[1:])
