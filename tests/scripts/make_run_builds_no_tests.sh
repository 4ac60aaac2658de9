#!/usr/bin/env bash
# `make run` builds only what it runs: every step of the targets it asks the build for makes the
# program, its "Korvane Engine" link or the first-run tool, never a test, benchmark or fuzz
# program nor anything linked with their frameworks.
# Usage: make_run_builds_no_tests.sh <make> <ninja> <source folder> <build folder>
set -uo pipefail
make=$1 ninja=$2 source=$3 build=$4
fail() { echo "FAIL $*"; exit 1; }

plan=$("$make" -n -C "$source" BUILD="$build" run) || fail "make -n run failed: $plan"
builds=$(grep -E '^cmake --build ' <<<"$plan") || fail "make run builds nothing: $plan"
[[ $(wc -l <<<"$builds") == 1 ]] || fail "make run builds more than once: $builds"
targets=$(grep -oE -- '--target +[^ ]+' <<<"$builds" | awk '{print $2}')
[[ -n $targets ]] || fail "make run builds every target: $builds"

# Every command that builds those targets, whether up to date or not.
# shellcheck disable=SC2086
steps=$("$ninja" -C "$build" -t commands $targets) || fail "ninja cannot list the steps of $targets"
grep -qE -- '-o src/korvane( |$)' <<<"$steps" || fail "the program is not built"
grep -qF 'Korvane Engine' <<<"$steps" || fail "the agent's link is not made"
grep -qE -- '-o src/engine/settings/korvane-first-run( |$)' <<<"$steps" || fail "the first-run tool is not built"
tests=$(grep -E -- '-o (tests|bench|fuzz)/|lib(gtest|gmock|benchmark)|-l(gtest|gmock|benchmark)\b' <<<"$steps")
[[ -z $tests ]] || fail "make run builds $(wc -l <<<"$tests") steps of tests, e.g. $(head -c 300 <<<"$tests")"
echo "ok: $(wc -l <<<"$steps") steps"
