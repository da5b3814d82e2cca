#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# The release that `make dist` leaves in build/dist, made in fresh clones
# (in the build root cached for the day, as a user's make dist is): the same
# bytes from every clone, each archive holding what its users expect, a
# build-info that records what built them, a source archive that builds on
# its own and whose programs run, a version set in one place, and the release
# check, which passes on the release and fails on each kind of tampering.
# What is released is the source tree's tracked files as they stand,
# committed or not.

load helper
load signing

# Clones $1 into $2 and checks out the commit $3.
clone_at() {
    git clone -q "$1" "$2" && git -C "$2" checkout -q "$3"
}

make_dist() {
    make -C "$1" dist >"$1.log" 2>&1 || fail "make dist in $1 failed:" "$(cat "$1.log")"
}

setup_file() {
    [ -e "$HELLO_SOURCE_DIR/.git" ] || return 0
    # Unsigned, whatever the user has set.
    unset "${!HELLO_SIGN_@}"
    cd "$BATS_FILE_TMPDIR" || return
    rev=$(git -C "$HELLO_SOURCE_DIR" stash create)
    clone_at "$HELLO_SOURCE_DIR" one "${rev:-HEAD}" || return
    # The second elsewhere, checked out at another time, by a user who
    # shares nothing with the group; both made at once, each in a build
    # root of its own.
    (
        umask 077
        clone_at "$HELLO_SOURCE_DIR" "a/second clone" "${rev:-HEAD}" &&
            find "a/second clone" -exec touch -d '-10 minutes' {} + &&
            make_dist "a/second clone"
    ) &
    local second=$!
    make_dist one || { wait "$second"; return 1; }
    wait "$second"
}

setup() {
    [ -e "$HELLO_SOURCE_DIR/.git" ] || skip "releases are made from a git checkout"
    cd "$BATS_TEST_TMPDIR" || return
    one=$BATS_FILE_TMPDIR/one
    dist=$one/build/dist
    win=hello-$HELLO_VERSION-win32
    linux=hello-$HELLO_VERSION-linux-x86_64
    src=hello-$HELLO_VERSION
    buildinfo=$src.buildinfo
}

# Checks that SHA256SUMS in the directory $1 lists the archives named after
# it, in that order, and that they match.
check_sums() {
    local dir=$1
    shift
    printf '%s\n' "$@" >want
    awk '{ print $2 }' "$dir/SHA256SUMS" | diff want - || fail "SHA256SUMS lists other files"
    (cd "$dir" && sha256sum --check --quiet SHA256SUMS) || fail "the checksums do not match"
}

# Lists an archive's entries in their order, which is to be sorted.
entries() {
    cmake -E tar tf "$1"
}

@test "two clones give the same archives, build-info and SHA256SUMS, which check" {
    check_sums "$dist" "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo"
    for file in SHA256SUMS "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo"; do
        cmp "$dist/$file" "$BATS_FILE_TMPDIR/a/second clone/build/dist/$file" ||
            fail "$file differs between two clones"
    done
}

@test "every entry has the commit's time, owner 0, a fixed mode, nothing else" {
    /usr/bin/python3 - "$dist" "$(git -C "$one" log -1 --format=%ct)" >entries <<'PY'
import os, stat, sys, tarfile, time, zipfile

dist, epoch = sys.argv[1], int(sys.argv[2])
for name in sorted(os.listdir(dist)):
    path = os.path.join(dist, name)
    if name.endswith(".zip"):
        # DOS times, in UTC here, count seconds in twos; zip rounds up.
        when = time.gmtime(epoch + epoch % 2)[:6]
        for entry in zipfile.ZipFile(path).infolist():
            print(name, stat.filemode(entry.external_attr >> 16),
                  "time " + ("ok" if entry.date_time == when else str(entry.date_time)),
                  "extra " + (entry.extra.hex() or "none"))
    elif name.endswith(".tar.gz"):
        for entry in tarfile.open(path):
            kind = "d" if entry.isdir() else "l" if entry.issym() else "-"
            print(name, kind + stat.filemode(entry.mode)[1:],
                  "time " + ("ok" if entry.mtime == epoch else str(entry.mtime)),
                  f"owner {entry.uid}:{entry.gid} {entry.uname or '-'}:{entry.gname or '-'}")
PY
    sort -u entries >found
    for archive in "$linux.tar.gz" "$src.tar.gz" "$win.zip"; do
        case $archive in
        *.zip) tail='extra none' ;;
        "$src.tar.gz") tail='owner 0:0 root:root' ;; # as git archive has it
        *) tail='owner 0:0 -:-' ;;
        esac
        modes='drwxr-xr-x -rw-r--r-- -rwxr-xr-x'
        # The fresh check's links, one for each release.
        [ "$archive" != "$src.tar.gz" ] || modes+=' lrwxrwxrwx'
        for mode in $modes; do
            echo "$archive $mode time ok $tail"
        done
    done | sort >want
    diff want found || fail "entries with other times, owners or modes"
}

@test "the zip holds hello.exe, README.txt, LICENSE and the notices in one folder; it runs" {
    printf '%s\n' "$win/" "$win/LICENSE" "$win/README.txt" "$win/THIRD-PARTY-NOTICES.txt" \
        "$win/hello.exe" >want
    entries "$dist/$win.zip" | diff want - || fail "the zip holds other files"
    mkdir unzipped run
    (cd unzipped && cmake -E tar xf "$dist/$win.zip")
    ! grep -qv $'\r$' "unzipped/$win/README.txt" || fail "README.txt in the zip is not all CRLF"
    (cd run && "${EMULATOR[@]}" "../unzipped/$win/hello.exe" </dev/null >out) ||
        fail "the unpacked program failed"
    [ "$(cat run/out)" = hello ] || fail "the unpacked program wrote [$(cat run/out)]"
    [ -e run/void ] || fail "the unpacked program ran no pause"
}

