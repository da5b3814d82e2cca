# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The release's build, run as untrusted code: a release's own
release/build-release.sh comes from whoever made the release. It runs in
a build root (release/build-root's, cached; another one, as an older
build-info asks, unpacked for this build alone), as the host's user
nobody, root only of a user namespace of its own with no capability, under
bubblewrap: the root read-only, its build folder a tmpfs of its own
(/build, its working folder, TMPDIR below it) the only place it writes; no
network, a /dev of its own, read-only, a /proc of its own, no /sys; no
open file but the standard three (standard input empty), a session and a
session keyring of its own, an environment of PATH, LC_ALL and TMPDIR
alone, and a seccomp filter (release/seccomp_filter.py). Its output
reaches ours through a pipe, only printable text of it. It is bounded:
its folder's size, its memory and processes in all (a cgroup of its own),
and its time, each a setting (release/config.py); past one it is stopped,
whole, naming the setting. What it leaves in its out/ is read strictly
(release/readers.py) and copied out; nothing of it outlives the build,
and what a killed run left in /var/tmp the next one removes."""
import ctypes
import errno
import fcntl
import glob
import os
import platform
import pwd
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
from typing import Callable, Optional

import config
import roots
import runner
import seccomp_filter
from buildinfo import packages_of
from config import Bounds, BuildRoot
from readers import MIB, gunzip, read_tar, read_zip
from runner import fail

WORK_PREFIX = "hello-build."
KEYCTL = {"x86_64": 250, "aarch64": 219}
KEYCTL_JOIN_SESSION_KEYRING = 1
MS_NOSUID, MS_NODEV, MNT_DETACH = 2, 4, 2
# Far above what our build leaves.
OUT_LIMIT = 64 * MIB
libc = ctypes.CDLL(None, use_errno=True)


def _mount_tmpfs(target: str, size: int, uid: int, gid: int) -> None:
    data = f"size={size},mode=0700,uid={uid},gid={gid}".encode()
    if libc.mount(b"tmpfs", target.encode(), b"tmpfs", MS_NOSUID | MS_NODEV, data) != 0:
        fail(f"cannot mount the build's folder, a tmpfs: {os.strerror(ctypes.get_errno())}")


def _unmount(target: str) -> None:
    libc.umount2(target.encode(), MNT_DETACH)


class Cgroup:
    """The build's processes and memory in all, bounded: cgroup v2 where
    the machine has it, else v1's pids and memory hierarchies."""

    def __init__(self, name: str, bounds: Bounds) -> None:
        self.folders: list[str] = []
        try:
            self._make_all(name, bounds)
        except BaseException:
            self.remove()
            raise

    def _make_all(self, name: str, bounds: Bounds) -> None:
        self.v2 = os.path.exists("/sys/fs/cgroup/cgroup.controllers")
        if self.v2:
            top = "/sys/fs/cgroup"
            with open(os.path.join(top, "cgroup.subtree_control")) as file:
                enabled = file.read().split()
            if not {"memory", "pids"} <= set(enabled):
                self._write(os.path.join(top, "cgroup.subtree_control"), "+memory +pids")
            self._make(os.path.join(top, name))
            folder = self.folders[0]
            self._write(os.path.join(folder, "pids.max"), str(bounds.processes))
            self._write(os.path.join(folder, "memory.max"), str(bounds.memory))
            for setting, value in (("memory.swap.max", "0"), ("memory.oom.group", "1")):
                if os.path.exists(os.path.join(folder, setting)):
                    self._write(os.path.join(folder, setting), value)
        else:
            for controller, limits in (("pids", [("pids.max", bounds.processes)]),
                                       ("memory", [("memory.limit_in_bytes", bounds.memory),
                                                   ("memory.memsw.limit_in_bytes", bounds.memory)])):
                self._make(os.path.join(self._v1_top(controller), name))
                for setting, bound in limits:
                    path = os.path.join(self.folders[-1], setting)
                    if os.path.exists(path):
                        self._write(path, str(bound))

    @staticmethod
    def _v1_top(controller: str) -> str:
        mounts: dict[str, str] = {}
        with open("/proc/self/mounts") as file:
            for line in file:
                fields = line.split()
                if fields[2] == "cgroup":
                    for option in fields[3].split(","):
                        mounts[option] = fields[1]
        if controller not in mounts:
            fail(f"no cgroup {controller} controller to bound the build with: neither cgroup v2 nor v1's is mounted")
        with open("/proc/self/cgroup") as file:
            for line in file:
                _, controllers, path = line.rstrip("\n").split(":", 2)
                if controller in controllers.split(","):
                    return mounts[controller] + path
        return mounts[controller]

    def _make(self, folder: str) -> None:
        try:
            os.mkdir(folder, 0o755)
        except OSError as error:
            fail(f"cannot make a cgroup to bound the build: {folder}: {error.strerror}")
        self.folders.append(folder)

    @staticmethod
    def _write(path: str, value: str) -> None:
        try:
            with open(path, "w") as file:
                file.write(value)
        except OSError as error:
            fail(f"cannot bound the build: {path}: {error.strerror}")

    @staticmethod
    def _counts(path: str) -> dict[str, int]:
        try:
            with open(path) as file:
                return {key: int(value) for key, value in
                        (line.split() for line in file if len(line.split()) == 2)}
        except (OSError, ValueError):
            return {}

    def enter(self) -> None:
        """Puts the calling process in (after fork, before exec)."""
        for folder in self.folders:
            with open(os.path.join(folder, "cgroup.procs"), "w") as file:
                file.write(str(os.getpid()))

    def past(self) -> Optional[str]:
        """The setting whose bound the build has gone past, if any."""
        for folder in self.folders:
            if self._counts(os.path.join(folder, "pids.events")).get("max", 0):
                return "HELLO_BUILD_PROCESSES"
            events = self._counts(os.path.join(folder, "memory.events" if self.v2 else "memory.oom_control"))
            if events.get("oom_kill", 0) or events.get("under_oom", 0):
                return "HELLO_BUILD_MEMORY"
        return None

    def pids(self) -> list[int]:
        found = []
        for folder in self.folders:
            try:
                with open(os.path.join(folder, "cgroup.procs")) as file:
                    found += [int(pid) for pid in file.read().split()]
            except OSError:
                pass
        return found

    def remove(self) -> None:
        """Every process in it killed, then it removed."""
        with runner.unstoppable():
            remove_cgroups(self.folders)


