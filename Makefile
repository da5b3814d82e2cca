# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The front door: each goal first installs what it needs and is missing
# (HELLO_SETUP=skip: nothing), then builds what it runs.
PREFIX = /usr/local
# A passphrase on make's command line is in make's own, which every local
# user can read. Other settings given there are not passed on in MAKEFLAGS.
ifneq ($(findstring command line,$(origin HELLO_SIGN_PASS) $(origin HELLO_SIGN_GPG_PASS)),)
$(error a passphrase on make's command line can be read by every user of this machine: give it in a file (HELLO_SIGN_PASS_FILE, HELLO_SIGN_GPG_PASS_FILE) or in the environment)
endif
MAKEOVERRIDES =

.PHONY: help run run-native install test bench dist check-release check-fresh
.SILENT:

help:
	echo 'make run         build the Windows program and run it under Wine'
	echo 'make run-native  build the Linux programs and run hello'
	echo 'make test        build both and run every suite and checker'
	echo 'make install     install hello, PAUSE and their man pages under PREFIX'
	echo "make bench       measure the start-up of the Linux programs, and PAUSE's answer to a key"
	echo 'make dist        make the release in build/dist, in a build root of its own'
	echo 'make check-release DIST=DIR [KEY=.. CA=.. TSA_CA=..]  check the signatures of'
	echo '                 the release in DIR, rebuild it and compare'
	echo 'make check-fresh these goals as a newcomer types them, on a fresh Debian 12 and 13'

run:
	scripts/setup.sh run
	scripts/build.sh win32
	scripts/wine.sh build/win32/hello.exe

# The program finds its pause on PATH, as it does once installed.
run-native:
	scripts/setup.sh run-native
	scripts/build.sh native
	PATH="$$PWD/build/native:$$PATH" build/native/hello

install:
	scripts/setup.sh run-native
	scripts/build.sh native
	DESTDIR="$(DESTDIR)" cmake --install build/native --prefix "$(PREFIX)"

# Each build once, then all their suites side by side.
test:
	scripts/setup.sh test
	scripts/build.sh native asan win32
	scripts/test.sh native asan win32

bench:
	scripts/setup.sh run run-native bench
	scripts/build.sh native win32
	bench/startup.sh

dist:
	scripts/setup.sh dist
	/usr/bin/python3 -I -B release dist

# The paths reach the tool as data, in its environment: as written, never
# expanded by make nor pasted into the shell's text. The shell gives way to
# the tool, which make then waits for, to its end, when stopped.
check-release: export override DIST := $(value DIST)
check-release: export override KEY := $(value KEY)
check-release: export override CA := $(value CA)
check-release: export override TSA_CA := $(value TSA_CA)
check-release:
	scripts/setup.sh check-release
	exec /usr/bin/python3 -I -B release check-release $${KEY:+--key "$$KEY"} $${CA:+--ca "$$CA"} \
	    $${TSA_CA:+--tsa-ca "$$TSA_CA"} -- "$$DIST"

# Each case on each release (tests/fresh/RELEASE.bats) in a fresh root of
# its own, the releases side by side, on each as many cases as there are cores.
check-fresh:
	scripts/setup.sh check-fresh
	scripts/check-fresh.sh
