#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# What is built to be shipped: the same bytes from every checkout, and an
# install tree laid out as the platform's users expect it.

load helper

# What is built, and where install puts it and the documents.
if [ "$HELLO_SYSTEM" = Windows ]; then
    programs=(hello.exe) bindir=. docdir=. notices=THIRD-PARTY-NOTICES.txt
else
    programs=(hello PAUSE) bindir=bin docdir=share/doc/hello notices=THIRD-PARTY-NOTICES
fi

# Builds a copy of the source tree, placed at $1, with the suite's preset.
build_copy() {
    copy_source "$1"
    (cd "$1" && cmake --preset "$HELLO_PRESET" && cmake --build --preset "$HELLO_PRESET") \
        >"$1.log" 2>&1 || fail "building in $1 failed:" "$(cat "$1.log")"
}

# The build under test is the first checkout: a copy elsewhere, at a path
# of another length with a space in it and without git, is the second.
@test "two checkouts in different places build the same bytes" {
    build_copy "$PWD/a second/checkout"
    for program in "${programs[@]}"; do
        cmp "a second/checkout/build/$HELLO_PRESET/$program" "$HELLO_BUILD_DIR/$program" ||
            fail "$program differs between two checkouts: the one under test and a copy"
    done
}

@test "install lays out the programs, the man pages, the README and the licence" {
    cmake --install "$HELLO_BUILD_DIR" --prefix "$PWD/prefix" >/dev/null
    if [ "$HELLO_SYSTEM" = Windows ]; then
        printf '%s\n' LICENSE README.txt THIRD-PARTY-NOTICES.txt hello.exe >want
    else
        printf '%s\n' bin/PAUSE bin/hello share/doc/hello/LICENSE \
            share/doc/hello/README.md share/doc/hello/THIRD-PARTY-NOTICES \
            share/man/man1/PAUSE.1 share/man/man1/hello.1 >want
    fi
    (cd prefix && find . -type f -printf '%P\n' | LC_ALL=C sort) >files
    diff want files || fail "install lays out other files"
    for program in "${programs[@]}"; do
        cmp "$HELLO_BUILD_DIR/$program" "prefix/$bindir/$program" ||
            fail "the installed $program is not the one built"
    done
    docs=(LICENSE)
    [ "$HELLO_SYSTEM" = Windows ] || docs+=(README.md)
    for doc in "${docs[@]}"; do
        cmp "$HELLO_SOURCE_DIR/$doc" "prefix/$docdir/$doc" ||
            fail "the installed $doc is not the project's"
    done
}

@test "Windows users get a README.txt of their own: CRLF, with the version" {
    [ "$HELLO_SYSTEM" = Windows ] || skip "for the Windows zip"
    cmake --install "$HELLO_BUILD_DIR" --prefix "$PWD/prefix" >/dev/null
    text=prefix/README.txt
    [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] ||
        fail "README.txt has lines not ending in CRLF"
    head -n 1 "$text" | grep -qx "hello $HELLO_VERSION for Windows"$'\r' ||
        fail "README.txt does not give the version: $(head -n 1 "$text")"
    for word in hello.exe void LICENSE; do
        grep -qw "$word" "$text" || fail "README.txt does not speak of $word"
    done
}

@test "the man pages are lint-clean and render with the project's version" {
    [ "$HELLO_SYSTEM" = Linux ] || skip "no man pages on Windows"
    cmake --install "$HELLO_BUILD_DIR" --prefix "$PWD/prefix" >/dev/null
    for page in hello PAUSE; do
        file=prefix/share/man/man1/$page.1
        mandoc -T lint -W warning "$file" || fail "$page(1) is not lint-clean"
        MANWIDTH=80 man -l "$file" >rendered 2>err || fail "man -l $page(1) failed"
        [ ! -s err ] || fail "man -l $page(1) warns:" "$(cat err)"
        for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES 'EXIT STATUS' 'SEE ALSO'; do
            grep -qx "$section" rendered || fail "$page(1) has no $section"
        done
        tail -n 1 rendered | grep -q "^hello $HELLO_VERSION " ||
            fail "$page(1) does not give the version: $(tail -n 1 rendered)"
    done
}