@test "the Linux tarball holds what make install lays out; its programs run" {
    make -C "$one" install DESTDIR="$PWD/stage" >/dev/null
    (cd stage/usr/local && find . -mindepth 1 \( -type d -printf "$linux/%P/\n" -o \
        -printf "$linux/%P\n" \)) | LC_ALL=C sort | sed "1i $linux/" >want
    entries "$dist/$linux.tar.gz" | diff want - ||
        fail "the tarball holds other files than install"
    mkdir unpacked run
    tar -C unpacked -xzf "$dist/$linux.tar.gz"
    # The programs and their notices come from the build root's toolchain,
    # which this machine's need not be.
    diff -r -x hello -x PAUSE -x THIRD-PARTY-NOTICES stage/usr/local "unpacked/$linux" ||
        fail "the tarball's files are not those installed"
    (cd run && PATH=$BATS_TEST_TMPDIR/unpacked/$linux/bin:$PATH \
        "../unpacked/$linux/bin/hello" </dev/null >out) || fail "the unpacked hello failed"
    [ "$(cat run/out)" = hello ] || fail "the unpacked hello wrote [$(cat run/out)]"
    grep -qxF "$PAUSE_PROMPT" run/void || fail "the unpacked PAUSE did not write its prompt"
}

@test "the Linux programs need the GNU C Library that doc/release.md names, and no newer" {
    mkdir unpacked
    tar -C unpacked -xzf "$dist/$linux.tar.gz"
    newest=$(for program in hello PAUSE; do
        objdump -T "unpacked/$linux/bin/$program"
    done | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
    [ -n "$newest" ] || fail "the programs name no glibc version"
    tr -s '\n' ' ' <"$HELLO_SOURCE_DIR/doc/release.md" | grep -qF "As released, built on Debian 12 whatever the host, they need the GNU C Library $newest or later" ||
        fail "doc/release.md does not say the released programs need the GNU C Library $newest or later"
}

@test "the build-info names the commit, the Debian release and every package of the build root" {
    info=$dist/$buildinfo
    printf '%s\n' 'Format: 1' 'Source: hello' "Version: $HELLO_VERSION" \
        "Commit: $(git -C "$one" rev-parse HEAD)" \
        "Commit-Time: $(git -C "$one" log -1 --format=%ct)" 'Build-Root: debian bookworm minbase' \
        "Build-Root-Include: $(sed -n 's/^Include: //p' "$HELLO_SOURCE_DIR/release/build-root")" \
        "Unsigned-Exe-Sha256: $(unzip -p "$dist/$win.zip" "$win/hello.exe" | sha256sum | cut -c 1-64)" \
        'Build-Root-Packages:' >want
    head -n 9 "$info" | diff want - || fail "the build-info's fields are not these"
    tail -n +10 "$info" >packages
    grep -Evx ' [a-z0-9][a-z0-9.+-]+ [0-9][A-Za-z0-9.+~:-]* (amd64|all)' packages &&
        fail "package lines that are not NAME VERSION ARCHITECTURE"
    LC_ALL=C sort -c packages || fail "the packages are not in order"
    # Those asked for, what they need, and what a minimal root holds.
    for pkg in cmake g++ g++-12 g++-mingw-w64-i686 zip libc6-dev dpkg; do
        grep -q "^ $pkg " packages || fail "the build-info does not name $pkg"
    done
    # Nothing of the machine or the one who made it.
    for word in "$(uname -n)" "$(id -un)" "$BATS_FILE_TMPDIR" /; do
        ! grep -qF -- "$word" "$info" || fail "the build-info holds [$word]"
    done
    ! grep -Eq '[0-9]{4}-[0-9]{2}-[0-9]{2}|[0-9]{2}:[0-9]{2}:[0-9]{2}' "$info" || fail "the build-info holds a date"
}

# Changes the release in the folder $1 as the case $2 says, the checksums
# made to fit unless the case is about them.
tamper() {
    local dir=$1
    case $2 in
    exe) /usr/bin/python3 - "$dir/$win.zip" "$win/hello.exe" <<'PY'
import sys, zipfile

path, member = sys.argv[1:]
with zipfile.ZipFile(path) as old:
    entries = [(info, old.read(info)) for info in old.infolist()]
with zipfile.ZipFile(path, "w") as new:
    for info, data in entries:
        if info.filename == member:
            data = data[:1000] + bytes([data[1000] ^ 1]) + data[1001:]
        new.writestr(info, data)
PY
        ;;
    checksum) sed -i "/ $linux\\.tar\\.gz\$/s/^[0-9a-f]*/$(echo other | sha256sum | cut -c 1-64)/" \
        "$dir/SHA256SUMS" ;;
    compiler) sed -i -E 's/^ (g\+\+-12) ([^ ]+) / \1 \2.1 /' "$dir/$buildinfo" ;;
    # The Linux tarball changed and left out of the checksums (the zip's
    # signature check would see the zip missing first).
    unnamed) printf x >>"$dir/$linux.tar.gz" && sed -i "/ $linux\\.tar\\.gz\$/d" "$dir/SHA256SUMS" ;;
    # Each with the file changed listed last in SHA256SUMS, its line end cut,
    # which a line-by-line reader skipped. The trojan's hash also in the
    # build-info, so that only the rebuild's exe can tell.
    trojan) tamper "$dir" exe &&
        sed -i "s/^Unsigned-Exe-Sha256: .*/Unsigned-Exe-Sha256: $(unzip -p "$dir/$win.zip" "$win/hello.exe" |
            sha256sum | cut -c 1-64)/" "$dir/$buildinfo" &&
        (cd "$dir" && sha256sum "$linux.tar.gz" "$src.tar.gz" "$buildinfo" "$win.zip" | head -c -1 >SHA256SUMS) ;;
    tarball-last) printf x >>"$dir/$linux.tar.gz" &&
        (cd "$dir" && sha256sum "$win.zip" "$src.tar.gz" "$buildinfo" "$linux.tar.gz" | head -c -1 >SHA256SUMS) ;;
    zeros) (cd "$dir" && sha256sum "$win.zip" "$src.tar.gz" "$buildinfo" &&
        printf '%064d  %s' 0 "$linux.tar.gz") >"$dir/SHA256SUMS.new" && mv "$dir/SHA256SUMS.new" "$dir/SHA256SUMS" ;;
    esac
    case $2 in
    checksum | unnamed | trojan | tarball-last | zeros) ;;
    *) (cd "$dir" && sha256sum "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo" >SHA256SUMS) ;;
    esac
}

