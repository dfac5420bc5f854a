#!/usr/bin/env bash
# Installs missing packages, builds the release configuration and runs
# kvhost on a configuration (by default examples/mc_instance.json): loads
# the modules, brings the objects to OP, runs the tasks, reports the task
# load, takes everything down and checks that nothing was left.
#   scripts/run.sh [CONFIG.json] [--realtime [--pex-port N]] [--trace FILE]
#                  [--axis-trace FILE.csv] [--group-trace FILE.csv]
#                  [--plc-trace FILE.csv] [--planar-trace FILE.csv]
#   scripts/run.sh --list [--trace FILE]
set -euo pipefail
config=""
if [[ $# -gt 0 && $1 != --* ]]; then
    config=$(realpath -- "$1")
    shift
fi
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps
kv_ccache_env
cmake -S . -B build/release -G Ninja "${KV_LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DKV_WERROR=ON >/dev/null
cmake --build build/release -j "${KV_JOBS:-$(nproc)}" --target kvhost
if [[ ${1:-} == --list ]]; then
    exec build/release/bin/kvhost "$@"
fi
exec build/release/bin/kvhost run "${config:-examples/mc_instance.json}" "$@"