def remove_cgroups(folders: list[str]) -> None:
    for folder in folders:
        for _ in range(200):
            try:
                os.rmdir(folder)
                break
            except FileNotFoundError:
                break
            except OSError as error:
                if error.errno != errno.EBUSY:
                    break
            try:
                with open(os.path.join(folder, "cgroup.procs")) as file:
                    for pid in file.read().split():
                        try:
                            os.kill(int(pid), signal.SIGKILL)
                        except ProcessLookupError:
                            pass
            except OSError:
                pass
            time.sleep(0.05)


def _leftovers() -> None:
    """What killed runs left (their work folders, which a run holds locked
    from the moment it makes one: the tmpfs on each, their cgroups) goes."""
    for work in glob.glob(os.path.join(config.work(), WORK_PREFIX + "*")):
        try:
            fd = os.open(work, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            info = os.fstat(fd)
            # One just made, not yet locked, is not taken for a leftover.
            if info.st_uid != 0 or time.time() - info.st_ctime < 2:
                continue
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            continue
        finally:
            os.close(fd)
        _clean(work)
    _empty_cgroups()


def _cgroup_folders(name: str) -> list[str]:
    return glob.glob(f"/sys/fs/cgroup/{name}") + glob.glob(f"/sys/fs/cgroup/*/{name}") + \
        glob.glob(f"/sys/fs/cgroup/*/**/{name}", recursive=True)


def _empty_cgroups() -> None:
    """A build's cgroup whose folder went another way (one of another
    place, removed with it): empty, and not one just made, it goes."""
    for folder in _cgroup_folders(WORK_PREFIX + "*"):
        try:
            with open(os.path.join(folder, "cgroup.procs")) as file:
                if file.read().strip() or time.time() - os.stat(folder).st_mtime < 10:
                    continue
            os.rmdir(folder)
        except OSError:
            pass


def _clean(work: str) -> None:
    with runner.unstoppable():
        remove_cgroups(_cgroup_folders(os.path.basename(work)))
        _unmount(os.path.join(work, "build"))
        runner.remove(work)


def _keyring_and_cgroup(cgroup: Cgroup) -> Callable[[], None]:
    number = KEYCTL.get(platform.machine())

    def enter() -> None:
        # A session keyring of the build's own, empty: none of the
        # caller's is reachable from it (the filter refuses the calls).
        if number is None or libc.syscall(number, KEYCTL_JOIN_SESSION_KEYRING, None) < 0:
            raise OSError(ctypes.get_errno(), "cannot give the build a session keyring of its own")
        cgroup.enter()
    return enter


def _bwrap_has(option: str) -> bool:
    result = runner.run(["bwrap", "--help"], quiet=True)
    return option.encode() in result.stdout + result.stderr


def run(root: str, folder: str, command: list[str], bounds: Bounds, name: str) -> int:
    """Runs command in the sandbox, bounded; its status."""
    nobody = pwd.getpwnam("nobody")
    disable_userns = ["--disable-userns"] if _bwrap_has("--disable-userns") else []
    with tempfile.TemporaryFile() as rules:
        seccomp_filter.write(rules)
        rules.seek(0)
        # Made last, just before the build enters it.
        cgroup = Cgroup(name, bounds)
        try:
            argv = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
                    "--inh-caps=-all", "--bounding-set=-all",
                    "bwrap", "--unshare-all", "--unshare-user", "--die-with-parent", "--new-session",
                    *disable_userns,
                    "--uid", "0", "--gid", "0", "--ro-bind", root, "/", "--bind", folder, "/build",
                    "--dev", "/dev", "--remount-ro", "/dev", "--proc", "/proc", "--chdir", "/build",
                    "--clearenv", "--setenv", "PATH", runner.PATH, "--setenv", "LC_ALL", "C",
                    "--setenv", "TMPDIR", "/build/tmp", "--seccomp", str(rules.fileno()), *command]
            return _supervised(argv, rules.fileno(), cgroup, bounds, folder)
        finally:
            cgroup.remove()


