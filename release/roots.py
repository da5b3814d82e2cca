# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""Today's minimal Debian roots, cached: a tarball of the release SUITE
with the packages PACKAGES, in the folder CACHE, named after SUITE and
KIND; made first if it is not there yet (mmdebstrap, as root, from
Debian's own archives), when the older ones of that name go. One maker at
a time per name. A failed download fails at once, with mmdebstrap's log,
and leaves nothing behind. What is cached runs as root: CACHE, and every
folder above it, must be owned by root (or the user running this) and
writable by no one else (but for a sticky folder of root's, as /tmp);
each tarball's SHA-256, written when it is made, is checked each time it
is handed out. Unpacked (for builds, which only read it, as the user
nobody), a root is in CACHE/roots, which only root and nobody's group
reach, with no set-user-ID or set-group-ID program and an empty folder
/build for a build to bind its own on; it stays a day after its tarball
has gone, for builds that still run in it."""
import datetime
import fcntl
import glob
import hashlib
import os
import pwd
import stat
from typing import IO, Optional

import config
import runner
from config import BuildRoot
from readers import sha256_file
from runner import fail


def _trusted(folder: str, cache: str) -> None:
    """Fails, naming it, unless the folder and every one above it are fit
    to hold the cache."""
    me = os.geteuid()
    owners = "root" if me == 0 else f"root or {pwd.getpwuid(me).pw_name}"
    while True:
        info = os.stat(folder)
        try:
            owner = pwd.getpwuid(info.st_uid).pw_name
        except KeyError:
            owner = str(info.st_uid)
        if info.st_uid not in (0, me):
            fail(f"{folder} is owned by {owner}, not {owners}: not used for the cache")
        # Group or others may write only into a sticky folder of root's,
        # and not into the cache itself.
        if info.st_mode & 0o022 and (folder == cache or info.st_uid != 0 or not info.st_mode & stat.S_ISVTX):
            fail(f"{folder} (owned by {owner}) is writable by others than its owner: not used for the cache")
        if folder == "/":
            return
        folder = os.path.dirname(folder)


def strip_setuid(tree: str) -> None:
    """No set-user-ID or set-group-ID program left, for nobody to run."""
    for folder, _, files in os.walk(tree):
        for name in files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode) and info.st_mode & (stat.S_ISUID | stat.S_ISGID):
                os.chmod(path, stat.S_IMODE(info.st_mode) & ~(stat.S_ISUID | stat.S_ISGID))


def unpack(tarball: str, tree: str) -> None:
    os.mkdir(tree)
    result = runner.run(["tar", "-C", tree, "-xf", tarball], quiet=True, show=False)
    if result.returncode != 0:
        why = (result.stdout + result.stderr).decode(errors="replace").splitlines()
        fail(f"{tarball} could not be unpacked: {why[0] if why else 'tar failed'}")
    os.makedirs(os.path.join(tree, "build"), exist_ok=True)
    strip_setuid(tree)


def _make(tarball: str, suite: str, packages: str) -> None:
    proxies = {name: value for name, value in os.environ.items()
               if name.lower() in ("http_proxy", "https_proxy", "no_proxy")}
    # No open file but the standard three: mmdebstrap names a pipe of its
    # own to apt by number, in a line for /bin/sh, which takes none above 9.
    result = runner.run(["mmdebstrap", "--format=tar", "--variant=minbase", f"--include={packages}",
                         suite, tarball + ".new"], runner.env(**proxies), quiet=True)
    if result.returncode != 0:
        fail(f"mmdebstrap could not make a {suite} root")


def _lock(path: str) -> IO[bytes]:
    # Never through a link; appended to, so never truncated.
    if os.path.islink(path):
        fail(f"{path} is a symbolic link: not used as the lock")
    try:
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    except OSError as error:
        fail(f"{path}: {error.strerror}: not used as the lock")
    lock = os.fdopen(fd, "ab")
    fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


def cached(cache: str, suite: str, kind: str, packages: str, unpacked: bool = False) -> str:
    """The path of today's tarball, or of that root unpacked."""
    os.umask(0o022)
    # A path, even if it looks like an option.
    cache = os.path.abspath(cache)
    above = cache
    while not os.path.lexists(above):
        above = os.path.dirname(above)
    # What is there first, so that nothing is made in a folder refused.
    _trusted(os.path.realpath(above), cache)
    os.makedirs(cache, exist_ok=True)
    cache = os.path.realpath(cache)
    _trusted(cache, cache)
    now = datetime.datetime.now(datetime.timezone.utc)
    today = now.strftime("%F")
    yesterday = (now - datetime.timedelta(days=1)).strftime("%F")
    name = f"{suite}-{kind}"
    tarball = os.path.join(cache, f"{name}-{today}.tar")
    roots = os.path.join(cache, "roots")
    tree = os.path.join(roots, f"{name}-{today}")
    with _lock(os.path.join(cache, f".{name}.lock")):
        try:
            return _cached(cache, name, suite, packages, tarball, roots, tree, yesterday,
                           unpacked)
        finally:
            for left in (tarball + ".new", tree + ".new"):
                runner.remove(left)


def _cached(cache: str, name: str, suite: str, packages: str, tarball: str, roots: str,
            tree: str, yesterday: str, unpacked: bool) -> str:
    if unpacked:
        group = pwd.getpwnam("nobody").pw_gid
        os.makedirs(roots, exist_ok=True)
        for folder in (roots, tree):
            if os.path.islink(folder):
                fail(f"{folder} is a symbolic link: not used for the builds")
        os.chown(roots, 0, group)
        os.chmod(roots, 0o710)
        reach = runner.run(["setpriv", "--reuid=nobody", f"--regid={group}", "--clear-groups",
                            "test", "-x", roots], quiet=True)
        if reach.returncode != 0:
            fail(f"{roots} is out of reach of the user nobody, whom the builds run as: not used for the builds")
        # Renamed into place only once whole, so that one there is complete.
        if os.path.isdir(tree):
            return tree
    # One made before its SHA-256 was recorded is made again.
    if not os.path.isfile(tarball) or not os.path.isfile(tarball + ".sha256"):
        _make(tarball, suite, packages)
        dated = "-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*"
        for old in glob.glob(glob.escape(os.path.join(cache, name)) + dated) + \
                glob.glob(glob.escape(os.path.join(roots, name)) + dated):
            if old not in (tarball + ".new", os.path.join(roots, f"{name}-{yesterday}")):
                runner.remove(old)
        os.chmod(tarball + ".new", 0o644)
        with open(tarball + ".sha256", "w") as file:
            file.write(f"{sha256_file(tarball + '.new')}  -\n")
        os.rename(tarball + ".new", tarball)
    recorded: Optional[str] = None
    try:
        with open(tarball + ".sha256") as file:
            recorded = file.read()
    except OSError:
        pass
    if recorded != f"{sha256_file(tarball)}  -\n":
        fail(f"{tarball} does not match the SHA-256 recorded when it was made: not used")
    if not unpacked:
        return tarball
    # One left by a killed unpack went first, above.
    runner.remove(tree + ".new")
    unpack(tarball, tree + ".new")
    os.rename(tree + ".new", tree)
    return tree


def kind(root: BuildRoot) -> str:
    """A build root's name in the cache: what made it, by its SHA-256."""
    return "build-" + hashlib.sha256(f"{root.suite} minbase {root.include}".encode()).hexdigest()


def main(argv: list[str]) -> int:
    unpacked = bool(argv) and argv[0] == "--unpacked"
    if unpacked:
        argv = argv[1:]
    if argv == ["--release"]:
        # The release's own build root, where the build finds it.
        own = config.build_root()
        print(cached(config.cache(), own.suite, kind(own), own.include, unpacked=unpacked))
        return 0
    if len(argv) != 4:
        fail("usage: root [--unpacked] CACHE SUITE KIND PACKAGES | root [--unpacked] --release")
    cache, suite, name, packages = argv
    print(cached(cache, suite, name, packages, unpacked=unpacked))
    return 0