@test "make check-release passes on the release, and fails on one changed in each way, saying how" {
    # case | passes or fails | the line it must print (an extended regular expression)
    while IFS='|' read -r case want message; do
        rm -rf release
        cp -a "$dist" release
        [ "$case" = none ] || tamper release "$case"
        got=passes
        make -C "$one" check-release DIST="$PWD/release" >out 2>&1 || got=fails
        [ "$got" = "$want" ] || fail "$case: it $got:" "$(cat out)"
        grep -Eqx -- "$message" out || fail "$case: it did not say [$message]:" "$(cat out)"
        [ "$want" = fails ] || grep -qx "check-release: hello.exe is the one the build-info records" out ||
            fail "it did not compare the exe with the build-info's hash:" "$(cat out)"
        matched=$(grep -c '^check-release: matched: ' out || true)
        case $case in
        none | compiler) [ "$matched" = 3 ] || fail "$case: $matched archives matched, not 3" ;;
        exe | unnamed | trojan | tarball-last) [ "$matched" = 2 ] || fail "$case: $matched archives matched, not 2" ;;
        checksum | zeros) [ "$matched" = 0 ] || fail "$case: it rebuilt all the same" ;;
        esac
    done <<CASES
none|passes|check-release: $src is what its source builds, after [0-9]+ s
exe|fails|check-release: differs: $win\.zip \((byte|char) [0-9]+, line [0-9]+\): $win/hello\.exe differs
unnamed|fails|check-release: differs: $linux\.tar\.gz: SHA256SUMS does not name it
checksum|fails|verify: $linux\.tar\.gz does not match its checksum in SHA256SUMS
trojan|fails|check-release: the rebuilt hello\.exe is not the one the build-info records \(sha256 [0-9a-f]{64}, recorded [0-9a-f]{64}\)
tarball-last|fails|check-release: differs: $linux\.tar\.gz \(.*
zeros|fails|verify: $linux\.tar\.gz does not match its checksum in SHA256SUMS
compiler|fails|check-release: the build root has other packages than the build-info records \(recorded, now\): g\+\+-12:amd64 [^ ]+\.1, now [^ ;]+
CASES
}

@test "the source tarball holds exactly what git holds, in one folder" {
    git -C "$one" ls-files | sed "s|^|$src/|" | LC_ALL=C sort >want
    entries "$dist/$src.tar.gz" | grep -v '/$' >files
    diff want files || fail "the source tarball holds other files than git"
}

# Checks that the tar $2 holds, under $src/, exactly the blobs of the
# commit $3 of the repository $1, and records that commit.
holds_commit() {
    /usr/bin/python3 - "$@" "$src" <<'PY' || return
import subprocess, sys, tarfile

repo, archive, commit, prefix = sys.argv[1:]
git = ["git", "-C", repo]
listed = subprocess.run(git + ["ls-tree", "-r", "-z", commit], check=True,
                        stdout=subprocess.PIPE).stdout.split(b"\0")
blobs = {}
for entry in filter(None, listed):
    info, path = entry.split(b"\t", 1)
    blobs[f"{prefix}/{path.decode()}"] = info.split()[2].decode()
with tarfile.open(archive) as tar:
    files = {m.name: m for m in tar.getmembers() if not m.isdir()}
    for name in sorted(set(blobs) | set(files)):
        if name not in files or name not in blobs:
            sys.exit(f"{name} is {'only in the archive' if name in files else 'not in the archive'}")
        member = files[name]
        want = subprocess.run(git + ["cat-file", "-p", blobs[name]], check=True,
                              stdout=subprocess.PIPE).stdout
        got = member.linkname.encode() if member.issym() else tar.extractfile(member).read()
        if got != want:
            sys.exit(f"{name} is not the commit's blob")
PY
    [ "$(git get-tar-commit-id <"$2")" = "$3" ] || fail "the archive does not record the commit"
}

