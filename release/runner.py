# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""What every step shares: one-line errors, the tools run with argument
lists and an environment of our own, signals that stop the run at any
moment, and clean-up that no second signal cuts short."""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from typing import IO, Any, Callable, Iterator, Mapping, NoReturn, Optional, Sequence, Union

SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
prefix = "release"


class Failed(Exception):
    """A step that cannot go on; its message is the line said, after the
    name of the step that said it."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.prefix = prefix


class Stopped(BaseException):
    """A signal: the run ends, cleaning up as it goes."""


def shown(text: Union[str, bytes]) -> str:
    """Text from outside as one printable line: a terminal obeys escape
    sequences, and answers some as if typed."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    return "".join(c if c.isprintable() and c.isascii() else "?" for c in text)


def say(message: str, out: Optional[IO[str]] = None, who: Optional[str] = None) -> None:
    print(shown(f"{who or prefix}: {message}"), file=out or sys.stderr, flush=True)


@contextlib.contextmanager
def speaking_as(name: str) -> Iterator[None]:
    """What a step says (and fails with) named after it."""
    global prefix
    old, prefix = prefix, name
    try:
        yield
    finally:
        prefix = old


def fail(message: str) -> NoReturn:
    raise Failed(message)


def ignore_signals() -> None:
    for sig in SIGNALS:
        signal.signal(sig, signal.SIG_IGN)


def _stop(number: int, frame: object) -> None:
    # Once: what follows is clean-up, which a second signal must not cut.
    ignore_signals()
    raise Stopped(number)


def catch_signals() -> None:
    for sig in SIGNALS:
        signal.signal(sig, _stop)


@contextlib.contextmanager
def unstoppable() -> Iterator[None]:
    """A stretch that a signal waits for (it is acted on after)."""
    old = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)


def env(**extra: str) -> dict[str, str]:
    """The environment a tool gets: ours, nothing of the caller's."""
    base = {"PATH": PATH, "LC_ALL": "C"}
    if "TMPDIR" in os.environ:
        base["TMPDIR"] = os.environ["TMPDIR"]
    base.update(extra)
    return base


def _end(process: "subprocess.Popen[bytes]") -> None:
    with unstoppable():
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        # Whatever it started in its group goes too.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def _as_tools_start(then: Optional[Callable[[], None]]) -> Callable[[], None]:
    """In the child, before the tool: the signals we hold off while
    starting it are the tool's again (the mask outlives exec)."""
    def start() -> None:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, SIGNALS)
        if then:
            then()
    return start


@contextlib.contextmanager
def started(argv: Sequence[str], environ: Optional[Mapping[str, str]] = None,
            preexec_fn: Optional[Callable[[], None]] = None,
            **options: Any) -> Iterator["subprocess.Popen[bytes]"]:
    """A tool in a process group of its own, ended with all it started
    however we leave (a signal included)."""
    options.setdefault("stdin", subprocess.DEVNULL)
    options["preexec_fn"] = _as_tools_start(preexec_fn)
    # The tool the caller's PATH names (theirs to choose), run with ours.
    tool = shutil.which(argv[0], path=os.environ.get("PATH", PATH)) or argv[0]
    process: Optional["subprocess.Popen[bytes]"] = None
    try:
        with unstoppable():
            process = subprocess.Popen(list(argv), executable=tool, env=dict(environ or env()), close_fds=True,
                                       process_group=0, **options)
        assert process is not None
        yield process
    except OSError as error:
        if process is not None:
            raise
        fail(f"cannot run {argv[0]}: {error.strerror}")
    finally:
        if process is not None:
            _end(process)


