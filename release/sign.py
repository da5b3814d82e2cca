# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""Signing the release, from settings in the environment, never from the
repository:
  HELLO_SIGN_CERT     the code-signing certificate, PEM (CA certificates
                      after it go into the signature too)
  HELLO_SIGN_KEY      its private key, PEM
  HELLO_SIGN_GPG_KEY  an OpenPGP secret key, exported, for the .asc files
  HELLO_SIGN_PASS_FILE, HELLO_SIGN_PASS          the first key's passphrase,
  HELLO_SIGN_GPG_PASS_FILE, HELLO_SIGN_GPG_PASS  the second's: a file
                      holding it, or the passphrase itself; if it has one
  HELLO_SIGN_TSA      an RFC 3161 timestamp authority's URL; without it, no
                      timestamp. Asked for one, once, before any work
  HELLO_SIGN_URL      the page the Authenticode signature points to
The first three go together; without any setting the release is unsigned.
The settings are read once, when the program starts, and reach no tool's
environment. The OpenPGP key goes into a keyring made for this run, with
an agent of its own, and both go with it: the user's own keyring and agent
are never touched. Passphrases reach the tools through pipes, never their
command lines. Every step that goes to the network has a time limit."""
import contextlib
import functools
import os
import subprocess
from typing import Callable, Iterator, Optional, TypeVar, cast

import runner
from runner import fail

SETTINGS = ("HELLO_SIGN_CERT", "HELLO_SIGN_KEY", "HELLO_SIGN_GPG_KEY", "HELLO_SIGN_PASS_FILE",
            "HELLO_SIGN_PASS", "HELLO_SIGN_GPG_PASS_FILE", "HELLO_SIGN_GPG_PASS", "HELLO_SIGN_TSA",
            "HELLO_SIGN_URL")
# Seconds for the authority to answer check's request, and for
# osslsigncode to sign, its request to the authority included.
TSA_LIMIT, SIGN_LIMIT = 15, 30
Step = TypeVar("Step", bound=Callable[..., None])


def speaking(step: Step) -> Step:
    """What signing says is the signer's, whoever asked for it."""
    @functools.wraps(step)
    def said(*args: object) -> None:
        with runner.speaking_as("sign"):
            step(*args)
    return cast(Step, said)


def taken() -> dict[str, str]:
    """The settings, out of the environment, so that nothing else started
    here sees them."""
    found = {name: os.environ.pop(name) for name in list(os.environ) if name.startswith("HELLO_SIGN_")}
    return {name: value for name, value in found.items() if name in SETTINGS and value}


