#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test in one
# build (build/test) that serves both checks: module code optimised (-O1) with
# assertions on, everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors (KV_WERROR); before the build
# the unity batches are checked for a name two of their files keep to
# themselves (scripts/unity_check.py, itself tested first) and every include
# under src/ for an area its area does not stand on (scripts/area_order_check.py,
# likewise). The test programs' own code
# is compiled with -O0, its address checks through the sanitizer's calls (the
# same checks, less to compile), a program's test files in batches. ccache
# keeps what was compiled for later runs and other checkouts. Prints the wall time and the
# CPU seconds of each stage, and at its end (failed or not) the budget.
#   scripts/test.sh [ctest arguments, e.g. -R test_axis]
# Each test program runs in a few processes, each with its share of the
# program's tests; GTEST_FILTER=Pattern narrows them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

jobs="${KV_JOBS:-$(nproc)}"
# CPU seconds of every finished child of this shell (compilers reached through
# ninja and ccache included), from the shell's own accounting: `times` runs in
# this shell, not in a command substitution, whose fork would start at zero.
times_file=$(mktemp)
cpu=0
cpu_now() {
    times >"$times_file"
    local u s
    read -r u s < <(tail -n 1 "$times_file" | tr -d s)
    cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { split(u, a, "m"); split(s, b, "m"); printf "%d", a[1] * 60 + a[2] + b[1] * 60 + b[2] }')
}
summary=()
stage() {
    local name="$1"; shift
    local t0=$SECONDS c0 rc=0
    cpu_now; c0=$cpu
    "$@" || rc=$?
    cpu_now
    local wall=$((SECONDS - t0)) used=$((cpu - c0))
    echo "== $name: $wall s (CPU $used s)"
    summary+=("$(printf '%-10s %6d s wall %8d s CPU' "$name" "$wall" "$used")")
    return $rc
}
# The budget at the end of every run, failed or not: where the time went.
print_summary() {
    cpu_now
    echo "== time by stage ($jobs jobs):"
    local row
    for row in "${summary[@]}"; do echo "   $row"; done
    echo "== total: $SECONDS s wall, CPU $cpu s"
    rm -f "$times_file"
}
trap print_summary EXIT

stage "install" kv_install_deps
kv_ccache_env
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
configure() {
    cmake -S . -B build/test -G Ninja "${KV_LAUNCHER[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DKV_WERROR=ON -DKV_SANITIZE=ON -DKV_BENCH=OFF -DKV_TEST_FLAGS="-O0 --param=asan-instrumentation-with-call-threshold=0" >/dev/null
}
stage "configure" configure
# The unity rule: the check's own test over planted trees, then no name two
# files of a batch keep to themselves, the batches those CMake just wrote;
# then the area order, likewise.
unity() {
    python3 tests/platform/scripts/unity_check_test.py scripts && python3 scripts/unity_check.py --build build/test &&
        python3 tests/platform/scripts/area_order_check_test.py scripts && python3 scripts/area_order_check.py
}
stage "unity" unity
stage "build" cmake --build build/test -j "$jobs"
stage "test" ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600 "$@"
