# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""One member of a zip replaced, the rest as it was, byte for byte, so
that a signed exe goes into the zip the build made, or its signature is
taken off again, and nothing else changes. The zip is read and written
here, record by record, never unpacked: a member that is a link makes no
link anywhere. Its new bytes are deflated by zip (Info-ZIP), as the build
zipped them: zlib, which Python's zipfile deflates with, gives other bytes
for the same data."""
import dataclasses
import os
import struct
import zipfile

import runner
from runner import fail

LOCAL = struct.Struct("<4sHHHHHIIIHH")
CENTRAL = struct.Struct("<4sHHHHHHIIIHHHHHII")
END = struct.Struct("<4sHHHHIIH")
LOCAL_SIG, CENTRAL_SIG, END_SIG = b"PK\3\4", b"PK\1\2", b"PK\5\6"


@dataclasses.dataclass
class Record:
    central: list[int]  # CENTRAL's fields after the signature
    name: bytes
    local: list[int]  # LOCAL's fields after the signature
    data: bytes


def _records(blob: bytes, what: str) -> list[Record]:
    """Every member, its local and central records agreeing, the members
    one after the other from the start, then the directory, then its end:
    nothing between or after them, no data descriptor, extra or comment
    that zip -X does not write."""
    if len(blob) < END.size or blob[-END.size:-END.size + 4] != END_SIG:
        fail(f"{what} is no zip that zip -X writes: it does not end with its directory")
    _, disk, cd_disk, count, total, cd_size, cd_at, comment = END.unpack(blob[-END.size:])
    if disk or cd_disk or count != total or comment or cd_at + cd_size != len(blob) - END.size:
        fail(f"{what} is no zip that zip -X writes: its directory's end is not")
    records, at, local_at = [], cd_at, 0
    for _ in range(count):
        fields = list(CENTRAL.unpack_from(blob, at))
        if fields[0] != CENTRAL_SIG:
            fail(f"{what}: its directory is broken")
        central = fields[1:]
        name_len, extra_len, comment_len, offset = central[9], central[10], central[11], central[15]
        name = blob[at + CENTRAL.size:at + CENTRAL.size + name_len]
        at += CENTRAL.size + name_len + extra_len + comment_len
        if extra_len or comment_len or offset != local_at or central[2] & 0x8:
            fail(f"{what}: {runner.shown(name)} is not as zip -X writes it")
        local = list(LOCAL.unpack_from(blob, offset))
        start = offset + LOCAL.size + local[9] + local[10]
        data = blob[start:start + central[7]]
        if (local[0] != LOCAL_SIG or blob[offset + LOCAL.size:offset + LOCAL.size + local[9]] != name
                or local[10] or local[1:9] != central[1:9] or len(data) != central[7]):
            fail(f"{what}: {runner.shown(name)}'s record is not the one its directory names")
        local_at = start + len(data)
        records.append(Record(central, name, local[1:], data))
    if local_at != cd_at or at != cd_at + cd_size:
        fail(f"{what}: bytes between its members or its directory")
    return records


def _write(records: list[Record], path: str) -> None:
    out = bytearray()
    directory = bytearray()
    for record in records:
        offset = len(out)
        out += LOCAL.pack(LOCAL_SIG, *record.local) + record.name + record.data
        central = record.central[:15] + [offset]
        directory += CENTRAL.pack(CENTRAL_SIG, *central) + record.name
    end = END.pack(END_SIG, 0, 0, len(records), len(records), len(directory), len(out), 0)
    with runner.unstoppable():
        with open(path + ".new", "wb") as file:
            file.write(out + directory + end)
        os.replace(path + ".new", path)


def _deflated(path: str, work: str) -> Record:
    """The file as zip stores it: method, flags, CRC, sizes and text flag
    (as fields of a record) and deflated bytes, from zip's own output,
    which, read from a pipe, zip writes in its 64-bit form."""
    one = os.path.join(work, "one.zip")
    with open(path, "rb") as data, open(one, "wb") as out:
        status = runner.run(["zip", "-q", "-X", "-", "-"], stdin=data.fileno(), stdout=out,
                            quiet=True).returncode
    if status != 0:
        fail(f"zip could not deflate {os.path.basename(path)}")
    with zipfile.ZipFile(one) as zipped, open(one, "rb") as file:
        info, = zipped.infolist()
        blob = file.read()
    fields = LOCAL.unpack_from(blob, info.header_offset)
    start = info.header_offset + LOCAL.size + fields[9] + fields[10]
    needed = 20 if info.compress_type == zipfile.ZIP_DEFLATED else 10
    flags = info.flag_bits & 0x6
    local = [needed, flags, info.compress_type, 0, 0, info.CRC, info.compress_size, info.file_size, 0, 0]
    central = [0, needed, flags, info.compress_type, 0, 0, info.CRC, info.compress_size, info.file_size,
               0, 0, 0, 0, info.internal_attr, 0, 0]
    return Record(central, b"", local, blob[start:start + info.compress_size])


def put(zip_path: str, member: str, file: str) -> None:
    """The file in the zip as its member, in its place: its time, mode and
    the other members' bytes as they were."""
    with open(zip_path, "rb") as handle:
        blob = handle.read()
    records = _records(blob, os.path.basename(zip_path))
    wanted = [record for record in records if record.name == member.encode()]
    if len(wanted) != 1:
        fail(f"no {member} in {os.path.basename(zip_path)}")
    old = wanted[0]
    with runner.private_dir() as work:
        new = _deflated(file, work)
    # Of the new record: what zip needs to read it back, what it says of
    # the deflated bytes, and the text flag zip sets from them; of the old:
    # time, mode, names.
    old.local[0] = new.local[0]          # version needed
    old.local[1] = new.local[1]          # flags
    old.local[2] = new.local[2]          # method
    old.local[5:8] = new.local[5:8]      # crc, compressed and full size
    old.central[1:4] = new.central[1:4]
    old.central[6:9] = new.central[6:9]
    old.central[13] = new.central[13]    # internal attributes
    old.data = new.data
    _write(records, zip_path)


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        fail("usage: zip-put ZIP MEMBER FILE")
    put(*argv)
    return 0
