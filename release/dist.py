# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The release, in build/dist, from the commit checked out, whatever this
machine has installed: the source archive (what git holds at that commit)
is built in a build root of its own (release/build-root: a minimal Debian
12 with only the build's packages, the oldest Debian we support, so that
the Linux programs need its C library and no newer), in the sandbox
(release/sandbox.py), into the Windows zip and the Linux tarball. Beside
them the build-info (release/buildinfo.py) records what built them, and
SHA256SUMS holds the hashes of all four. Every byte follows from the
commit and the recorded root. With the signing settings (release/sign.py)
the release is signed here, on this machine, so that no key ever enters
the root: hello.exe carries an Authenticode signature, put back into the
zip as it was zipped, and each file SHA256SUMS names and SHA256SUMS
itself a NAME.asc. All or nothing: the release is made in a folder of its
own, and only a finished one takes the place of build/dist; a signal at
any point leaves build/dist as it was and nothing running. One at a time
in a checkout."""
import fcntl
import os
import re
import time

import config
import runner
import sandbox
import sign
import source
import zips
from buildinfo import BuildInfo
from readers import sha256_file
from runner import fail

NO_RELEASE = "no release made; build/dist is as it was"


def _make(new: str, signer: sign.Signer, version: str, commit: str, epoch: int) -> None:
    # Signing settings complete and fit, or none (said so), before any work.
    signer.check()
    src = f"hello-{version}"
    win, linux = f"{src}-win32", f"{src}-linux-x86_64"
    tar = os.path.join(new, f"{src}.tar")
    # The commit's blobs, whatever this user's or the repository's settings.
    source.archive(commit, src, tar)
    root = os.path.join(new, "root")
    own = config.build_root()
    packages = sandbox.build(own, tar, epoch, root)
    # The exe's hash as built, signed or not, so that a signed release can
    # be checked against its rebuild once its signature is taken off.
    exe = os.path.join(root, "hello.exe")
    unsigned = sha256_file(exe)
    archives = [f"{win}.zip", f"{linux}.tar.gz", f"{src}.tar.gz"]
    for name in archives:
        os.rename(os.path.join(root, name), os.path.join(new, name))
    BuildInfo(version, commit, epoch, own, unsigned, packages).write(os.path.join(new, f"{src}.buildinfo"))
    os.unlink(tar)
    # Complete and unsigned here. Signed, hello.exe goes back into the zip
    # in its place, the rest of the zip as it was.
    signer.exe(exe, "hello")
    if sha256_file(exe) != unsigned:
        zips.put(os.path.join(new, f"{win}.zip"), f"{win}/hello.exe", exe)
    runner.remove(root)
    files = archives + [f"{src}.buildinfo"]
    with open(os.path.join(new, "SHA256SUMS"), "w") as sums:
        sums.write("".join(f"{sha256_file(os.path.join(new, name))}  {name}\n" for name in files))
    signer.asc([os.path.join(new, name) for name in files + ["SHA256SUMS"]])


def main(argv: list[str]) -> int:
    started = time.monotonic()
    # The signing settings go to the signer alone, never to a tool.
    settings = sign.taken()
    if argv:
        fail("usage: dist")
    os.chdir(config.TOP)
    if runner.run(["git", "rev-parse", "--is-inside-work-tree"], source.git_env(), quiet=True,
                  show=False).returncode != 0:
        fail("a release is made from a git checkout, of the commit it releases: this is none")
    # The source archive is the commit; binaries from other files would not be.
    if runner.run(["git", "diff", "--quiet", "HEAD", "--"], source.git_env(), quiet=True).returncode != 0:
        fail("tracked files have uncommitted changes; commit or stash them first")
    found = re.search(r"^project\(hello VERSION ([0-9.]*)", source.git("show", "HEAD:CMakeLists.txt"), re.M)
    if not found or not found.group(1):
        fail("no version in project() in CMakeLists.txt")
    version = found.group(1)
    commit = source.git("rev-parse", "HEAD")
    epoch = int(source.git("log", "-1", "--format=%ct"))
    runner.as_root("the build root", ["dist"], settings)
    os.makedirs("build", exist_ok=True)
    lock = open("build/.dist.lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        fail("another make dist is running in this checkout")
    new = f"build/.dist-new.{os.getpid()}"
    made = False
    try:
        with runner.unstoppable():
            runner.remove(new)
            os.mkdir(new)
        with sign.signer(settings) as signer:
            _make(os.path.abspath(new), signer, version, commit, epoch)
        # The finished release in place, with no signal in between, nor
        # after: it is made.
        with runner.unstoppable():
            runner.ignore_signals()
            runner.remove("build/.dist-old")
            if os.path.exists("build/dist"):
                os.rename("build/dist", "build/.dist-old")
            os.rename(new, "build/dist")
            runner.remove("build/.dist-old")
            made = True
    except runner.Failed as error:
        for line in str(error).split("\n"):
            runner.say(line, who=error.prefix)
        runner.say(NO_RELEASE)
        return 1
    except (runner.Stopped, KeyboardInterrupt):
        runner.say(f"stopped: {NO_RELEASE}")
        return 1
    finally:
        if not made:
            runner.remove(new)
    runner.say(f"the release is in build/dist, after {int(time.monotonic() - started)} s")
    return 0
