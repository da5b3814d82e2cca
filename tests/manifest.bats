#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# What make check-release reads of a download, which is hostile until
# checked, on small releases made here: SHA256SUMS.asc before SHA256SUMS,
# SHA256SUMS before any file it names, each file before what is inside it;
# SHA256SUMS and the build-info read strictly, each fault in its own words;
# a source archive unpacked only up to a bound; the paths given to make
# taken as data. None of these gets as far as a rebuild.

load helper
load signing

# A release in the folder $1: a zip holding the exe under test, a source
# archive ($2, or a stand-in), a build-info that fits, SHA256SUMS.
make_release() {
    local dir=$1 source=${2-}
    mkdir -p "$dir/stage/$win"
    cp "${HELLO[-1]}" "$dir/stage/$win/hello.exe"
    (cd "$dir/stage" && zip -q -X -r "../$win.zip" "$win") || return
    rm -r "$dir/stage"
    if [ -n "$source" ]; then cp "$source" "$dir/$src.tar.gz"; else echo source | gzip >"$dir/$src.tar.gz"; fi
    cat >"$dir/$buildinfo" <<EOF
Format: 1
Source: hello
Version: $HELLO_VERSION
Commit: $commit
Commit-Time: 1700000000
Build-Root: debian bookworm minbase
Build-Root-Include: cmake,g++
Unsigned-Exe-Sha256: $(sha256sum <"${HELLO[-1]}" | cut -c 1-64)
Build-Root-Packages:
 cmake 3.25.1-1 amd64
 g++ 4:12.2.0-3 amd64
EOF
    sums "$dir"
}

sums() {
    (cd "$1" && sha256sum "$win.zip" "$src.tar.gz" "$buildinfo" >SHA256SUMS)
}

setup_file() {
    # A source archive that unpacks to 200 MiB of zeros, and a zip whose
    # hello.exe does.
    head -c 200M /dev/zero | gzip -1 >"$BATS_FILE_TMPDIR/bomb.gz"
    /usr/bin/python3 - "$BATS_FILE_TMPDIR/bomb.zip" "hello-$HELLO_VERSION-win32/hello.exe" <<'PY'
import sys, zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as bomb:
    # A plain file's mode, as zip -X gives it: refused for its size alone.
    member = zipfile.ZipInfo(sys.argv[2])
    member.create_system, member.external_attr, member.compress_type = 3, 0o100755 << 16, zipfile.ZIP_DEFLATED
    with bomb.open(member, "w", force_zip64=True) as exe:
        for _ in range(200):
            exe.write(bytes(1 << 20))
PY
}

