# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The strict readers of what comes from outside, a download or a build,
hostile until checked: SHA256SUMS as sha256sum writes it (its last line
with or without a newline, as an editor may leave it), gzip unpacked up to
a bound, and archives read, never unpacked onto a disk: regular files and
folders only, every name inside the one top folder, none twice, bounded
in size. Each fault is refused in one line."""
import dataclasses
import hashlib
import io
import os
import re
import stat
import tarfile
import zipfile
import zlib
from typing import Optional

from runner import fail, shown

MIB = 1 << 20
PLAIN_NAME = re.compile(rb"[A-Za-z0-9][A-Za-z0-9._+-]*")


def shown_bytes(raw: bytes) -> str:
    """Bytes from outside as one printable line, escapes spelt out."""
    text = raw.decode("ascii", "backslashreplace")
    return "".join(c if " " <= c <= "~" else f"\\x{ord(c):02x}" for c in text)


def lines_of(data: bytes) -> list[bytes]:
    """The lines, the last one with or without its line end."""
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def read_bounded(path: str, limit: int, what: str) -> bytes:
    with open(path, "rb") as file:
        data = file.read(limit)
        if file.read(1):
            fail(what)
    return data


def sha256_file(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def parse_sums(data: bytes) -> list[tuple[str, str]]:
    """SHA256SUMS's lines, (hash, name) each, read strictly."""
    lines = lines_of(data)
    if not lines:
        fail("SHA256SUMS names no files")
    names: list[tuple[str, str]] = []
    first_on: dict[bytes, int] = {}
    for number, line in enumerate(lines, 1):
        where = f"SHA256SUMS line {number}"
        if not line:
            fail(f"{where} is blank")
        if not re.fullmatch(rb"[0-9a-f]{64}", line[:64]):
            fail(f"{where} does not start with a SHA-256 hash (64 lowercase hex digits): {shown_bytes(line)}")
        if line[64:66] not in (b"  ", b" *"):
            fail(f"{where}: its hash is followed by neither two spaces nor a space and a star: "
                 f"{shown_bytes(line)}")
        name = line[66:]
        if b"/" in name:
            fail(f"{where} names a file outside the folder: {shown_bytes(name)}")
        if not PLAIN_NAME.fullmatch(name):
            fail(f"{where} names no plain file name (letters, digits, '._+-'): [{shown_bytes(name)}]")
        if name in first_on:
            fail(f"SHA256SUMS names {shown_bytes(name)} twice, on lines {first_on[name]} and {number}")
        first_on[name] = number
        names.append((line[:64].decode(), name.decode()))
    return names


def read_sums(folder: str) -> bytes:
    return read_bounded(os.path.join(folder, "SHA256SUMS"), MIB,
                        "SHA256SUMS is over 1 MiB, far more than a release lists")


def sums(folder: str) -> list[str]:
    """The names SHA256SUMS in folder lists, once each of them is known to
    be there, a plain file, and to match it; the faults of the files all
    said before failing."""
    names = parse_sums(read_sums(folder))
    faults = []
    for want, name in names:
        path = os.path.join(folder, name)
        try:
            mode = os.lstat(path).st_mode
        except FileNotFoundError:
            faults.append(f"{name}, named in SHA256SUMS, is missing")
            continue
        if not stat.S_ISREG(mode):
            faults.append(f"{name}, named in SHA256SUMS, is not a plain file")
        elif sha256_file(path) != want:
            faults.append(f"{name} does not match its checksum in SHA256SUMS")
    if faults:
        fail("\n".join(faults))
    return [name for _, name in names]


