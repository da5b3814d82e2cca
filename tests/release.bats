#!/usr/bin/env bats
# What is shipped: the same bytes from every checkout, an install tree and a
# release archive with its checksum.

load helper

program=$(basename "${HELLO[-1]}")

# Builds a copy of the source tree, placed at $1, with the suite's preset.
build_copy() {
    copy_source "$1"
    (cd "$1" && cmake --preset "$HELLO_PRESET" && cmake --build --preset "$HELLO_PRESET") \
        >"$1.log" 2>&1 || fail "building in $1 failed:" "$(cat "$1.log")"
}

@test "two checkouts in different places build the same bytes" {
    build_copy "$PWD/one"
    build_copy "$PWD/a/second/checkout"
    cmp one/build/"$HELLO_PRESET/$program" \
        a/second/checkout/build/"$HELLO_PRESET/$program" ||
        fail "$program differs between two checkouts"
    cmp one/build/"$HELLO_PRESET/$program" "${HELLO[-1]}" ||
        fail "$program differs from the one under test"
}

@test "install puts the program under bin/; the archive holds what install does" {
    cmake --install "$HELLO_BUILD_DIR" --prefix "$PWD/prefix" >/dev/null
    cmp "${HELLO[-1]}" "prefix/bin/$program" || fail "bin/$program is not the program"
    readme=$(find prefix -name README.md)
    cmp "$HELLO_SOURCE_DIR/README.md" "$readme" || fail "the README is not installed"

    cpack --config "$HELLO_BUILD_DIR/CPackConfig.cmake" -B "$PWD/dist" >/dev/null
    zip=$(echo dist/hello-*.zip)
    [ -f "$zip" ] || fail "no archive was made"
    (cd dist && sha256sum --check --quiet "${zip#dist/}.sha256") ||
        fail "the checksum does not match"
    name=$(basename "$zip" .zip)
    (cd prefix && find . -mindepth 1 \( -type d -printf "$name/%P/\n" \
        -o -printf "$name/%P\n" \)) | sort >want
    cmake -E tar tf "$zip" | sort >contents
    diff want contents || fail "the archive holds other files than install"
}