setup() {
    cd "$BATS_TEST_TMPDIR" || return
    win=hello-$HELLO_VERSION-win32 src=hello-$HELLO_VERSION buildinfo=hello-$HELLO_VERSION.buildinfo
    commit=0123456789abcdef0123456789abcdef01234567
    check=(/usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" check-release)
    verify=(/usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" verify)
    mkdir tmp
    export TMPDIR=$PWD/tmp
    make_release good
}

@test "SHA256SUMS: each line exactly HASH  NAME or HASH *NAME; each fault in its own words" {
    zeros=0000000000000000000000000000000000000000000000000000000000000000
    line1=$(sed -n 1p good/SHA256SUMS) line2=$(sed -n 2p good/SHA256SUMS)
    # change to SHA256SUMS (a command) | status | the one line it must say
    while IFS='|' read -r change want says; do
        rm -rf rel out && cp -r good rel
        (cd rel && eval "$change") || fail "$change: could not make it"
        run "${verify[@]}" rel out
        if [ "$want" = 0 ]; then
            [ "$status" -eq 0 ] && [ -s out/hello.exe ] || fail "$change: it failed: $output"
            continue
        fi
        [ "$status" -eq 1 ] && [ "$output" = "$says" ] ||
            fail "$change: want \"$says\"; got $status:" "$output"
        [ ! -e out ] || fail "$change: something was handed back"
    done <<EOF
:|0|
truncate -s -1 SHA256SUMS|0|
sed -i 's/  / */' SHA256SUMS|0|
echo >>SHA256SUMS|1|verify: SHA256SUMS line 4 is blank
sed -i 1G SHA256SUMS|1|verify: SHA256SUMS line 2 is blank
: >SHA256SUMS|1|verify: SHA256SUMS names no files
sed -i '1s/^[0-9a-f]/A/' SHA256SUMS|1|verify: SHA256SUMS line 1 does not start with a SHA-256 hash (64 lowercase hex digits): A${line1:1}
sed -i '2s/  / /' SHA256SUMS|1|verify: SHA256SUMS line 2: its hash is followed by neither two spaces nor a space and a star: ${line2%%  *} ${line2#*  }
sed -i '2s/  /\\t/' SHA256SUMS|1|verify: SHA256SUMS line 2: its hash is followed by neither two spaces nor a space and a star: ${line2%%  *}\\x09${line2#*  }
echo "$zeros  ../$src.tar.gz" >>SHA256SUMS|1|verify: SHA256SUMS line 4 names a file outside the folder: ../$src.tar.gz
echo "$zeros  .hidden" >>SHA256SUMS|1|verify: SHA256SUMS line 4 names no plain file name (letters, digits, '._+-'): [.hidden]
echo "$zeros  two words" >>SHA256SUMS|1|verify: SHA256SUMS line 4 names no plain file name (letters, digits, '._+-'): [two words]
sed -i 's/$/\\r/' SHA256SUMS|1|verify: SHA256SUMS line 1 names no plain file name (letters, digits, '._+-'): [$win.zip\\x0d]
sed -n 2p SHA256SUMS >>SHA256SUMS|1|verify: SHA256SUMS names $src.tar.gz twice, on lines 2 and 4
printf '%s  %s' $zeros $src.tar.gz >other && sed -i 2d SHA256SUMS && cat other >>SHA256SUMS|1|verify: $src.tar.gz does not match its checksum in SHA256SUMS
rm $buildinfo|1|verify: $buildinfo, named in SHA256SUMS, is missing
mv $src.tar.gz real && ln -s real $src.tar.gz|1|verify: $src.tar.gz, named in SHA256SUMS, is not a plain file
EOF
}

@test "the build-info: every field once, in its order, of its shape; each fault in its own words" {
    # change to the build-info (a command) | the one line it must say
    while IFS='|' read -r change says; do
        rm -rf rel && cp -r good rel
        (cd rel && eval "$change") && sums rel || fail "$change: could not make it"
        run "${check[@]}" rel
        [ "$status" -eq 1 ] && [ "${lines[-1]}" = "$says" ] ||
            fail "$change: want \"$says\"; got $status:" "$output"
    done <<EOF
:|check-release: $src.tar.gz is of commit none, the build-info names $commit
echo 'Build-Root-Include: ./revprobe.deb' >>$buildinfo|check-release: $buildinfo line 12: a second Build-Root-Include (the first is on line 7)
sed -i '/^Build-Root: /p' $buildinfo|check-release: $buildinfo line 7: a second Build-Root (the first is on line 6)
sed -i '2i X-Probe: 1' $buildinfo|check-release: $buildinfo line 2: no such field: X-Probe
sed -i '2{h;d};3G' $buildinfo|check-release: $buildinfo line 2: Version where Source belongs; the fields go in the order Format, Source, Version, Commit, Commit-Time, Build-Root, Build-Root-Include, Unsigned-Exe-Sha256, Build-Root-Packages
sed -i '/^Build-Root-Packages/,\$d' $buildinfo|check-release: $buildinfo has no Build-Root-Packages
sed -i '/^ /d' $buildinfo|check-release: $buildinfo: Build-Root-Packages lists no package
sed -i 's/^Format: 1/Format: 2/' $buildinfo|check-release: $buildinfo: Format is not 1, the only format this reads: [2]
sed -i 's/^Version: .*/& beta/' $buildinfo|check-release: $buildinfo: Version is not a version (digits and dots): [$HELLO_VERSION beta]
sed -i 's/^Commit: ....../Commit: /' $buildinfo|check-release: $buildinfo: Commit is not a commit (40 lowercase hex digits): [${commit:6}]
sed -i 's/^Build-Root: .*/& --include=x/' $buildinfo|check-release: $buildinfo: Build-Root is not debian SUITE minbase: [debian bookworm minbase --include=x]
sed -i 's#^Build-Root-Include: .*#&,./revprobe.deb#' $buildinfo|check-release: $buildinfo: Build-Root-Include is not package names, comma-separated: [cmake,g++,./revprobe.deb]
sed -i 's#^Build-Root-Include: .*#&\n ./revprobe.deb#' $buildinfo|check-release: $buildinfo line 8 continues Build-Root-Include, which takes one line
sed -i 's/^Unsigned-Exe-Sha256: .*/Unsigned-Exe-Sha256:/' $buildinfo|check-release: $buildinfo: Unsigned-Exe-Sha256 is not a SHA-256 hash (64 lowercase hex digits): []
sed -i 2G $buildinfo|check-release: $buildinfo line 3 is neither a field nor a package line: []
sed -i 's/^ cmake .*/ cmake/' $buildinfo|check-release: $buildinfo line 10 is no package line (NAME VERSION ARCHITECTURE): cmake
sed -i '1s/\$/\\r/' $buildinfo|check-release: $buildinfo: Format is not 1, the only format this reads: [1\\x0d]
EOF
}

@test "a source archive past 64 MiB, or a zip's exe past 32, is refused in one line, having written no more" {
    make_release bomb "$BATS_FILE_TMPDIR/bomb.gz"
    make_release zip-bomb
    cp "$BATS_FILE_TMPDIR/bomb.zip" "zip-bomb/$win.zip"
    sums zip-bomb
    # release | the line it must say
    while IFS='|' read -r release says; do
        run "${check[@]}" "$release"
        [ "$status" -eq 1 ] || fail "$release: status $status: $output"
        grep -qxF -- "$says" <<<"$output" || fail "$release: it did not say [$says]:" "$output"
        [ -z "$(ls -A tmp)" ] || fail "$release: left behind: $(ls -A tmp)"
    done <<EOF
bomb|check-release: $src.tar.gz unpacks to more than 64 MiB, far more than its source; nothing was built
zip-bomb|verify: $win.zip unpacks to more than 32 MiB, far more than a release of ours
EOF
}

@test "with KEY, SHA256SUMS.asc is read first: a forged release or a missing key file, and nothing else is read" {
    keys_in keys || fail "could not make the throwaway keys"
    HELLO_SIGN_GPG_KEY=$PWD/keys/gpg-secret.asc HELLO_SIGN_GPG_PASS_FILE=$PWD/keys/passphrase \
        HELLO_SIGN_CERT=$PWD/keys/codesign.pem HELLO_SIGN_KEY=$PWD/keys/codesign.key \
        HELLO_SIGN_PASS_FILE=$PWD/keys/passphrase \
        /usr/bin/python3 -I "$HELLO_SOURCE_DIR/release" sign asc good/"$win.zip" good/"$src.tar.gz" \
        good/"$buildinfo" good/SHA256SUMS || fail "could not sign the release"
    # The bomb in place of the source archive, and SHA256SUMS made to fit.
    cp -r good bomb
    cp "$BATS_FILE_TMPDIR/bomb.gz" "bomb/$src.tar.gz"
    sums bomb
    # key | the one line it must say
    while IFS='|' read -r key says; do
        run "${check[@]}" --key "$key" bomb
        [ "$status" -eq 1 ] && [ "${lines[0]}" = "$says" ] || fail "$key: want \"$says\"; got $status:" "$output"
        ! grep -q 'unpacks to more than' <<<"$output" || fail "$key: the source archive was unpacked:" "$output"
        [ -z "$(ls -A tmp)" ] || fail "$key: left behind: $(ls -A tmp)"
    done <<EOF
$PWD/keys/gpg-public.asc|verify: SHA256SUMS was changed after it was signed: SHA256SUMS.asc does not match it
$PWD/keys/none.asc|check-release: --key: cannot read $PWD/keys/none.asc
EOF
}

@test "make check-release takes DIST, KEY, CA and TSA_CA as paths, never as shell text or options" {
    # shellcheck disable=SC2016 # a folder's name, as written
    cp -r good 'rel `touch ran`'
    cp -r good -- '--key'
    # settings for make | the last line it must say
    while IFS='|' read -r settings says; do
        rm -f ran "$HELLO_SOURCE_DIR/ran"
        # shellcheck disable=SC2086 # one word each, as split by eval
        run eval make --no-print-directory -C '"$HELLO_SOURCE_DIR"' check-release $settings
        [ "$status" -ne 0 ] && [ "${lines[-2]}" = "$says" ] || fail "$settings: want \"$says\"; got $status:" "$output"
        [ ! -e ran ] && [ ! -e "$HELLO_SOURCE_DIR/ran" ] || fail "$settings: a command in a path ran"
    done <<EOF
DIST='$PWD/rel \`touch ran\`'|check-release: $src.tar.gz is of commit none, the build-info names $commit
DIST='$PWD/\$(touch ran)'|check-release: no folder $PWD/\$(touch ran)
DIST=--key|check-release: no folder --key
DIST='$PWD/--key' KEY='\`touch ran\`'|check-release: --key: cannot read \`touch ran\`
DIST='$PWD/--key' CA='-x;touch ran'|check-release: --ca: cannot read -x;touch ran
DIST='$PWD/--key' TSA_CA='\$\$(touch ran)'|check-release: --tsa-ca: cannot read \$\$(touch ran)
EOF
}

# The strict readers on an archive made here ($2), the top folder t:
# what they refuse, said on standard output.
read_archive() {
    /usr/bin/python3 -I - "$HELLO_SOURCE_DIR/release" "$1" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
import readers, runner
path = sys.argv[2]
try:
    if path.endswith(".zip"):
        readers.read_zip(path, 32 * readers.MIB, top="t")
    else:
        readers.read_tar(os.path.basename(path), readers.gunzip(path, 32 * readers.MIB, "far more"),
                         32 * readers.MIB, top="t")
except runner.Failed as error:
    print(error)
    sys.exit(1)
PY
}

@test "a tar's sparse member, a few bytes holding 64 GiB, is refused before it is read, in little memory" {
    mkdir t && truncate -s 64G t/huge && echo end >>t/huge
    # the tar's format | what tar makes
    while IFS='|' read -r format options; do
        # shellcheck disable=SC2086 # the options, as listed
        tar -c --sparse $options -f - t | gzip -1 >"$format.tar.gz"
        [ "$(stat -c %s "$format.tar.gz")" -lt 100000 ] || fail "$format: the fixture is not small"
        run bash -c 'ulimit -v 1000000 && exec timeout 20 "$@"' sh bash -c "$(declare -f read_archive); read_archive $format.tar.gz"
        [ "$status" -eq 1 ] || fail "$format: status $status: $output"
        [ "$output" = "$format.tar.gz holds t/huge as a sparse file, which no release of ours holds" ] ||
            fail "$format: it said: $output"
    done <<'EOF'
gnu|--format=gnu
pax-0.1|--format=pax --sparse-version=0.1
pax-1.0|--format=pax --sparse-version=1.0
EOF
}

@test "a zip's member is refused unless made on Unix as a file or folder, named as Windows can, once" {
    # case | member's name | the system it was made on | its mode | the line said
    while IFS='|' read -r case name system mode says; do
        /usr/bin/python3 -I - "$case.zip" "$name" "$system" "$mode" <<'PY'
import sys, zipfile
path, name, system, mode = sys.argv[1], sys.argv[2].encode().decode("unicode_escape"), int(sys.argv[3]), int(sys.argv[4], 8)
with zipfile.ZipFile(path, "w") as out:
    folder = zipfile.ZipInfo("t/")
    folder.create_system, folder.external_attr = 3, 0o40755 << 16
    out.writestr(folder, b"")
    if name.startswith("twice:"):
        first = zipfile.ZipInfo("t/" + name[6:].split(",")[0])
        first.create_system, first.external_attr = 3, 0o100644 << 16
        out.writestr(first, b"one")
        name = name[6:].split(",")[1]
    # zipfile cuts a name at a NUL: one put in after, in its place.
    info = zipfile.ZipInfo("t/" + name.replace("\0", "~"))
    info.create_system, info.external_attr = system, mode << 16
    out.writestr(info, b"data")
if "\0" in name:
    with open(path, "rb") as file:
        data = file.read()
    with open(path, "wb") as file:
        file.write(data.replace(("t/" + name.replace("\0", "~")).encode(), ("t/" + name).encode()))
PY
        run read_archive "$case.zip"
        if [ -z "$says" ]; then
            [ "$status" -eq 0 ] || fail "$case: refused: $output"
        else
            [ "$status" -eq 1 ] || fail "$case: status $status: $output"
            [ "$output" = "$case.zip $says" ] || fail "$case: it said: $output"
        fi
    done <<'EOF'
plain|README.txt|3|100644|
made-on-dos|README.txt|0|0|holds t/README.txt as no plain file or folder
no-file-type|README.txt|3|644|holds t/README.txt as no plain file or folder
a-link|README.txt|3|120777|holds t/README.txt as no plain file or folder
a-device|README.txt|3|20644|holds t/README.txt as no plain file or folder
backslash|a\\b.txt|3|100644|holds a name Windows cannot give: t/a\b.txt
colon|a:b.txt|3|100644|holds a name Windows cannot give: t/a:b.txt
nul|a\x00b|3|100644|holds a name Windows cannot give: t/a\x00b
escape|a\x1b]0;x\x07|3|100644|holds a name Windows cannot give: t/a\x1b]0;x\x07
trailing-dot|README.|3|100644|holds a name Windows cannot give: t/README.
trailing-space|README |3|100644|holds a name Windows cannot give: t/README 
trailing-dot-folder|sub./x|3|100644|holds a name Windows cannot give: t/sub./x
twice-folded|twice:README.txt,readme.TXT|3|100644|holds t/readme.TXT twice, as Windows reads names
EOF
}
