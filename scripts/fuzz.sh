#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for longer than the replay does.
#   scripts/fuzz.sh NAME [SECONDS]     (default 600 seconds)
# NAME is a file of tests/fuzz/targets without .cpp. Builds build/fuzz with
# clang (libFuzzer, ASan, UBSan), fuzzes from the committed corpus into
# build/fuzz/corpus/NAME and leaves any finding in build/fuzz/findings/NAME.
# A finding worth keeping goes into tests/fuzz/corpus/NAME once it is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
name="${1:?usage: scripts/fuzz.sh NAME [SECONDS]}"
seconds="${2:-600}"
if [[ ! -f "tests/fuzz/targets/$name.cpp" ]]; then
    echo "no fuzz target $name (tests/fuzz/targets/$name.cpp)" >&2
    exit 2
fi
source scripts/deps.sh
KV_PACKAGES+=("${KV_FUZZ_PACKAGES[@]}")
kv_install_deps

# The modules link the shared sanitizer runtime, which libFuzzer's program
# then shares with them.
runtime_dir="$(dirname "$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)")"
# Warnings stay warnings here (KV_WERROR off): the fuzz build is no place to
# hold clang's against the code.
kv_ccache_env
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -shared-libasan" \
    -DCMAKE_EXE_LINKER_FLAGS="-shared-libasan -Wl,-rpath,$runtime_dir" \
    -DCMAKE_SHARED_LINKER_FLAGS="-shared-libasan -Wl,-rpath,$runtime_dir" \
    -DKV_SANITIZE=ON -DKV_BENCH=OFF -DKV_FUZZ=ON -DKV_WERROR=OFF "${KV_LAUNCHER[@]}" >/dev/null
cmake --build build/fuzz -j "${KV_JOBS:-3}" --target "fuzz_$name"

work="build/fuzz/corpus/$name"
findings="build/fuzz/findings/$name"
mkdir -p "$work" "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-verify_asan_link_order=0:detect_leaks=1}"
exec "build/fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$name"