# The packages that put code into the programs, read from the link maps on
# their own: each loaded object, and each archive a member was taken from.
linked_packages() {
    for map in "${programs[@]%.exe}"; do
        awk '$1 == "LOAD" && $2 ~ /^\/.*\.o$/ { print $2 }
             /^\/[^ ]*\.a\([^)]*\)$/ { sub(/\(.*/, ""); print }' "$HELLO_BUILD_DIR/$map.map"
    done | sort -u | while read -r file; do
        dpkg-query -S "$(realpath "$file")" 2>/dev/null ||
            dpkg-query -S "$(realpath "$file" | sed 's|^/usr||')"
    done | sed 's/: .*//' | sort -u
}

@test "the notices name each package the link took code from, and no other" {
    text=$HELLO_BUILD_DIR/$notices
    [ ! -s "$HELLO_BUILD_DIR/notices.status" ] || fail "$(cat "$HELLO_BUILD_DIR/notices.status")"
    linked_packages >want
    [ -s want ] || fail "the link maps name no package"
    sed -n 's/^Package: //p' "$text" | diff want - ||
        fail "the notices name other packages than the link took code from"
    while read -r pkg; do
        section=$(awk -v p="Package: $pkg" '$0 == p { on = 1; next }
            /^Package: / { on = 0 } on' "$text")
        grep -q '^Version: [0-9]' <<<"$section" || fail "$pkg: no version"
        grep -q '^Licences: .' <<<"$section" || fail "$pkg: no licences"
        grep -qF "$(head -n 1 "/usr/share/doc/${pkg%%:*}/copyright")" <<<"$section" ||
            fail "$pkg: its copyright file is not there"
    done <want
}

@test "a package whose licence the notices do not know fails them" {
    mkdir bin
    # shellcheck disable=SC2016 # for the stand-in
    printf '#!/bin/sh\n[ "$1" = -S ] && shift && for path; do echo "libnew-dev:amd64: $path"; done\n' >bin/dpkg-query
    chmod +x bin/dpkg-query
    map=${programs[0]%.exe}.map
    status=0
    PATH=$PWD/bin:$PATH "$HELLO_SOURCE_DIR/scripts/notices.sh" notices \
        "$HELLO_BUILD_DIR/$map" 2>err || status=$?
    [ "$status" -ne 0 ] || fail "the notices were written all the same"
    grep -q '^notices: no licence known for libnew-dev:amd64 (' err ||
        fail "it did not say which: [$(cat err)]"
}

@test "a member of a known package that no licence rule names fails the notices" {
    # The real map, with one thing taken changed into another of the same
    # package: the profiling start-up file, or a new member of libmingwex.
    real=$HELLO_BUILD_DIR/${programs[0]%.exe}.map
    if [ "$HELLO_SYSTEM" = Windows ]; then
        sed -n 's/^\(\/[^ (]*libmingwex\.a\)(.*)$/\1(lib32_libmingwex_a-new.o)/p' \
            "$real" | head -n 1 >changed.map
    else
        sed -n 's/^LOAD \(\/.*\/\)Scrt1\.o$/LOAD \1gcrt1.o/p' "$real" >changed.map
    fi
    [ -s changed.map ] || fail "the link map has nothing to change"
    status=0
    "$HELLO_SOURCE_DIR/scripts/notices.sh" notices changed.map 2>err || status=$?
    [ "$status" -ne 0 ] || fail "the notices were written all the same"
    grep -Eq '^notices: no licence known for [^ ]+ \(.*(gcrt1\.o|lib32_libmingwex_a-new\.o)\)$' err ||
        fail "it did not say which: [$(cat err)]"
}

@test "a link the notice rules do not know builds, says so in one line and installs no notices" {
    # Linked statically, the Linux programs take in the C library; Debian's
    # MinGW-w64 with POSIX threads (its other alternative) takes in
    # winpthreads. The rules know neither.
    if [ "$HELLO_SYSTEM" = Windows ]; then
        mkdir shim
        ln -s "$(command -v i686-w64-mingw32-g++-posix)" shim/i686-w64-mingw32-g++
        PATH=$PWD/shim:$PATH build_copy "$PWD/copy"
    else
        LDFLAGS=-static build_copy "$PWD/copy"
    fi
    grep '^Third-party notices left out: ' copy.log >said || true
    [ "$(wc -l <said)" = 1 ] || fail "the build did not say in one line what was left out:" "$(cat copy.log)"
    grep -q '^Third-party notices left out: no licence known for ' said ||
        fail "it did not say what the rules do not know: $(cat said)"
    cmp said "copy/build/$HELLO_PRESET/notices.status" ||
        fail "notices.status does not hold what was said, for a release to refuse"
    cmake --install "copy/build/$HELLO_PRESET" --prefix "$PWD/prefix" >/dev/null ||
        fail "the build without notices does not install"
    [ -e "prefix/$bindir/${programs[0]}" ] || fail "the program was not installed"
    [ ! -e "prefix/$docdir/$notices" ] || fail "notices were installed all the same"
}

@test "Linux: the C library shared, no shared C++ runtime, doc/release.md names the glibc they need" {
    [ "$HELLO_SYSTEM" = Linux ] || skip "for the Linux programs"
    for program in "${programs[@]}"; do
        readelf -d "$HELLO_BUILD_DIR/$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' >needed
        grep -qx libc.so.6 needed || fail "$program does not use the shared C library"
        ! grep -E '^lib(stdc\+\+|gcc_s)\.so' needed ||
            fail "$program needs a shared C++ runtime"
    done
    oldest=$(for program in "${programs[@]}"; do
        objdump -T "$HELLO_BUILD_DIR/$program"
    done | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
    # What this build needs depends on the release that built it.
    release="Debian $(sed -n 's/^VERSION_ID="*\([^"]*\)"*$/\1/p' /etc/os-release)"
    tr -s '\n' ' ' <"$HELLO_SOURCE_DIR/doc/release.md" |
        grep -qF "$oldest or later when built on $release " ||
        fail "doc/release.md does not say the programs built on $release need the GNU C Library $oldest or later"
}

@test "Linux: hardened as Debian builds C++ programs, each check as decided" {
    [ "$HELLO_SYSTEM" = Linux ] || skip "for the Linux programs"
    # The "no"s: hello's main holds no buffer to protect, and the C++ runtime
    # linked in is built without the protector. Neither program makes a call
    # that fortifying could check at run time: PAUSE's read and poll are
    # proven in bounds when compiled, so the C library's plain ones are
    # called. Immediate binding is left out on purpose (doc/release.md says why).
    # No frame is large enough to need a stack clash probe. The C library's
    # start-up files, on either release, carry no control-flow marks, so the
    # linked programs carry none; our own code does (below).
    # program | check | what hardening-check must say
    while IFS='|' read -r program check want; do
        got=$(hardening-check "$HELLO_BUILD_DIR/$program" | sed -n "s/^ $check: //p")
        [ "$got" = "$want" ] || fail "$program, $check: [$got], not [$want]"
    done <<'CHECKS'
hello|Position Independent Executable|yes
PAUSE|Position Independent Executable|yes
PAUSE|Stack protected|yes
hello|Stack protected|no, not found!
hello|Fortify Source functions|no, only unprotected functions found!
PAUSE|Fortify Source functions|no, only unprotected functions found!
hello|Read-only relocations|yes
PAUSE|Read-only relocations|yes
hello|Immediate binding|no, not found!
PAUSE|Immediate binding|no, not found!
hello|Stack clash protection|unknown, no -fstack-clash-protection instructions found
PAUSE|Stack clash protection|unknown, no -fstack-clash-protection instructions found
hello|Control flow integrity|no, not found!
PAUSE|Control flow integrity|no, not found!
CHECKS
    for program in "${programs[@]}"; do
        find "$HELLO_BUILD_DIR/CMakeFiles/$program.dir" -name '*.o' -exec readelf -n {} + |
            grep -q 'x86 feature: IBT, SHSTK' ||
            fail "$program's own code has no control-flow marks (-fcf-protection)"
    done
}

@test "Linux: a packager's _FORTIFY_SOURCE is the only one, and no compile warns of it" {
    [ "$HELLO_SYSTEM" = Linux ] || skip "for the Linux programs"
    # The preset turns warnings into errors: a redefinition fails the build.
    CPPFLAGS=-D_FORTIFY_SOURCE=3 build_copy "$PWD/fortify"
    ! grep -i 'redefined' fortify.log || fail "a compile warns of a second _FORTIFY_SOURCE"
}
