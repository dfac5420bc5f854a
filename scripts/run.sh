#!/usr/bin/env bash
# Installs missing packages, builds the release configuration and runs
# kvhost, which loads, starts, stops and unloads the four modules.
#   scripts/run.sh [--list] [--trace FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" >/dev/null
cmake --build build/release -j "${KV_JOBS:-$(nproc)}" --target kvhost
exec build/release/bin/kvhost "$@"
