# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The source archive of a commit: a tar as git archive makes it, its
files under PREFIX/, the commit's blobs byte for byte, whatever this
user's or this repository's settings and attribute files say
(core.autocrlf, core.attributesFile, .git/info/attributes, filters, and the
tree's own .gitattributes: eol, export-ignore, export-subst). git archive
runs in a bare repository of our own that borrows this one's objects,
with no settings but ours and every attribute that would change a file
unset."""
import os

import runner
from runner import fail


def git_env() -> dict[str, str]:
    """For git in the caller's checkout: their settings (HOME, GIT_*), the
    checkout being theirs, and nothing else of theirs."""
    environ = runner.env(HOME=os.environ.get("HOME", "/"))
    environ.update({name: value for name, value in os.environ.items() if name.startswith("GIT_")})
    return environ


def git(*args: str, where: str = ".") -> str:
    """git's answer in the repository at where."""
    result = runner.run(["git", "-C", where, *args], git_env(), quiet=True)
    if result.returncode != 0:
        fail(f"git {args[0]} failed")
    return result.stdout.decode().strip()


def archive(commit: str, prefix: str, out: str, where: str = ".") -> None:
    commit = git("rev-parse", "--verify", f"{commit}^{{commit}}", where=where)
    objects = os.path.join(git("rev-parse", "--path-format=absolute", "--git-common-dir", where=where),
                           "objects")
    out = os.path.abspath(out)
    with runner.private_dir() as work:
        repo = os.path.join(work, "repo.git")
        for folder in ("objects/info", "info", "refs"):
            os.makedirs(os.path.join(repo, folder))
        os.mkdir(os.path.join(work, "home"))
        with open(os.path.join(repo, "HEAD"), "w") as file:
            file.write("ref: refs/heads/none\n")
        with open(os.path.join(repo, "objects/info/alternates"), "w") as file:
            file.write(objects + "\n")
        # The attributes read last, which win over all others.
        with open(os.path.join(repo, "info/attributes"), "w") as file:
            file.write("* -text -eol -crlf -filter -ident -working-tree-encoding -export-ignore -export-subst\n")
        environ = runner.env(HOME=os.path.join(work, "home"), GIT_CONFIG_NOSYSTEM="1",
                             GIT_CONFIG_GLOBAL="/dev/null", GIT_ATTR_NOSYSTEM="1",
                             GIT_NO_REPLACE_OBJECTS="1")
        result = runner.run(["git", f"--git-dir={repo}", "-c", "core.bare=true",
                             "-c", "core.attributesFile=/dev/null", "-c", "tar.umask=022",
                             "archive", "--format=tar", f"--prefix={prefix}/", "-o", out, commit],
                            environ, quiet=True)
    if result.returncode != 0:
        fail(f"git archive could not write the source archive of {commit}")


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        fail("usage: source-archive COMMIT PREFIX OUT")
    archive(*argv)
    return 0
