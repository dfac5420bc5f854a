#!/usr/bin/env bash
# Installs what is missing, then builds and tests twice: an optimised build
# with assertions, and an AddressSanitizer + UndefinedBehaviorSanitizer build.
#   scripts/test.sh            both builds
#   scripts/test.sh release    only the optimised build
#   scripts/test.sh sanitize   only the sanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps

jobs="${KV_JOBS:-$(nproc)}"
which="${1:-all}"

run_build() {
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

if [[ "$which" == all || "$which" == release ]]; then
    echo "== release build (-O2, assertions on) =="
    run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1"
fi
if [[ "$which" == all || "$which" == sanitize ]]; then
    echo "== sanitizer build (ASan + UBSan) =="
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
        run_build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DKV_SANITIZE=ON -DKV_BENCH=OFF
fi