def run(argv: Sequence[str], environ: Optional[Mapping[str, str]] = None, *,
        input: Optional[bytes] = None, stdin: Optional[int] = None,
        stdout: Union[int, IO[bytes], None] = None, stderr_to: Union[int, IO[bytes], None] = None,
        timeout: Optional[float] = None, quiet: bool = False,
        show: bool = True) -> "subprocess.CompletedProcess[bytes]":
    """Runs a tool to its end; its standard output kept unless stdout
    says where. quiet: its standard error kept too, and both shown on
    ours only if it fails (and show). The status is the caller's to look
    at; past timeout, subprocess.TimeoutExpired, the tool ended."""
    options: dict[str, Any] = {}
    if input is not None:
        options["stdin"] = subprocess.PIPE
    elif stdin is not None:
        options["stdin"] = stdin
    options["stdout"] = subprocess.PIPE if stdout is None else stdout
    options["stderr"] = stderr_to if stderr_to is not None else subprocess.PIPE if quiet else None
    with started(argv, environ, None, **options) as process:
        out, err = process.communicate(input, timeout)
        result = subprocess.CompletedProcess(list(argv), process.returncode, out or b"", err or b"")
    if quiet and show and result.returncode != 0:
        print_log((result.stdout + result.stderr).decode(errors="replace"))
    return result


def print_log(text: str) -> None:
    """A tool's own output, shown as it said it, but printable."""
    for line in text.splitlines():
        print("".join(c if c.isprintable() or c == "\t" else "?" for c in line), file=sys.stderr)
    sys.stderr.flush()


def output(argv: Sequence[str], what: str, environ: Optional[Mapping[str, str]] = None) -> str:
    """A tool's standard output, stripped; fails naming what for."""
    result = run(argv, environ, quiet=True)
    if result.returncode != 0:
        fail(f"{what}: {argv[0]} failed")
    return result.stdout.decode().strip()


def _vanished(function: Callable[..., object], path: str, error: BaseException) -> None:
    # An agent we stopped removes its sockets as it goes, perhaps while we
    # remove its folder: what is already gone is what we wanted.
    if not isinstance(error, FileNotFoundError):
        raise error


def stop_gpg(home: str) -> None:
    """The agent (and any other daemon) gpg started for the keyring in
    home, told to go: gpg starts one even to import a public key."""
    if os.path.isdir(home):
        for step in ("--kill", "all"), ("--remove-socketdir",):
            run(["gpgconf", *step], env(GNUPGHOME=home), quiet=True, show=False)


def remove(path: str) -> None:
    with unstoppable():
        if os.path.islink(path) or os.path.isfile(path):
            os.unlink(path)
        elif os.path.isdir(path):
            if sys.version_info >= (3, 12):
                shutil.rmtree(path, onexc=_vanished)
            else:
                shutil.rmtree(path, onerror=lambda function, name, info: _vanished(function, name, info[1]))


@contextlib.contextmanager
def private_dir(where: Optional[str] = None, name: str = "hello.") -> Iterator[str]:
    """A folder of this run's alone (0700), removed however it ends."""
    # Made with the signals held off, and in the try: one that comes as
    # they are let in again is acted on there.
    path = ""
    try:
        with unstoppable():
            path = tempfile.mkdtemp(prefix=name, dir=where)
        yield path
    finally:
        if path:
            remove(path)


def as_root(what: str, argv: Sequence[str], settings: Mapping[str, str]) -> None:
    """Root, or this program again through sudo, asked here where it can
    ask; the settings it read (HELLO_*) go with it, in its environment."""
    if os.geteuid() == 0:
        return
    if shutil.which("sudo") is None:
        fail(f"{what} needs root or sudo")
    environ = {**os.environ, **settings}
    keep = ",".join(sorted(name for name in environ if name.startswith(("HELLO_", "GIT_")) or name == "TMPDIR"))
    command = ["sudo", *([f"--preserve-env={keep}"] if keep else []), "--", sys.executable, "-I",
               os.path.dirname(os.path.abspath(__file__)), *argv]
    sys.stderr.flush()
    try:
        os.execvpe("sudo", command, environ)
    except OSError as error:
        fail(f"{what} needs root, and sudo could not run: {error.strerror}")


def need_root(what: str) -> None:
    if os.geteuid() != 0:
        fail(f"{what} needs root or sudo")
