# The front door: each goal first installs whatever is missing.
# Runs a command silently, showing its output only when it fails.
quietly = out=$$($(1) 2>&1) || { printf '%s\n' "$$out" >&2; exit 1; }

PREFIX = /usr/local

.PHONY: setup run run-native install test bench dist
.SILENT:

setup:
	scripts/setup.sh

build-%: setup
	$(call quietly,cmake --preset $*)
	$(call quietly,cmake --build --preset $*)

run: build-win32
	scripts/wine.sh build/win32/hello.exe

# The program finds its pause on PATH, as it does once installed.
run-native: build-native
	PATH="$$PWD/build/native:$$PATH" build/native/hello

install: build-native
	DESTDIR="$(DESTDIR)" cmake --install build/native --prefix "$(PREFIX)"

test: setup
	for preset in native asan win32; do \
	    cmake --workflow --preset $$preset || exit; \
	done

bench: build-native build-win32
	scripts/setup.sh gcc valgrind hyperfine time
	bench/startup.sh

dist: build-native build-win32
	scripts/dist.sh
