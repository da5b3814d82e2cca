#!/usr/bin/env bats
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# tests/suite.sh, which runs each suite for CTest: HELLO_CASES runs only the
# cases it matches, a pattern that matches none fails, and a suite that a
# case runs inside runs whole.

load helper

SUITE_SH=$BATS_TEST_DIRNAME/suite.sh

# A suite of two cases, the second of which runs a suite of two inside,
# through the runner; each case notes its name in ran. (Their text is made
# here: bats would take a case written out in this file for its own.)
make_fixture() {
    local at=@
    cat >inner.bats <<INNER
${at}test "inner one" { echo "inner one" >>"\$RAN"; }
${at}test "inner two" { echo "inner two" >>"\$RAN"; }
INNER
    cat >outer.bats <<OUTER
${at}test "first case" { echo "first case" >>"\$RAN"; }
${at}test "second case" {
    echo "second case, HELLO_CASES \${HELLO_CASES-unset}" >>"\$RAN"
    "\$SUITE_SH" "\$BATS_TEST_DIRNAME/inner.bats" >/dev/null
}
OUTER
    export RAN=$PWD/ran SUITE_SH
}

@test "HELLO_CASES runs the cases it matches, and the suite inside whole" {
    make_fixture
    # HELLO_CASES | what ran, in order, one name a comma
    while IFS='|' read -r cases want; do
        rm -f ran
        HELLO_CASES=$cases "$SUITE_SH" outer.bats >out 2>&1 ||
            fail "[$cases]: the suite failed: $(cat out)"
        got=$(sort ran | paste -sd, -)
        [ "$got" = "$want" ] || fail "[$cases]: ran [$got], not [$want]"
    done <<'CASES'
|first case,inner one,inner two,second case, HELLO_CASES unset
first|first case
^second case$|inner one,inner two,second case, HELLO_CASES unset
case|first case,inner one,inner two,second case, HELLO_CASES unset
CASES
}

@test "a HELLO_CASES that matches no case fails, in one line, and runs nothing" {
    make_fixture
    local cases
    for cases in third 'first case.x' '('; do
        rm -f ran
        ! HELLO_CASES=$cases "$SUITE_SH" outer.bats >out 2>err || fail "[$cases]: it passed"
        [ ! -e ran ] || fail "[$cases]: it ran [$(cat ran)]"
        [ "$(cat err)" = "suite: no case of outer.bats matches HELLO_CASES" ] ||
            fail "[$cases]: it said [$(cat err)]"
    done
}
