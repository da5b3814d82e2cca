# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The system calls the build is refused, as Flatpak refuses them to an
app: the keyrings (the caller's session keyring would otherwise be
reached), input pushed into a terminal, namespaces and mounts of its own
(a new user namespace would give it capabilities again, in it), the
kernel's logs, modules and accounting, reading another process's memory,
and files opened by handle. Anything of another architecture (32-bit
calls) is killed: libseccomp's filter holds only this one's."""
import errno
import termios
from typing import IO

import seccomp

CLONE_NEWUSER = 0x10000000
TIOCLINUX = 0x541C
REFUSED = (
    "add_key", "keyctl", "request_key",
    "unshare", "setns", "mount", "umount", "umount2", "pivot_root", "chroot",
    "open_tree", "move_mount", "fsopen", "fsconfig", "fsmount", "fspick", "mount_setattr",
    "syslog", "uselib", "acct", "quotactl", "kexec_load", "kexec_file_load",
    "init_module", "finit_module", "delete_module", "bpf", "perf_event_open",
    "ptrace", "process_vm_readv", "process_vm_writev", "open_by_handle_at",
    "userfaultfd", "move_pages", "mbind", "get_mempolicy", "set_mempolicy", "migrate_pages",
)


def write(file: IO[bytes]) -> None:
    """The filter, as the kernel loads it, into the open file (bwrap
    --seccomp reads it, and loads it last, just before the build runs)."""
    refused = seccomp.ERRNO(errno.EPERM)
    rules = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
    for call in REFUSED:
        try:
            rules.add_rule(refused, call)
        except (RuntimeError, ValueError):
            # One this kernel's architecture does not have (umount on
            # x86_64 is umount2).
            pass
    rules.add_rule(refused, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER))
    # clone3 passes its flags in memory, where the filter cannot look:
    # "not implemented", so that the C library falls back on clone.
    rules.add_rule(seccomp.ERRNO(errno.ENOSYS), "clone3")
    for request in (termios.TIOCSTI, TIOCLINUX):
        rules.add_rule(refused, "ioctl", seccomp.Arg(1, seccomp.MASKED_EQ, 0xFFFFFFFF, request))
    rules.export_bpf(file)