class Signer:
    def __init__(self, settings: dict[str, str], private: str) -> None:
        self.settings = settings
        self.private = private
        self.log = os.path.join(private, "log")
        self.fpr: Optional[str] = None
        given = [name for name in SETTINGS if settings.get(name)]
        self.signing = bool(given)
        missing = [name for name in SETTINGS[:3] if not settings.get(name)]
        for name in SETTINGS[:3]:
            value = settings.get(name)
            if value and not os.access(value, os.R_OK):
                fail(f"{name}: cannot read {value}")
        if self.signing and missing:
            fail("signing needs HELLO_SIGN_CERT, HELLO_SIGN_KEY and HELLO_SIGN_GPG_KEY; missing: "
                 + " ".join(missing))
        self.key_pass, self.key_file = self._pass("HELLO_SIGN_PASS_FILE", "HELLO_SIGN_PASS")
        self.gpg_pass, self.gpg_file = self._pass("HELLO_SIGN_GPG_PASS_FILE", "HELLO_SIGN_GPG_PASS")
        self.gnupg = os.path.join(private, "gnupg")

    def _pass(self, file_setting: str, value_setting: str) -> tuple[bytes, Optional[str]]:
        """The passphrase for the tool's standard input, and the file the
        tool reads it from: the file named, or standard input, or none."""
        path, value = self.settings.get(file_setting), self.settings.get(value_setting)
        if path and value:
            fail(f"give one of {file_setting} and {value_setting}, not both")
        if path:
            if not os.access(path, os.R_OK):
                fail(f"{file_setting}: cannot read {path}")
            return b"", path
        if value:
            return value.encode(), "/dev/stdin"
        return b"", None

    def _tool(self, argv: list[str], passphrase: bytes = b"", timeout: Optional[float] = None,
              **extra: str) -> int:
        """A tool run with the passphrase on its standard input, its output
        in the log."""
        with open(self.log, "wb") as log:
            try:
                return runner.run(argv, runner.env(**extra), input=passphrase, stdout=log,
                                  timeout=timeout, quiet=False, stderr_to=log).returncode
            except subprocess.TimeoutExpired:
                return 124

    def logged(self) -> str:
        with open(self.log, errors="replace") as file:
            return file.read()

    def _x509(self, *args: str) -> tuple[int, str]:
        result = runner.run(["openssl", "x509", "-in", self.settings["HELLO_SIGN_CERT"], "-noout", *args],
                            quiet=True, show=False)
        return result.returncode, result.stdout.decode(errors="replace").strip()

    def check_certificate(self) -> None:
        """For code signing, in date, and the key is its key and opens with
        the passphrase given, so that no tool ever asks for one."""
        status, subject = self._x509("-subject", "-nameopt", "RFC2253")
        if status != 0:
            fail(f"HELLO_SIGN_CERT: no PEM certificate in {self.settings['HELLO_SIGN_CERT']}")
        subject = subject.removeprefix("subject=")
        if "Code Signing" not in self._x509("-ext", "extendedKeyUsage")[1]:
            fail(f"HELLO_SIGN_CERT ({subject}) is not for code signing: no codeSigning extended key usage")
        if self._x509("-checkend", "0")[0] != 0:
            end = self._x509("-enddate")[1].removeprefix("notAfter=")
            fail(f"HELLO_SIGN_CERT ({subject}) expired on {end}")
        passin = "pass:" if self.key_file is None else \
            "stdin" if self.key_file == "/dev/stdin" else f"file:{self.key_file}"
        public = runner.run(["openssl", "pkey", "-in", self.settings["HELLO_SIGN_KEY"], "-passin", passin,
                             "-pubout"], input=self.key_pass, quiet=True, show=False)
        if public.returncode != 0:
            if self.key_file:
                fail("HELLO_SIGN_KEY: cannot read the key with the passphrase given")
            fail("HELLO_SIGN_KEY: cannot read the key; if it has a passphrase, give it in "
                 "HELLO_SIGN_PASS_FILE or HELLO_SIGN_PASS")
        if public.stdout.decode().strip() != self._x509("-pubkey")[1]:
            fail(f"HELLO_SIGN_KEY is not the key of HELLO_SIGN_CERT ({subject})")

    def check_tsa(self) -> None:
        """One request to the authority, for a timestamp of nothing."""
        url = self.settings["HELLO_SIGN_TSA"]
        probe, tsq, tsr = (os.path.join(self.private, name) for name in ("probe", "tsq", "tsr"))
        open(probe, "wb").close()
        if self._tool(["openssl", "ts", "-query", "-data", probe, "-sha256", "-cert", "-out", tsq]) != 0:
            fail(f"openssl could not make a timestamp request: {self.logged().splitlines()[:1]}")
        with open(self.log, "wb") as log:
            result = runner.run(["curl", "--silent", "--show-error", "--proto", "=http,https",
                                 "--max-time", str(TSA_LIMIT), "--header",
                                 "Content-Type: application/timestamp-query", "--data-binary", f"@{tsq}",
                                 "--output", tsr, "--write-out", "%{http_code}", "--url", url],
                                stderr_to=log)
        if result.returncode == 28:
            fail(f"HELLO_SIGN_TSA: {url} did not answer within {TSA_LIMIT} s")
        if result.returncode != 0:
            why = self.logged().splitlines()[:1]
            fail(f"HELLO_SIGN_TSA: cannot ask {url} for a timestamp: "
                 + (why[0].split(") ", 1)[-1] if why else "curl failed"))
        code = result.stdout.decode().strip()
        if code != "200":
            fail(f"HELLO_SIGN_TSA: {url} answered HTTP {code}, not a timestamp")
        reply = runner.run(["openssl", "ts", "-reply", "-in", tsr, "-text"], quiet=True, show=False)
        if b"\nStatus: Granted" not in b"\n" + reply.stdout:
            fail(f"HELLO_SIGN_TSA: {url} answered, but with no timestamp")

    def keyring(self) -> None:
        """The OpenPGP key in a keyring of this run's own; its fingerprint,
        and a signature made with the passphrase given."""
        if self.fpr:
            return
        os.mkdir(self.gnupg, 0o700)
        # The agent protects its copy of the key with the largest count an
        # OpenPGP key file holds (what gpg gives an export at most): no
        # weaker than the file it came from, if weaker than the count the
        # agent would time the machine for, at a second of processor time
        # each run. The copy is removed (not wiped) when the run ends.
        with open(os.path.join(self.gnupg, "gpg-agent.conf"), "w") as file:
            file.write("s2k-count 65011712\n")
        key = self.settings["HELLO_SIGN_GPG_KEY"]
        if self._tool(["gpg", "--batch", "--import", key], GNUPGHOME=self.gnupg) != 0:
            runner.print_log(self.logged())
            fail(f"HELLO_SIGN_GPG_KEY: gpg could not import {key}")
        listed = runner.run(["gpg", "--batch", "--with-colons", "--list-secret-keys"],
                            runner.env(GNUPGHOME=self.gnupg), quiet=True).stdout.decode().splitlines()
        keys, fpr, want = 0, "", False
        for line in listed:
            fields = line.split(":")
            if fields[0] == "sec":
                keys, want = keys + 1, True
            elif want and fields[0] == "fpr":
                fpr, want = fields[9], False
        if keys == 0:
            fail(f"HELLO_SIGN_GPG_KEY: no OpenPGP secret key in {key}")
        if keys > 1:
            fail(f"HELLO_SIGN_GPG_KEY: {keys} secret keys in {key}; give one")
        self.fpr = fpr
        probe = os.path.join(self.private, "probe")
        open(probe, "wb").close()
        if self._gpg_sign(probe) != 0:
            why = [line.removeprefix("gpg: signing failed: ") for line in self.logged().splitlines()
                   if line.startswith("gpg: signing failed: ")][:1]
            fail("HELLO_SIGN_GPG_KEY: gpg cannot sign with it"
                 + (" and the passphrase given" if self.gpg_file else "")
                 + (f" ({why[0]})" if why else ""))

    def _gpg_sign(self, path: str) -> int:
        assert self.fpr
        return self._tool(["gpg", "--batch", "--yes", "--pinentry-mode", "loopback",
                           *(["--passphrase-file", self.gpg_file] if self.gpg_file else []),
                           "--local-user", self.fpr, "--armor", "--detach-sign", "--output", path + ".asc",
                           path], self.gpg_pass, GNUPGHOME=self.gnupg)

    @speaking
    def check(self) -> None:
        """The settings complete and fit, or none (said so), before any work."""
        if not self.signing:
            runner.say("no HELLO_SIGN_* settings: the release is unsigned")
            return
        if self.settings.get("HELLO_SIGN_TSA"):
            self.check_tsa()
        self.check_certificate()
        self.keyring()

    @speaking
    def exe(self, path: str, name: str) -> None:
        """Authenticode-signs the PE file in place, as the program name."""
        if not self.signing:
            return
        self.check_certificate()
        tsa = self.settings.get("HELLO_SIGN_TSA")
        url = self.settings.get("HELLO_SIGN_URL")
        if not tsa:
            runner.say(f"no HELLO_SIGN_TSA: {os.path.basename(path)} gets no timestamp, "
                       "so its signature holds only while the certificate does")
        signed = os.path.join(self.private, "signed")
        status = self._tool(["osslsigncode", "sign", "-h", "sha256", "-n", name, *(["-i", url] if url else []),
                             *(["-ts", tsa] if tsa else []), "-certs", self.settings["HELLO_SIGN_CERT"],
                             "-key", self.settings["HELLO_SIGN_KEY"],
                             *(["-readpass", self.key_file] if self.key_file else []),
                             "-in", path, "-out", signed], self.key_pass, timeout=SIGN_LIMIT)
        if status == 124:
            fail(f"osslsigncode could not sign {path} within {SIGN_LIMIT} s"
                 + (f"; {tsa} did not answer" if tsa else ""))
        if status != 0:
            runner.print_log(self.logged())
            fail(f"osslsigncode could not sign {path}")
        # The same file, so that its mode stays.
        with open(signed, "rb") as source, open(path, "r+b") as target:
            data = source.read()
            target.write(data)
            target.truncate(len(data))

    @speaking
    def asc(self, paths: list[str]) -> None:
        """NAME.asc beside each file, for everyone to read."""
        if not self.signing:
            return
        self.keyring()
        for path in paths:
            if self._gpg_sign(path) != 0:
                runner.print_log(self.logged())
                fail(f"gpg could not sign {path}")
            os.chmod(path + ".asc", 0o644)

    def close(self) -> None:
        runner.stop_gpg(self.gnupg)


@contextlib.contextmanager
def signer(settings: dict[str, str]) -> Iterator[Signer]:
    """A signer with a private folder of its own (its keyring, agent and
    the tools' logs), which goes, agent and all, however the run ends."""
    old = os.umask(0o077)
    try:
        with runner.private_dir() as private:
            with runner.speaking_as("sign"):
                made = Signer(settings, private)
            try:
                yield made
            finally:
                with runner.unstoppable():
                    made.close()
    finally:
        os.umask(old)


def main(argv: list[str]) -> int:
    usage = "usage: sign check | exe FILE NAME | asc FILE..."
    if not argv or argv[0] not in ("check", "exe", "asc") or (argv[0] == "exe" and len(argv) != 3):
        fail(usage if not argv or argv[0] in ("check", "exe", "asc") else f"no step {argv[0]} (check, exe, asc)")
    with signer(taken()) as made:
        if argv[0] == "check":
            made.check()
        elif argv[0] == "exe":
            made.exe(argv[1], argv[2])
        else:
            made.asc(argv[1:])
    return 0