def copy_in(source: str, name: str, folder: str, limit: int) -> None:
    """The file source/name copied into folder, read once, never through a
    link: a regular file only, up to limit bytes. What is there but not a
    regular file (a link, a fifo, a folder) leaves in its place a link to
    nowhere, for the check to name; what is not there, nothing."""
    target = os.path.join(folder, name)
    try:
        fd = os.open(os.path.join(source, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        return
    except OSError:
        os.symlink("/nonexistent/not-a-plain-file", target)
        return
    with os.fdopen(fd, "rb") as file:
        if not stat.S_ISREG(os.fstat(file.fileno()).st_mode):
            os.symlink("/nonexistent/not-a-plain-file", target)
            return
        with open(target, "xb") as copy:
            copied = 0
            for block in iter(lambda: file.read(1 << 20), b""):
                copied += len(block)
                if copied > limit:
                    fail(f"{name} is over {limit // MIB} MiB, far more than a release holds")
                copy.write(block)


def gunzip(path: str, limit: int, what: str) -> bytes:
    """The gzip file unpacked, refused (what, in its message) past limit
    bytes, never holding more than that at once."""
    name = os.path.basename(path)
    out = bytearray()
    unpacker = zlib.decompressobj(wbits=31)
    try:
        with open(path, "rb") as file:
            while True:
                chunk = unpacker.unconsumed_tail or file.read(1 << 16)
                if not chunk:
                    break
                out += unpacker.decompress(chunk, limit + 1 - len(out))
                if len(out) > limit:
                    fail(f"{name} unpacks to more than {limit // MIB} MiB, {what}")
                if unpacker.eof:
                    if unpacker.unused_data or file.read(1):
                        raise zlib.error("data after its end")
                    break
        if not unpacker.eof:
            raise zlib.error("it ends early")
    except zlib.error as error:
        fail(f"{name} is no gzip file that unpacks: {error}")
    return bytes(out)


@dataclasses.dataclass(frozen=True)
class Member:
    name: str
    kind: str  # "file", "folder" or, where allowed, "link"
    mode: int
    time: object
    data: bytes


def _checked_name(archive: str, name: str, top: Optional[str], seen: set[str]) -> str:
    parts = name.rstrip("/").split("/")
    if (name.startswith("/") or any(part in ("", ".", "..") for part in parts)
            or (top is not None and parts[0] != top)):
        fail(f"{archive} holds a name outside its folder {top}: {shown(name)}")
    key = "/".join(parts)
    if key in seen:
        fail(f"{archive} holds {shown(name)} twice")
    seen.add(key)
    return key


# What Windows cannot name, or names as another: a zip is for Windows.
WINDOWS_UNNAMEABLE = re.compile(r'[\\:\x00-\x1f\x7f]|[. ](/|$)')


def read_zip(path: str, limit: int, top: Optional[str] = None,
             only: Optional[str] = None) -> list[Member]:
    """The zip's members, read strictly: each a regular file or a folder
    (no link, device or hard link), inside top (if given), named once,
    neither encrypted nor compressed otherwise than zip does, limit bytes
    unpacked at most. With only, just the member top/only, which must be
    there once."""
    archive = os.path.basename(path)
    members: list[Member] = []
    written = 0
    seen: set[str] = set()
    try:
        with zipfile.ZipFile(path) as zipped:
            infos = zipped.infolist()
            if only is not None:
                infos = [info for info in infos if info.filename.count("/") == 1
                         and info.filename.endswith(f"/{only}")]
                if len(infos) != 1:
                    fail(f"no {only} in {archive}" if not infos else f"{len(infos)} of {only} in {archive}")
            folded: set[str] = set()
            for info in infos:
                # (filename stops at a NUL, where zipfile cuts it.)
                if WINDOWS_UNNAMEABLE.search(info.orig_filename):
                    fail(f"{archive} holds a name Windows cannot give: {shown_bytes(info.orig_filename.encode())}")
                name = _checked_name(archive, info.filename, top, seen)
                if name.casefold() in folded:
                    fail(f"{archive} holds {shown(info.filename)} twice, as Windows reads names")
                folded.add(name.casefold())
                # Made on Unix, as zip -X makes it, with the file type in its
                # mode: any other is what unzip would take a guess at.
                mode = info.external_attr >> 16
                folder = info.filename.endswith("/")
                if info.create_system != 3 or stat.S_IFMT(mode) != (stat.S_IFDIR if folder else stat.S_IFREG) or \
                        info.flag_bits & 1 or info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                    fail(f"{archive} holds {shown(info.filename)} as no plain file or folder")
                data = bytearray()
                if not folder:
                    with zipped.open(info) as member:
                        for block in iter(lambda: member.read(1 << 16), b""):
                            written += len(block)
                            if written > limit:
                                fail(f"{archive} unpacks to more than {limit // MIB} MiB, "
                                     "far more than a release of ours")
                            data += block
                members.append(Member(name, "folder" if folder else "file", stat.S_IMODE(mode),
                                      info.date_time, bytes(data)))
    except (zipfile.BadZipFile, zlib.error, EOFError, NotImplementedError, ValueError) as error:
        fail(f"{archive} is no zip file that unpacks: {error}")
    return members


def read_tar(name: str, data: bytes, limit: int, top: Optional[str] = None,
             links: bool = False) -> list[Member]:
    """The tar's members, as read_zip reads a zip's; links taken (as their
    target) only where asked, for comparing, never to be made."""
    members: list[Member] = []
    written = 0
    seen: set[str] = set()
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as tar:
            for info in tar:
                key = _checked_name(name, info.name, top, seen)
                # A sparse member reads as all its holes: little in the
                # tar, any size once read.
                if info.issparse() or info.type == tarfile.GNUTYPE_SPARSE or \
                        any(header.startswith("GNU.sparse.") for header in info.pax_headers):
                    fail(f"{name} holds {shown(info.name)} as a sparse file, which no release of ours holds")
                if info.isreg():
                    if written + info.size > limit:
                        fail(f"{name} holds more than {limit // MIB} MiB, far more than a release of ours")
                    extracted = tar.extractfile(info)
                    content = extracted.read() if extracted else b""
                    kind = "file"
                elif info.isdir():
                    content, kind = b"", "folder"
                elif info.issym() and links:
                    content, kind = info.linkname.encode(), "link"
                else:
                    fail(f"{name} holds {shown(info.name)} as no plain file or folder")
                written += len(content)
                if written > limit:
                    fail(f"{name} holds more than {limit // MIB} MiB, far more than a release of ours")
                owner = (info.mtime, info.uid, info.gid, info.uname, info.gname)
                members.append(Member(key, kind, info.mode, owner, content))
    except tarfile.TarError as error:
        fail(f"{name} is no tar file that reads: {error}")
    return members


def first_difference(ours: list[Member], theirs: list[Member]) -> str:
    """Where two archives' members differ, in a few words."""
    one = {member.name: member for member in ours}
    other = {member.name: member for member in theirs}
    for member in ours:
        if member.name not in other:
            return f"{member.name} is only in the release"
        if member.data != other[member.name].data or member.kind != other[member.name].kind:
            return f"{member.name} differs"
    for member in theirs:
        if member.name not in one:
            return f"{member.name} is only in the rebuild"
    return "the members are the same, their order, times or modes are not"