@test "the source archive is the commit's blobs, whatever git's settings and attribute files say" {
    printf '*.cpp text eol=crlf\n' >crlf
    printf '[core]\n\tattributesFile = %s\n' "$PWD/crlf" >user-attributes
    printf '[core]\n\tautocrlf = true\n' >user-autocrlf
    # case | what it does to the clone or the user's settings (a command);
    # what it changes in the tree is committed
    while IFS='|' read -r case change; do
        rm -rf clone out.tar ran && clone_at "$one" clone "$(git -C "$one" rev-parse HEAD)"
        unset GIT_CONFIG_GLOBAL
        (cd clone && eval "$change" && git add -A &&
            git -c user.name=test -c user.email=test@invalid commit -qm "$case" --allow-empty &&
            /usr/bin/python3 -I release source-archive HEAD "$src" ../out.tar) || fail "$case: no source archive"
        commit=$(git -C clone rev-parse HEAD)
        holds_commit clone out.tar "$commit" || fail "$case: not the commit's blobs"
        [ ! -e ran ] || fail "$case: a filter of the repository's ran"
    done <<EOF
core.attributesFile|export GIT_CONFIG_GLOBAL=$PWD/user-attributes
info/attributes|cp ../crlf .git/info/attributes
core.autocrlf|export GIT_CONFIG_GLOBAL=$PWD/user-autocrlf && git config core.autocrlf true
export-ignore|echo 'README.md export-ignore' >.gitattributes
export-subst|echo 'README.md export-subst' >.gitattributes && echo '\$Format:%H\$' >>README.md
filter|echo '* filter=probe' >.gitattributes && git config filter.probe.smudge "touch $PWD/ran; tr a b"
EOF
}

# Built once with our preset; its programs run as installed, and the suites
# of the program itself pass from it. The rest would only repeat this
# build's own suites, on the same compiler.
@test "the source tarball builds without git, and its programs and their suites pass" {
    mkdir -p scratch
    tar -C scratch -xzf "$dist/$src.tar.gz"
    (cd "scratch/$src" && [ ! -e .git ] && cmake --preset native && cmake --build --preset native) \
        >distcheck.log 2>&1 || fail "the unpacked source fails to build:" "$(tail -n 40 distcheck.log)"
    built=$PWD/scratch/$src/build/native
    mkdir run
    printf k >run/key
    (cd run && PATH=$built:$PATH "$built/hello" <key >out) || fail "the built hello failed"
    [ "$(cat run/out)" = hello ] || fail "the built hello wrote [$(cat run/out)]"
    printf '%s\n' "$PAUSE_PROMPT" | cmp -s - run/void ||
        fail "its PAUSE did not prompt once: [$(cat run/void)]"
    (cd "scratch/$src" && ctest --preset native -R '^(common|linux)$') >suites.log 2>&1 ||
        fail "its suites fail:" "$(tail -n 40 suites.log)"
    grep -q '^100% tests passed, 0 tests failed out of 2$' suites.log ||
        fail "not both suites ran:" "$(tail suites.log)"
}

@test "the source tarball configures, builds and installs with only a compiler and CMake" {
    mkdir plain
    tar -C plain -xzf "$dist/$src.tar.gz"
    # A packager's machine: no bats, tmux, Wine or dpkg, wherever CMake looks.
    # shellcheck disable=SC2016 # for the shell with nothing else
    with_usr_bin_holding sh g++ c++ as ld cmake make -- sh -c 'cmake -S "$1" -B build &&
        cmake --build build && cmake --install build --prefix "$2"' \
        sh "plain/$src" "$PWD/prefix" >plain.log 2>&1 ||
        fail "a plain build of the source fails:" "$(tail -n 20 plain.log)"
    [ "$(grep -c '^-- Tests left out, for want of bats' plain.log)" = 1 ] ||
        fail "configure did not say in one line why the suites are left out:" "$(cat plain.log)"
    for program in hello PAUSE; do
        [ -x "prefix/bin/$program" ] || fail "$program was not installed"
    done
    ! grep -qE -- '-Werror( |$)' build/CMakeFiles/hello.dir/flags.make ||
        fail "a plain build turns warnings into errors"
}

# Runs a command with each file named before "--" replaced by the one after
# it ("-": an empty file, so the tool is not found), for it and all it starts.
with_files_replaced() {
    local binds=()
    : >"$BATS_TEST_TMPDIR/absent"
    while [ "$1" != -- ]; do
        binds+=("$1" "${2/#-/$BATS_TEST_TMPDIR/absent}")
        shift 2
    done
    shift
    # bash, not sh: dash garbles the functions that bats exports, and the
    # suites inside run bats again.
    # shellcheck disable=SC2016 # for the shell in the namespace
    unshare --map-root-user --mount bash -c 'while [ "$1" != -- ]; do
            mount --bind "$2" "$1" || exit; shift 2
        done; shift; exec "$@"' sh "${binds[@]}" -- "$@"
}

@test "the source tarball, with one tool after another missing, builds and tests what it can, installing nothing" {
    tar -xzf "$dist/$src.tar.gz"
    # A package manager that only says what it was asked to install, remove
    # or configure; dpkg's queries (dpkg-buildflags asks it the architecture)
    # go to a copy of the real one. dpkg-query that owns nothing.
    cp /usr/bin/dpkg real-dpkg
    cat >installer <<EOF
#!/bin/sh
if [ "\${0##*/}" = dpkg ]; then
    case \${1:-} in
    --print-architecture | --print-foreign-architectures | --compare-versions | \\
        -l | --list | -s | --status | -L | --listfiles | -S | --search | --version)
        exec "$PWD/real-dpkg" "\$@" ;;
    esac
