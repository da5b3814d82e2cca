# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""A release as downloaded, in the folder DIR, checked: each file it
needs copied out of DIR once (regular files only, never through a link),
so that what is checked is what is read; with KEY, SHA256SUMS against
SHA256SUMS.asc first, then each file against SHA256SUMS, both read
strictly, then the other signatures (release/verify.py). Only then the
build-info, read strictly, and the source archive, unpacked up to a bound;
then a rebuild of it in a build root made as its build-info records,
compared with each archive byte for byte: for a signed release, the zip
with its hello.exe put back without the signature. The exe, published
and rebuilt, must be the one the build-info records. One line for each
archive, and one naming the packages whose version differs from the
recorded one. It passes only if every archive matched, built by the
packages recorded."""
import os
import time

import buildinfo
import config
import readers
import runner
import sandbox
import verify
import zips
from readers import MIB
from runner import fail, say

USAGE = "usage: make check-release DIST=DIR [KEY=FILE] [CA=FILE] [TSA_CA=FILE]"
# What a release holds is some 2 MiB.
FILE_LIMIT = 256 * MIB


def _differing(ours: str, theirs: str) -> str:
    """Where two archives differ: the first byte, and the first member
    that differs or is in one of them only, each read strictly, up to a
    bound (the rebuild is the release's own build's)."""
    with open(ours, "rb") as file:
        one = file.read()
    with open(theirs, "rb") as file:
        other = file.read()
    at = next((i for i, (a, b) in enumerate(zip(one, other)) if a != b), min(len(one), len(other)))
    line = one.count(b"\n", 0, at) + 1
    where = f"byte {at + 1}, line {line}" if at < min(len(one), len(other)) \
        else f"EOF on {os.path.basename(ours if len(one) < len(other) else theirs)}"
    try:
        with runner.speaking_as("check-release"):
            if ours.endswith(".zip"):
                members = [readers.read_zip(path, 64 * MIB) for path in (ours, theirs)]
            else:
                members = [readers.read_tar(os.path.basename(path),
                                            readers.gunzip(path, 64 * MIB, "far more than ours"), 64 * MIB,
                                            links=True) for path in (ours, theirs)]
        what = readers.first_difference(*members)
    except runner.Failed:
        what = "it does not unpack"
    return f"({where}): {what}"


def check(dist: str, given: dict[str, str], work: str, started: float) -> int:
    if not os.path.isdir(dist):
        fail(f"no folder {dist}")
    dist = os.path.realpath(dist)
    if not os.path.isfile(os.path.join(dist, "SHA256SUMS")):
        fail(f"no SHA256SUMS in {dist}")
    copy = os.path.join(work, "download")
    os.mkdir(copy)
    for name in ("SHA256SUMS", "SHA256SUMS.asc"):
        readers.copy_in(dist, name, copy, FILE_LIMIT)
    # The signatures and the checksums before anything is read.
    unsigned = os.path.join(work, "unsigned")
    try:
        with runner.speaking_as("verify"):
            verifier = verify.Verifier(copy, work, given.get("key"), given.get("ca"), given.get("tsa-ca"))
            try:
                verifier.sums_signature()
                for _, name in readers.parse_sums(readers.read_sums(copy)):
                    for each in (name, name + ".asc"):
                        readers.copy_in(dist, each, copy, FILE_LIMIT)
                verifier.rest(unsigned)
            finally:
                verifier.close()
    except (runner.Failed, SystemExit) as error:
        if isinstance(error, runner.Failed):
            for line in str(error).split("\n"):
                say(line, who=error.prefix)
        fail("the release's signatures or checksums do not hold; nothing was unpacked or rebuilt")
    names = readers.sums(copy)
    infos = [name for name in names if name.endswith(".buildinfo")]
    if len(infos) != 1:
        fail("SHA256SUMS names no build-info, or more than one")
    info = buildinfo.read(os.path.join(copy, infos[0]))
    src = f"hello-{info.version}"
    if f"{src}.tar.gz" not in names:
        fail(f"SHA256SUMS names no source archive {src}.tar.gz")
    # Ours is well under 1 MiB; a bomb stops here, having written little.
    source = os.path.join(work, f"{src}.tar")
    with open(source, "wb") as file:
        file.write(readers.gunzip(os.path.join(copy, f"{src}.tar.gz"), 64 * MIB,
                                  "far more than its source; nothing was built"))
    with open(source, "rb") as file:
        made_of = runner.run(["git", "get-tar-commit-id"], stdin=file.fileno(), quiet=True,
                             show=False).stdout.decode().strip()
    if made_of != info.commit:
        fail(f"{src}.tar.gz is of commit {made_of or 'none'}, the build-info names {info.commit}")

    win = f"{src}-win32"
    status = 0
    stripped = None
    exe = "hello.exe"
    if os.path.exists(os.path.join(unsigned, "hello.exe.sig")):
        # The zip as built: the exe put back as it was zipped, the rest as is.
        stripped = os.path.join(work, "stripped.zip")
        with open(os.path.join(copy, f"{win}.zip"), "rb") as file, open(stripped, "wb") as out:
            out.write(file.read())
        zips.put(stripped, f"{win}/hello.exe", os.path.join(unsigned, "hello.exe"))
        exe = "hello.exe without its signature"
    got = readers.sha256_file(os.path.join(unsigned, "hello.exe"))
    if got == info.unsigned_exe_sha256:
        say(f"{exe} is the one the build-info records")
    else:
        say(f"{exe} is not the one the build-info records (sha256 {got}, recorded {info.unsigned_exe_sha256})")
        status = 1

    say(f"building {src} in a {info.root.suite} root")
    rebuilt = os.path.join(work, "rebuilt")
    packages = sandbox.build(info.root, source, info.commit_time, rebuilt)
    # What the root built must be what the build-info records, too: the
    # field is the attacker's to set as much as the zip is.
    again = readers.sha256_file(os.path.join(rebuilt, "hello.exe"))
    if again != info.unsigned_exe_sha256:
        say(f"the rebuilt hello.exe is not the one the build-info records (sha256 {again}, "
            f"recorded {info.unsigned_exe_sha256})")
        status = 1
    for name in names:
        if name == infos[0]:
            continue
        ours, shown = os.path.join(copy, name), name
        if name == f"{win}.zip" and stripped:
            ours, shown = stripped, f"{name}, once hello.exe's signature is taken off"
        theirs = os.path.join(rebuilt, name)
        if not os.path.isfile(theirs):
            say(f"differs: {name}: the rebuild made no such archive")
            status = 1
        elif readers.sha256_file(ours) == readers.sha256_file(theirs):
            say(f"matched: {shown}")
        else:
            say(f"differs: {shown} {_differing(ours, theirs)}")
            status = 1
    # An archive left out of SHA256SUMS was never checked: the release is
    # not all there. The zip's exe is the build's note, not an archive.
    for name in sorted(os.listdir(rebuilt)):
        if name != "hello.exe" and name not in names:
            say(f"differs: {name}: SHA256SUMS does not name it")
            status = 1
    # The packages whose version differs from the recorded one, or that
    # only one of the two has, by name and architecture.
    recorded, now = ({f"{n}:{a}": v for n, v, a in (p.split(" ") for p in listed)}
                     for listed in (info.packages, packages))
    changed = [f"{key} {recorded.get(key, 'none')}, now {now.get(key, 'none')}"
               for key in sorted(set(recorded) | set(now)) if recorded.get(key) != now.get(key)]
    if changed:
        say("the build root has other packages than the build-info records (recorded, now): " + "; ".join(changed))
        status = 1
    took = int(time.monotonic() - started)
    say(f"{src} {'is' if status == 0 else 'is not'} what its source builds{'' if status == 0 else ' here'}, "
        f"after {took} s")
    return status


def main(argv: list[str]) -> int:
    started = time.monotonic()
    given, rest = config.options(argv, ("key", "ca", "tsa-ca"), USAGE, (1,))
    if not rest[0]:
        fail(USAGE)
    runner.as_root("the build root", ["check-release", *argv], {})
    with runner.private_dir() as work:
        return check(rest[0], given, work, started)
