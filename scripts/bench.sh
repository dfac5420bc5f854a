#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in the release
# configuration (build/release, the one scripts/run.sh uses) and runs them.
#   scripts/bench.sh                 build and run every benchmark
#   scripts/bench.sh --build-only    build them only
#   scripts/bench.sh NAME [ARGS]     run bench_NAME with Google Benchmark arguments
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps
kv_ccache_env
cmake -S . -B build/release -G Ninja "${KV_LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DKV_WERROR=ON -DKV_BENCH=ON >/dev/null
targets=$(cmake --build build/release --target help | sed -n 's/^\(bench_[A-Za-z0-9_]*\):.*/\1/p')
if [[ ${1:-} != --build-only && -n ${1:-} ]]; then
    name="bench_$1"; shift
    cmake --build build/release -j "${KV_JOBS:-$(nproc)}" --target "$name"
    exec "build/release/bench/$name" "$@"
fi
# shellcheck disable=SC2086
cmake --build build/release -j "${KV_JOBS:-$(nproc)}" --target $targets
[[ ${1:-} == --build-only ]] && exit 0
for t in $targets; do
    echo "== $t"
    "build/release/bench/$t"
done