def _supervised(argv: list[str], rules: int, cgroup: Cgroup, bounds: Bounds, folder: str) -> int:
    past: Optional[str] = None
    deadline = time.monotonic() + bounds.timeout
    with runner.started(argv, {"PATH": runner.PATH}, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        pass_fds=(rules,), preexec_fn=_keyring_and_cgroup(cgroup)) as process:
        assert process.stdout is not None
        pipe = process.stdout.fileno()
        open_pipe = True
        while open_pipe or process.poll() is None:
            if open_pipe and select.select([pipe], [], [], 0.1)[0]:
                data = os.read(pipe, 65536)
                if data:
                    os.write(2, bytes(c if 32 <= c < 127 or c in (9, 10) else 63 for c in data))
                else:
                    open_pipe = False
            elif not open_pipe:
                time.sleep(0.05)
            past = past or cgroup.past()
            if not past and os.statvfs(folder).f_bavail == 0:
                past = "HELLO_BUILD_DISK"
            if not past and time.monotonic() > deadline:
                past = "HELLO_BUILD_TIMEOUT"
            if past:
                break
        if past:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    if past:
        value = {"HELLO_BUILD_DISK": f"{bounds.disk // MIB} MiB of disk",
                 "HELLO_BUILD_MEMORY": f"{bounds.memory // MIB} MiB of memory in all",
                 "HELLO_BUILD_PROCESSES": f"{bounds.processes} processes",
                 "HELLO_BUILD_TIMEOUT": f"{bounds.timeout} s"}[past]
        fail(f"the build went past {past} ({value}) and was stopped; raise it if the build needs more")
    return process.returncode


