# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The release tool: python3 -I release COMMAND [ARGUMENT...]
  dist                  the release, in build/dist (make dist)
  check-release [--key KEY] [--ca CA] [--tsa-ca TSA-CA] [--] DIR
                        checks and rebuilds a downloaded release
  verify [--key KEY] [--ca CA] [--tsa-ca TSA-CA] [--] DIR [OUT]
                        checks its signatures alone
  sign check | exe FILE NAME | asc FILE...
                        signs, with the HELLO_SIGN_* settings
  zip-put ZIP MEMBER FILE
                        FILE into ZIP as MEMBER, the rest as it was
  source-archive COMMIT PREFIX OUT
                        the commit's files byte for byte, as a tar
  build-in-root SOURCE EPOCH OUT [PACKAGES]
                        builds SOURCE in the build root, in the sandbox
  root [--unpacked] CACHE SUITE KIND PACKAGES
                        today's cached Debian root of those packages
"""
# Signals first: from here on, one ends the run, cleaning up, and says so.
import signal
import sys

# Nothing written into the checkout: the modules are compiled each run.
sys.dont_write_bytecode = True
signal.pthread_sigmask(signal.SIG_BLOCK, (signal.SIGHUP, signal.SIGINT, signal.SIGTERM))

import runner  # noqa: E402

runner.catch_signals()


def main(argv: list[str]) -> int:
    if argv and argv[0] in COMMANDS:
        name, module = COMMANDS[argv[0]]
        runner.prefix = name
    try:
        # Let in here, where one that was waiting is said as "stopped".
        signal.pthread_sigmask(signal.SIG_UNBLOCK, runner.SIGNALS)
        if not argv or argv[0] not in COMMANDS:
            print(__doc__, file=sys.stderr, end="")
            return 2
        step = __import__(module)
        status: int = step.main(argv[1:])
        return status
    except runner.Failed as error:
        for line in str(error).split("\n"):
            runner.say(line, who=error.prefix)
        return 1
    except OSError as error:
        runner.say(f"{error.filename}: {error.strerror}" if error.filename else str(error))
        return 1
    except (runner.Stopped, KeyboardInterrupt):
        runner.say("stopped")
        return 1


COMMANDS = {
    "dist": ("dist", "dist"),
    "check-release": ("check-release", "check"),
    "verify": ("verify", "verify"),
    "sign": ("sign", "sign"),
    "zip-put": ("zip-put", "zips"),
    "source-archive": ("source-archive", "source"),
    "build-in-root": ("build-in-root", "sandbox"),
    "root": ("base-root", "roots"),
}

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