fi
echo "\$0 \$*" >>"$PWD/installed"
EOF
    printf '#!/bin/sh\nexit 1\n' >no-owner
    chmod +x installer no-owner
    # hidden | what configure must say it leaves out | whether the checkers
    # of the source text run too: once is enough, in the build where they are
    # nearly all that runs (with a plain configure's compile commands, which
    # clang-tidy reads, not a preset's)
    while IFS='|' read -r hidden message checkers; do
        rm -rf build
        replaced=(/usr/bin/apt-get installer /usr/bin/apt installer /usr/bin/dpkg installer)
        for tool in $hidden; do
            if [ "$tool" = dpkg-query ]; then
                replaced+=(/usr/bin/dpkg-query no-owner)
            else
                for path in $(type -aP "$tool"); do replaced+=("$path" -); done
            fi
        done
        skip=()
        [ "$checkers" = yes ] || skip=(-E '^(shellcheck|clang-tidy|clang-tidy-19|clang-format|cppcheck|mypy|flake8)$')
        # shellcheck disable=SC2016 # for the shell with the tools hidden
        with_files_replaced "${replaced[@]}" -- bash -c 'cmake -S "$1" -B build &&
            cmake --build build && shift && ctest --test-dir build --output-on-failure "$@"' \
            sh "$src" "${skip[@]}" >plain.log 2>&1 || fail "[$hidden]: the plain build or its tests failed:" "$(tail -n 30 plain.log)"
        grep -qxF -- "-- $message" plain.log ||
            fail "[$hidden]: configure did not say [$message]:" "$(grep '^-- ' plain.log)"
        grep -q '^100% tests passed' plain.log || fail "[$hidden]: not every test kept passed"
        [ "$checkers" != yes ] || [ "$(grep -cE 'Test +#[0-9]+: (shellcheck|clang-tidy) .* Passed' plain.log)" = 2 ] ||
            fail "[$hidden]: shellcheck and clang-tidy did not both run:" "$(grep 'Test #' plain.log)"
        [ ! -e installed ] || fail "[$hidden]: a package manager ran: $(cat installed)"
    done <<'CASES'
ninja cppcheck pgrep|Tests left out, for want of pgrep, cppcheck: pause faults cppcheck|no
tmux|Tests left out, for want of tmux: terminal pause faults|no
bats dpkg-query|Third-party notices left out: no package that dpkg-query knows holds Scrt1.o crtbeginS.o libstdc++.a libgcc_eh.a|yes
CASES
}

@test "no release from a tree with uncommitted changes, from a commit without a version, or without git" {
    while IFS='|' read -r change message; do
        rm -rf clone
        clone_at "$one" clone "$(git -C "$one" rev-parse HEAD)"
        case $change in
        edit) echo changed >>clone/README.md ;;
        # The source archive, unpacked, as a newcomer has it.
        no-git) rm -rf clone && mkdir clone && tar -C clone --strip-components=1 -xzf "$dist/$src.tar.gz" ;;
        unversioned)
            sed -i 's/^project(hello VERSION [0-9.]*/project(hello/' clone/CMakeLists.txt
            git -C clone -c user.name=test -c user.email=test@invalid commit -qam unversioned
            ;;
        esac
        status=0
        /usr/bin/python3 -I clone/release dist >out 2>err || status=$?
        [ "$status" -eq 1 ] || fail "$change: exit status $status"
        # shellcheck disable=SC2053 # a pattern
        [[ "$(cat err)" == $message ]] || fail "$change: it did not say so: [$(cat err)]"
        [ ! -e clone/build/dist ] || fail "$change: a release was made all the same"
    done <<'CASES'
edit|dist: tracked files have uncommitted changes; commit or stash them first
unversioned|dist: no version in project() in CMakeLists.txt
no-git|dist: a release is made from a git checkout, of the commit it releases: this is none
CASES
}

@test "make check-release reads each downloaded file once: changed after it was first read, the check is of what it read" {
    cp -a "$dist" release
    # osslsigncode, which first runs once the checksums hold, swaps the
    # source archive in the download for another.
    mkdir bin
    cat >bin/osslsigncode <<EOF
#!/bin/sh
[ -e "$PWD/swapped" ] || { echo other >"$PWD/release/$src.tar.gz" && touch "$PWD/swapped"; }
exec $(command -v osslsigncode) "\$@"
EOF
    chmod +x bin/osslsigncode
    PATH=$PWD/bin:$PATH make -C "$one" check-release DIST="$PWD/release" >out 2>&1 ||
        fail "check-release failed:" "$(cat out)"
    [ -e swapped ] || fail "the download was never changed"
    grep -qxF "check-release: matched: $src.tar.gz" out || fail "it did not check what it read:" "$(cat out)"
}