def _taken(work: str, top: str, source: str, out: str) -> tuple[str, ...]:
    """What the build left in its out/, taken strictly: plain files only
    (a link there would point at this machine's files), those a release
    holds and no other, each archive read as a download's is; then copied
    into out. An older release's build lists its root's packages in
    packages, which the root's own database says instead."""
    made = os.path.join(work, "build", "out")
    win, linux = f"{top}-win32", f"{top}-linux-x86_64"
    wanted = {f"{win}.zip", f"{linux}.tar.gz", f"{top}.tar.gz", "hello.exe"}

    def refuse(name: str) -> None:
        fail(f"the build left build/{name} as a link, or not as a plain file: nothing taken")
    info = os.lstat(made) if os.path.lexists(made) else None
    if info is None or not stat.S_ISDIR(info.st_mode):
        refuse("out")
    files: dict[str, bytes] = {}
    for name in sorted(os.listdir(made)):
        try:
            fd = os.open(os.path.join(made, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            refuse(f"out/{name}")
        with os.fdopen(fd, "rb") as file:
            if not stat.S_ISREG(os.fstat(file.fileno()).st_mode) or os.fstat(file.fileno()).st_nlink != 1:
                refuse(f"out/{name}")
            if name == "packages":
                continue
            if name not in wanted:
                fail(f"the build left build/out/{name}, which no release holds: nothing taken")
            data = file.read(OUT_LIMIT + 1)
            if len(data) > OUT_LIMIT:
                fail(f"the build left build/out/{name} of more than {OUT_LIMIT // MIB} MiB: nothing taken")
            files[name] = data
    missing = wanted - set(files)
    if missing:
        fail(f"the build left no {', '.join(sorted(missing))} in build/out: nothing taken")
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as copy:
            copy.write(data)
    # Read as a download's: no link, device or hard link, every name in
    # the top folder, none twice; the source archive is ours, gzipped.
    zipped = read_zip(os.path.join(out, f"{win}.zip"), OUT_LIMIT, top=win)
    exe = [member for member in zipped if member.name == f"{win}/hello.exe"]
    if len(exe) != 1 or exe[0].data != files["hello.exe"]:
        fail("the build's hello.exe is not the one in its zip: nothing taken")
    read_tar(f"{linux}.tar.gz", gunzip(os.path.join(out, f"{linux}.tar.gz"), OUT_LIMIT, "far more than ours"),
             OUT_LIMIT, top=linux)
    # Against the host's own copy: the build's folder is the build's, and
    # what is there now may be a link, a fifo or a device.
    with open(source, "rb") as given:
        if gunzip(os.path.join(out, f"{top}.tar.gz"), OUT_LIMIT, "far more than ours") != given.read():
            fail(f"the build's {top}.tar.gz is not the source it was given: nothing taken")
    return tuple(sorted(files))


def build(root: BuildRoot, source: str, epoch: int, out: str) -> tuple[str, ...]:
    """Builds the source archive (hello-VERSION.tar) in the root, the
    archives into out; the root's packages, as its database lists them."""
    runner.need_root("the build root")
    top = os.path.basename(source)
    if not top.endswith(".tar") or not top.startswith("hello-"):
        fail(f"no source archive hello-VERSION.tar: {top}")
    top = top[:-len(".tar")]
    bounds = config.bounds()
    nobody = pwd.getpwnam("nobody")
    work, lock = "", -1
    try:
        with runner.unstoppable():
            _leftovers()
            work = tempfile.mkdtemp(prefix=WORK_PREFIX, dir=config.work())
            lock = os.open(work, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
            fcntl.flock(lock, fcntl.LOCK_EX)
        # Reached by root and nobody's group alone.
        os.chown(work, 0, nobody.pw_gid)
        os.chmod(work, 0o710)
        own = config.build_root()
        if root == own:
            tree = roots.cached(config.cache(), root.suite, roots.kind(root), root.include, unpacked=True)
        else:
            tarball = roots.cached(config.cache(), root.suite, roots.kind(root), root.include)
            tree = os.path.join(work, "root")
            try:
                roots.unpack(tarball, tree)
            finally:
                runner.remove(tarball)
                runner.remove(tarball + ".sha256")
        folder = os.path.join(work, "build")
        os.mkdir(folder, 0o700)
        _mount_tmpfs(folder, bounds.disk, nobody.pw_uid, nobody.pw_gid)
        shutil.copyfile(source, os.path.join(folder, f"{top}.tar"))
        os.mkdir(os.path.join(folder, "tmp"))
        for made in (f"{top}.tar", "tmp"):
            os.chown(os.path.join(folder, made), nobody.pw_uid, nobody.pw_gid)
        status = run(tree, folder, ["sh", "-c", 'tar -xf "$1.tar" && '
                                    'SOURCE_DATE_EPOCH=$2 "$1/release/build-release.sh" "$1.tar" out',
                                    "sh", top, str(epoch)], bounds, os.path.basename(work))
        if status != 0:
            fail(f"the build in the sandbox failed (status {status})")
        _taken(work, top, source, out)
        return packages_of(tree)
    finally:
        if work:
            _clean(work)
        if lock >= 0:
            os.close(lock)


def main(argv: list[str]) -> int:
    if len(argv) != 5:
        fail("usage: build-in-root SUITE PACKAGES SOURCE EPOCH OUT")
    suite, packages, source, epoch, out = argv
    listed = build(BuildRoot(suite, packages), source, int(epoch), out)
    with open(os.path.join(out, "packages"), "w") as file:
        file.write("".join(package + "\n" for package in listed))
    return 0
