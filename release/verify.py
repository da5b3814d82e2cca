# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The signatures of a release in the folder DIST, checked before anything
it holds is read: first SHA256SUMS against SHA256SUMS.asc, with the
OpenPGP public keys in KEY, then (with or without KEY) each file against
SHA256SUMS, read strictly, and only then each file against its NAME.asc,
every one by the key that signed SHA256SUMS, and the Authenticode
signature of the zip's hello.exe, against the CA certificates in CA, or
else against those the signature carries, and its timestamp, if it has
one, against those in TSA-CA, or else the system's. Then it leaves in the
folder OUT, if given, the exe with its signature removed (hello.exe),
which a rebuild must give byte for byte, and the signature itself
(hello.exe.sig). A release without any signature passes, said so, when
neither KEY nor CA is given."""
import os
import re
import shutil
import subprocess
import sys
from typing import Optional

import config
import runner
from readers import MIB, read_zip, sums
from runner import fail

USAGE = "usage: verify [--key KEY] [--ca CA] [--tsa-ca TSA-CA] [--] DIST [OUT]"


class Verifier:
    def __init__(self, dist: str, private: str, key: Optional[str], ca: Optional[str],
                 tsa_ca: Optional[str]) -> None:
        self.dist, self.private = dist, private
        self.key, self.ca, self.tsa_ca = key, ca, tsa_ca
        self.gnupg = os.path.join(private, "gnupg")
        self.sums_said = ""
        self.signer: Optional[str] = None  # the fingerprint of SHA256SUMS.asc's key

    def close(self) -> None:
        with runner.unstoppable():
            runner.stop_gpg(self.gnupg)

    def _asc(self, name: str) -> Optional[str]:
        """gpg's verdict on NAME.asc over NAME, in one line: good (on our
        standard output), or what is wrong (returned)."""
        asc = os.path.join(self.dist, name + ".asc")
        if not os.path.lexists(asc):
            return f"{name}.asc is missing"
        result = runner.run(["gpg", "--batch", "--status-fd", "1", "--verify", asc,
                             os.path.join(self.dist, name)], runner.env(GNUPGHOME=self.gnupg),
                            stderr_to=subprocess.DEVNULL)
        status = result.stdout.decode(errors="replace")
        good = re.search(r"^\[GNUPG:\] GOODSIG [0-9A-F]+ (.*)$", status, re.M)
        valid = re.search(r"^\[GNUPG:\] VALIDSIG ([0-9A-F]+) .* ([0-9A-F]+)$", status, re.M)
        if good and valid:
            primary = valid.group(2)
            if self.signer is None:
                self.signer = primary
            elif primary != self.signer:
                return (f"{name}.asc is by another key ({primary}) than SHA256SUMS.asc "
                        f"({self.signer}): a release is signed by one key")
            print(runner.shown(f"verify: {name}: good OpenPGP signature by {good.group(1)} ({primary})"), flush=True)
            return None
        if "[GNUPG:] BADSIG" in status:
            return f"{name} was changed after it was signed: {name}.asc does not match it"
        missing = re.search(r"^\[GNUPG:\] NO_PUBKEY (\S+)", status, re.M)
        if missing:
            return f"{name}.asc is by another key ({missing.group(1)}), not the one in {self.key}"
        if "[GNUPG:] EXPKEYSIG" in status:
            return f"{name}.asc is by a key that has expired"
        if "[GNUPG:] REVKEYSIG" in status:
            return f"{name}.asc is by a key that was revoked"
        return f"{name}.asc is no OpenPGP signature that gpg can check"

    def sums_signature(self) -> None:
        """With a key, SHA256SUMS is the first thing read, and only as gpg's data."""
        if not os.access(os.path.join(self.dist, "SHA256SUMS"), os.R_OK):
            fail(f"no SHA256SUMS in {self.dist}")
        if not self.key:
            return
        os.mkdir(self.gnupg, 0o700)
        runner.run(["gpg", "--batch", "--import", self.key], runner.env(GNUPGHOME=self.gnupg), quiet=True,
                   show=False)
        listed = runner.run(["gpg", "--batch", "--with-colons", "--list-keys"],
                            runner.env(GNUPGHOME=self.gnupg), quiet=True, show=False).stdout
        if not re.search(rb"^pub:", listed, re.M):
            fail(f"no OpenPGP public key in {self.key}")
        real = sys.stdout
        with open(os.path.join(self.private, "sums.said"), "w") as said:
            sys.stdout = said
            try:
                wrong = self._asc("SHA256SUMS")
            finally:
                sys.stdout = real
        if wrong:
            fail(wrong)
        with open(os.path.join(self.private, "sums.said")) as said:
            self.sums_said = said.read()

    def rest(self, out: Optional[str]) -> None:
        files = sums(self.dist)
        zips = [name for name in files if name.endswith("-win32.zip")]
        if len(zips) != 1:
            fail("SHA256SUMS names no Windows zip, or more than one")
        # Read only up to a bound: unsigned, the zip is anyone's.
        member, = read_zip(os.path.join(self.dist, zips[0]), 32 * MIB, only="hello.exe")
        if not member.data:
            fail(f"no hello.exe in {self.dist}/{zips[0]}")
        exe = os.path.join(self.private, "hello.exe")
        with open(exe, "wb") as file:
            file.write(member.data)
        signature = os.path.join(self.private, "hello.exe.sig")
        exe_signed = self._tool(["osslsigncode", "extract-signature", "-in", exe, "-out", signature]) == 0
        asc = any(os.path.lexists(os.path.join(self.dist, name + ".asc")) for name in files + ["SHA256SUMS"])
        if not exe_signed and not asc and not self.key and not self.ca:
            print("verify: the release is unsigned: no .asc files, and hello.exe carries no Authenticode signature",
                  flush=True)
            if out:
                os.makedirs(out, exist_ok=True)
                shutil.copyfile(exe, os.path.join(out, "hello.exe"))
            return
        if not self.key:
            fail("no --key: give the signer's OpenPGP public key, to check the .asc files with")
        faults = [fault for fault in (self._asc(name) for name in files) if fault]
        sys.stdout.write(self.sums_said)
        sys.stdout.flush()
        for fault in faults:
            runner.say(fault)
        if not exe_signed:
            fail(f"hello.exe in {zips[0]} carries no Authenticode signature")
        self._authenticode(exe)
        if faults:
            raise SystemExit(1)
        if out:
            os.makedirs(out, exist_ok=True)
            if self._tool(["osslsigncode", "remove-signature", "-in", exe, "-out",
                           os.path.join(out, "hello.exe")]) != 0:
                fail("osslsigncode could not remove the signature of hello.exe")
            shutil.copyfile(signature, os.path.join(out, "hello.exe.sig"))

    def _tool(self, argv: list[str]) -> int:
        return runner.run(argv, quiet=True, show=False).returncode

    def _authenticode(self, exe: str) -> None:
        """osslsigncode says what holds; the first fault found is named."""
        if self.ca:
            ca, against, why, hint = self.ca, f"the CA certificates in {self.ca}", "", ""
        else:
            pem, ca = os.path.join(self.private, "sig.pem"), os.path.join(self.private, "carried.pem")
            self._tool(["osslsigncode", "extract-signature", "-pem", "-in", exe, "-out", pem])
            self._tool(["openssl", "pkcs7", "-in", pem, "-print_certs", "-out", ca])
            against = "the certificates the signature itself carries"
            why = " (which shows the file is intact, not that anyone vouches for its signer)"
            hint = "; give its CA with --ca"
        tsa_against = f"the CA certificates in {self.tsa_ca}" if self.tsa_ca else "the system's CA certificates"
        result = runner.run(["osslsigncode", "verify", "-in", exe, "-CAfile", ca,
                             *(["-TSA-CAfile", self.tsa_ca] if self.tsa_ca else [])],
                            stderr_to=subprocess.STDOUT)
        report = result.stdout.decode(errors="replace")

        def field(pattern: str) -> str:
            found = re.search(pattern, report, re.M)
            return found.group(1) if found else ""
        certificate = report.split("Signer's certificate:", 1)[1] if "Signer's certificate:" in report else ""
        found = re.search(r"^\s*Subject: (.*)$", certificate, re.M)
        signer = found.group(1) if found else ""
        found = re.search(r"^\s*notAfter : (.*)$", certificate, re.M)
        expires = found.group(1) if found else ""
        stamp = field(r"^(?:The signature is timestamped|\s*Timestamp time): (.*)$")
        if re.search(r"message digest.*MISMATCH", report):
            fail("hello.exe was changed after it was signed: its digest is not the one signed")
        if "Unsupported Signer's certificate purpose" in report:
            fail(f"hello.exe is signed with a certificate not for code signing ({signer}): "
                 "no codeSigning extended key usage")
        if stamp and not re.search(r"^Timestamp Server Signature verification: ok", report, re.M):
            fail(f"hello.exe: its timestamp ({stamp}) does not verify against {tsa_against}")
        if "certificate has expired" in report:
            when = f"before its timestamp, {stamp}" if stamp else "and it has no timestamp"
            fail(f"hello.exe is signed with a certificate that expired on {expires} ({signer}), {when}")
        if result.returncode != 0 or not re.search(r"^Signature verification: ok", report, re.M):
            fail(f"hello.exe: its signing certificate ({signer}) does not chain to {against}{hint}")
        when = f"timestamped {stamp}, checked against {tsa_against}" if stamp else "no timestamp"
        print(runner.shown(f"verify: hello.exe: good Authenticode signature by {signer}, checked against "
                           f"{against}{why}; {when}"), flush=True)


def verify(dist: str, out: Optional[str], given: dict[str, str], private: str) -> None:
    with runner.speaking_as("verify"):
        verifier = Verifier(dist, private, given.get("key"), given.get("ca"), given.get("tsa-ca"))
        try:
            verifier.sums_signature()
            verifier.rest(out)
        finally:
            verifier.close()


def main(argv: list[str]) -> int:
    given, rest = config.options(argv, ("key", "ca", "tsa-ca"), USAGE, (1, 2))
    with runner.private_dir() as private:
        verify(rest[0], rest[1] if len(rest) > 1 else None, given, private)
    return 0