# The processes of session $1 that can still do anything. Not those ended
# but not yet reaped (the set-up script's), nor those the signal reached but
# that have not yet been scheduled to die (a subshell of the set-up script's,
# which its parent did not wait for): a fatal signal, once delivered, is a
# SIGKILL pending, and such a process runs nothing of its own again.
still_able_to_run() {
    local pid stat args pending
    ps -o pid=,stat=,args= -s "$1" | while read -r pid stat args; do
        [[ $stat != Z* ]] || continue
        pending=$(awk '$1 == "SigPnd:" { print $2 }' "/proc/$pid/status" 2>/dev/null) || continue
        [ -n "$pending" ] || continue # gone meanwhile
        (((16#$pending & 0x100) == 0)) || continue
        echo "$pid $stat $args"
    done
}

@test "make dist and make check-release stopped at any moment, their first milliseconds too: nothing left, said so" {
    clone_at "$one" clone "$(git -C "$one" rev-parse HEAD)"
    mkdir clone/build tmp && cp -a "$dist" clone/build/dist
    (cd clone/build/dist && sha256sum ./*) >before
    var_tmp=$(left_in_var_tmp)
    for goal in dist check-release; do
        for delay in 0 0.005 0.01 0.02 0.05 0.1 0.3 1; do
            for signal in INT TERM HUP; do
                case=$goal/$delay/$signal
                # In a group of its own, SIGINT as a terminal's make has it.
                TMPDIR=$PWD/tmp setsid env --default-signal=INT make -C clone "$goal" \
                    DIST="$PWD/clone/build/dist" >out 2>&1 &
                job=$!
                # From the moment make runs in its group (SIGINT reset).
                until [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$job/cmdline") == make* ]]; do :; done
                sleep "$delay"
                kill "-$signal" -- "-$job" || fail "$case: it ended before the signal:" "$(cat out)"
                status=0
                wait "$job" || status=$?
                running=$(still_able_to_run "$job")
                [ "$status" -ne 0 ] || fail "$case: it went on to the end:" "$(cat out)"
                [ -z "$running" ] || fail "$case: still running:" "$running"
                [ -z "$(ls -A tmp)" ] || fail "$case: left behind: $(ls -A tmp)"
                [ -z "$(compgen -G 'clone/build/.dist-new.*')" ] || fail "$case: left in build: $(ls -A clone/build)"
                [ "$(left_in_var_tmp)" = "$var_tmp" ] || fail "$case: left in /var/tmp: $(left_in_var_tmp)"
                (cd clone/build/dist && sha256sum ./*) | diff before - || fail "$case: build/dist changed"
                # Once it has said anything, the last it says is that it stopped,
                # or, where make started it just after the signal came (and
                # so it had none), that it is done.
                said=$(grep -E '^(dist|check-release|verify|sign): ' out | tail -n 1 || true)
                [ -z "$said" ] || [[ $said == *": stopped"* || $said == "dist: the release is in build/dist, after "* ||
                    $said == "check-release: hello-$HELLO_VERSION is what its source builds, after "* ]] ||
                    fail "$case: it did not say it stopped:" "$(cat out)"
            done
        done
    done
}

@test "the release build refuses a link whose notices it cannot write" {
    clone_at "$one" clone "$(git -C "$one" rev-parse HEAD)"
    git -C clone archive -o "$PWD/source.tar" HEAD
    # Linked statically: the C library, which the notice rules do not know.
    status=0
    LDFLAGS=-static SOURCE_DATE_EPOCH=1 clone/release/build-release.sh source.tar out \
        >out.log 2>err || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status:" "$(cat err)"
    local said="build-release: build/native has no third-party notices, which the release needs:"
    said+=" Third-party notices left out: no licence known for libc6-dev*"
    # shellcheck disable=SC2053 # a pattern
    [[ "$(tail -n 1 err)" == $said" ("*"crt1.o)" ]] || fail "it did not say so: [$(cat err)]"
    [ -z "$(ls out)" ] || fail "it made a release all the same: $(ls out)"
}

@test "the version set in project() names every archive, the exe and the man pages" {
    clone_at "$one" bumped "$(git -C "$one" rev-parse HEAD)"
    sed -i -E 's/^(project\(hello VERSION )[0-9.]+/\19.8.7/' bumped/CMakeLists.txt
    git -C bumped -c user.name=test -c user.email=test@invalid commit -qam 9.8.7
    make_dist bumped
    dist=bumped/build/dist
    check_sums "$dist" hello-9.8.7-win32.zip hello-9.8.7-linux-x86_64.tar.gz \
        hello-9.8.7.tar.gz hello-9.8.7.buildinfo
    grep -qx 'Version: 9.8.7' "$dist/hello-9.8.7.buildinfo" || fail "the build-info is not of 9.8.7"
    mkdir unpacked
    (cd unpacked && cmake -E tar xf "../$dist/hello-9.8.7-win32.zip" &&
        tar -xzf "../$dist/hello-9.8.7-linux-x86_64.tar.gz")
    pe_facts unpacked/hello-9.8.7-win32/hello.exe | grep -E '^(fixed )?(File|Product)Version ' >versions
    printf '%s\n' 'fixed FileVersion 9.8.7.0' 'fixed ProductVersion 9.8.7.0' \
        'FileVersion 9.8.7' 'ProductVersion 9.8.7' | diff - versions ||
        fail "the exe's version resource is not the new version"
    for page in hello PAUSE; do
        man -l "unpacked/hello-9.8.7-linux-x86_64/share/man/man1/$page.1" | tail -n 1 |
            grep -q '^hello 9\.8\.7 ' ||
            fail "$page(1) does not give the new version"
    done
}

# Each entry of a zip: name, time, mode and, unless it is hello.exe, a hash.
zip_entries() {
    /usr/bin/python3 - "$1" <<'PY'
import hashlib, sys, zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    for entry in archive.infolist():
        data = "" if entry.filename.endswith("/hello.exe") else \
            hashlib.sha256(archive.read(entry)).hexdigest()
        print(entry.filename, entry.date_time, oct(entry.external_attr >> 16), data)
PY
}

# The signing settings for the throwaway keys in the folder $1, for env.
sign_settings() {
    echo "HELLO_SIGN_CERT=$1/codesign.pem" "HELLO_SIGN_KEY=$1/codesign.key" \
        "HELLO_SIGN_PASS_FILE=$1/passphrase" "HELLO_SIGN_GPG_KEY=$1/gpg-secret.asc" \
        "HELLO_SIGN_GPG_PASS_FILE=$1/passphrase"
}

# Changes the signed release in the folder $1 as the case $2 says, with the
# checksums made to fit; "resign:NAME" signs its exe anew with the
# certificate NAME, as it comes, and its archives with the right key, so
# that only the certificate is at fault.
tamper_signed() {
    local dir=$1 keys=$BATS_TEST_TMPDIR/keys
    case $2 in
    exe) tamper "$dir" exe ;;
    # SHA256SUMS left as signed: the file is refused against it.
    archive) echo >>"$dir/$linux.tar.gz" && return ;;
    resign:*)
        rm -f signed.exe plain.exe resigned.exe
        unzip -p "$dir/$win.zip" "$win/hello.exe" >signed.exe
        osslsigncode remove-signature -in signed.exe -out plain.exe >/dev/null &&
            osslsigncode sign -h sha256 -n hello -certs "keys/${2#resign:}.pem" \
                -key "keys/${2#resign:}.key" -in plain.exe -out resigned.exe >/dev/null &&
            /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" zip-put "$dir/$win.zip" "$win/hello.exe" resigned.exe || return
        ;;
    esac
    (cd "$dir" && sha256sum "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo" >SHA256SUMS) || return
    # shellcheck disable=SC2046 # one word each
    [[ $2 != resign:* ]] || (cd "$dir" && rm ./*.asc &&
        env $(sign_settings "$keys") /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" sign asc \
            "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo" SHA256SUMS)
}

@test "signed: check-release passes it and fails it tampered; it is the unsigned release but for the signature" {
    keys_in keys || fail "could not make the throwaway keys"
    key_secrets keys >secrets
    clone_at "$one" signed "$(git -C "$one" rev-parse HEAD)"
    # shellcheck disable=SC2046 # one word each
    env $(sign_settings "$PWD/keys") make -C signed dist >signed.log 2>&1 ||
        fail "the signed make dist failed:" "$(cat signed.log)"
    signed=signed/build/dist unsigned=$one/build/dist
    check_sums "$signed" "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo"
    for file in "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo" SHA256SUMS; do
        [ -s "$signed/$file.asc" ] || fail "no $file.asc"
    done
    for file in "$linux.tar.gz" "$src.tar.gz" "$buildinfo"; do
        cmp "$signed/$file" "$unsigned/$file" || fail "$file differs from the unsigned release's"
    done
    diff <(zip_entries "$unsigned/$win.zip") <(zip_entries "$signed/$win.zip") ||
        fail "the zip differs from the unsigned release's in more than hello.exe"
    unzip -p "$signed/$win.zip" "$win/hello.exe" >signed.exe
    osslsigncode remove-signature -in signed.exe -out stripped.exe >/dev/null
    unzip -p "$unsigned/$win.zip" "$win/hello.exe" >unsigned.exe
    cmp stripped.exe unsigned.exe || fail "its exe, its signature taken off, is not the unsigned release's"

    fpr=$(gpg --show-keys --with-colons keys/gpg-public.asc | awk -F: '$1 == "pub" { print $5 }')
    # case | options | passes or fails | a line it must print (an extended regular expression)
    while IFS='|' read -r case options want message; do
        rm -rf release
        cp -a "$signed" release
        [ "$case" = none ] || tamper_signed release "$case" || fail "$case: could not tamper"
        got=passes
        # shellcheck disable=SC2086 # one word each
        make -C "$one" check-release DIST="$PWD/release" $options >out 2>&1 || got=fails
        [ "$got" = "$want" ] || fail "$case: it $got:" "$(cat out)"
        grep -Eqx -- "$message" out || fail "$case: it did not say [$message]:" "$(cat out)"
        [ "$want" = fails ] || grep -qx "check-release: hello.exe without its signature is the one the build-info records" out ||
            fail "it did not compare the exe with the build-info's hash:" "$(cat out)"
        [ "$want" = passes ] || ! grep -q '^check-release: matched: ' out || fail "$case: it rebuilt all the same"
        cat out >>check.log
    done <<CASES
none|KEY=$PWD/keys/gpg-public.asc CA=$PWD/keys/ca.pem|passes|check-release: matched: $win\.zip, once hello\.exe's signature is taken off
exe|KEY=$PWD/keys/gpg-public.asc CA=$PWD/keys/ca.pem|fails|verify: SHA256SUMS was changed after it was signed: SHA256SUMS\.asc does not match it
archive|KEY=$PWD/keys/gpg-public.asc CA=$PWD/keys/ca.pem|fails|verify: $linux\.tar\.gz does not match its checksum in SHA256SUMS
none|KEY=$PWD/keys/other-gpg-public.asc CA=$PWD/keys/ca.pem|fails|verify: SHA256SUMS\.asc is by another key \($fpr\), not the one in .*/keys/other-gpg-public\.asc
none|CA=$PWD/keys/ca.pem|fails|verify: no --key: give the signer's OpenPGP public key, to check the \.asc files with
resign:expired|KEY=$PWD/keys/gpg-public.asc CA=$PWD/keys/ca.pem|fails|verify: hello\.exe is signed with a certificate that expired on Feb  1 00:00:00 2020 GMT \(/CN=expired\), and it has no timestamp
resign:server|KEY=$PWD/keys/gpg-public.asc CA=$PWD/keys/ca.pem|fails|verify: hello\.exe is signed with a certificate not for code signing \(/CN=server\): no codeSigning extended key usage
CASES
    ! grep -rlaF -f secrets signed/build signed.log check.log || fail "key material in the build tree or the logs"
}

# The processes, other than the timestamp authority, whose command line
# holds the path $1; the pattern is in a file, so that grep's own does not.
running_under() {
    local cmdline proc line
    printf '%s\n' "$1" >"$BATS_TEST_TMPDIR/pattern"
    # One grep for all of them: it is polled, on a machine of many processes.
    # One that has ended since (its command line gone, or its id taken) is
    # not shown.
    while read -r cmdline; do
        proc=${cmdline%/cmdline}
        line=$(tr '\0' ' ' 2>/dev/null <"$cmdline") || continue
        [[ $line == *"$1"* && $line != *tsa.cnf* ]] || continue
        echo "${proc#/proc/} $line"
    done < <(grep -slaF -f "$BATS_TEST_TMPDIR/pattern" /proc/[0-9]*/cmdline)
}

# Whether osslsigncode runs with a path under $1.
signing_under() {
    running_under "$1" | grep -q '^[0-9]* [^ ]*osslsigncode '
}

@test "make dist is all or nothing: failed or stopped at any point, build/dist is as it was, nothing left" {
    mkdir tmp
    keys_in keys || fail "could not make the throwaway keys"
    clone_at "$one" clone "$(git -C "$one" rev-parse HEAD)"
    mkdir clone/build && cp -a "$one/build/dist" clone/build/dist
    (cd clone/build/dist && sha256sum ./*) >before
    # case | the authority | stopped when | by this signal, to make or its group | a line it must say
    while IFS='|' read -r case mode when signal says; do
        start_tsa "$PWD/keys" "$mode"
        started=$SECONDS
        # shellcheck disable=SC2046,SC2154 # one word each; tsa_url from start_tsa
        TMPDIR=$PWD/tmp env $(sign_settings "$PWD/keys") HELLO_SIGN_TSA="$tsa_url" \
            setsid env --default-signal=INT make -C clone dist >out 2>&1 &
        job=$!
        case $when in
        signing) WAIT_SECONDS=90 wait_for signing_under "$PWD/tmp" || fail "$case: osslsigncode never ran:" "$(cat out)" ;;
        building) WAIT_SECONDS=90 wait_for pgrep -s "$job" -x bwrap >/dev/null ||
            fail "$case: no build began in its sandbox:" "$(cat out)" ;;
        esac
        # The sandbox's own build folder, which must go with it.
        folder=$(pgrep -s "$job" -x bwrap | head -n 1 | xargs -r -I{} cat /proc/{}/cmdline |
            tr '\0' '\n' | sed -n '/^--bind$/{n;p;q}' || true)
        [ "$when" != building ] || [ -n "$folder" ] || fail "$case: no build folder of its sandbox found"
        # make in a group of its own, with SIGINT as a terminal's make has it
        # (not ignored, as for a command in the background).
        case $signal in
        TERM) kill -TERM "$job" ;;
        INT | HUP) kill "-$signal" -- "-$job" ;;
        esac
        # Stopped, it ends at once, however long the build took so far.
        [ -z "$signal" ] || started=$SECONDS
        status=0
        wait "$job" || status=$?
        took=$((SECONDS - started))
        # What is left, looked at while the authority still answers: a tool
        # left waiting on it would end only with it.
        left=$(ls -A tmp) running=$(running_under "$PWD/tmp"; ps -o pid=,args= -s "$job" || true)
        stop_tsa
        [ "$status" -ne 0 ] || fail "$case: make dist passed:" "$(cat out)"
        says=${says//URL/$tsa_url}
        grep -qxF -- "$says" out || fail "$case: it did not say [$says]:" "$(cat out)"
        # A hang shows where nothing else takes long: an authority asked
        # before any build, or a signal. A refusal comes after a whole build,
        # which a loaded machine makes as slow as it likes.
        [ "$mode" = once ] || [ "$took" -lt 60 ] || fail "$case: it took $took s"
        (cd clone/build/dist && sha256sum ./*) | diff before - || fail "$case: build/dist changed"
        [ -z "$(compgen -G 'clone/build/.dist-new.*')" ] || fail "$case: left in build: $(ls -A clone/build)"
        [ -z "$left" ] || fail "$case: left behind:" "$left" "$(cat out)"
        [ -z "$running" ] || fail "$case: still running:" "$running" "$(cat out)"
        [ -z "$folder" ] || [ ! -e "$folder" ] || fail "$case: its build folder is left: $folder"
    done <<CASES
silent|silent|||sign: HELLO_SIGN_TSA: URL did not answer within 15 s
refused|once|||dist: no release made; build/dist is as it was
term-signing|first|signing|TERM|dist: stopped: no release made; build/dist is as it was
int-signing|first|signing|INT|dist: stopped: no release made; build/dist is as it was
hup-signing|first|signing|HUP|dist: stopped: no release made; build/dist is as it was
term-building|good|building|TERM|dist: stopped: no release made; build/dist is as it was
CASES
}

@test "two make dist at once in one checkout: the second says one is running; the first's release stands" {
    clone_at "$one" clone "$(git -C "$one" rev-parse HEAD)"
    make -C clone dist >first.log 2>&1 &
    first=$!
    wait_for compgen -G 'clone/build/.dist-new.*' >/dev/null || fail "the first never began:" "$(cat first.log)"
    status=0
    make -C clone dist >second.log 2>&1 || status=$?
    [ "$status" -ne 0 ] && grep -qxF 'dist: another make dist is running in this checkout' second.log ||
        fail "the second: status $status:" "$(cat second.log)"
    wait "$first" || fail "the first failed:" "$(cat first.log)"
    check_sums clone/build/dist "$win.zip" "$linux.tar.gz" "$src.tar.gz" "$buildinfo"
}

@test "without root or sudo, make dist says so before any work" {
    clone_at "$one" clone "$(git -C "$one" rev-parse HEAD)"
    # No longer root here, though the files stay ours to write; git is told
    # that the checkout, now another user's, is safe.
    status=0
    GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*' \
        unshare --user /usr/bin/python3 -I clone/release dist >out 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "status $status:" "$(cat out)"
    # shellcheck disable=SC2053 # a pattern: with sudo, its refusal
    [[ "$(cat out)" == "dist: the build root needs root"* ]] || fail "it did not say so:" "$(cat out)"
    [ ! -e clone/build ] || fail "it wrote: $(find clone/build)"
}
