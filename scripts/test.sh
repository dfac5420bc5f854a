#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test in one
# build (build/test) that serves both checks: module code optimised (-O1) with
# assertions on, everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors. The test programs' own code
# is compiled with -O0, a folder's test files in batches. ccache keeps what was
# compiled for later runs and other checkouts. Prints the wall time of each
# stage.
#   scripts/test.sh [ctest arguments, e.g. -R test_axis]
# Each test program runs in a few processes, each with its share of the
# program's tests; GTEST_FILTER=Pattern narrows them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

jobs="${KV_JOBS:-$(nproc)}"
stage() {
    local name="$1"; shift
    local t0=$SECONDS
    "$@"
    echo "== $name: $((SECONDS - t0)) s"
}

stage "install" kv_install_deps
kv_ccache_env
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
configure() {
    cmake -S . -B build/test -G Ninja "${KV_LAUNCHER[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DKV_SANITIZE=ON -DKV_BENCH=OFF -DKV_TEST_FLAGS=-O0 >/dev/null
}
stage "configure" configure
stage "build" cmake --build build/test -j "$jobs"
stage "test" ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600 "$@"
