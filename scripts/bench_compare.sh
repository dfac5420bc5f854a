#!/usr/bin/env bash
# Runs one benchmark program for two commits side by side on this machine
# and prints each benchmark's mean and median ns per call and new/old.
#
#   scripts/bench_compare.sh OLD [NEW] [BENCH]
#
# OLD and NEW are commits (NEW defaults to the working tree). BENCH is the
# name of a file in bench/ (default planner_moves); the working tree's copy
# is built for both, so an older commit without it is measured too. OLD is
# checked out in a worktree under build/compare, NEW (when given) as well,
# each built in a folder of its own there.
set -euo pipefail

old=${1:?usage: bench_compare.sh OLD [NEW] [BENCH]}
new=${2:-}
bench=${3:-planner_moves}
root=$(git rev-parse --show-toplevel)
work="$root/build/compare"
mkdir -p "$work"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work}

# Source tree of a commit: a worktree at it, with the bench file and the
# bench headers of the working tree.
tree_of() {
    local commit=$1 dir="$work/src-$1"
    if [ ! -d "$dir" ]; then
        git -C "$root" worktree add --detach "$dir" "$commit" >/dev/null
    else
        git -C "$dir" checkout -q --detach "$commit"
    fi
    cp "$root/bench/$bench.cpp" "$dir/bench/$bench.cpp"
    # and the bench headers it may include
    cp "$root"/bench/*.h "$dir/bench/"
    echo "$dir"
}

build() {
    local src=$1 out=$2
    cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DKV_BENCH=ON >/dev/null
    cmake --build "$out" -j3 --target "bench_$bench" >/dev/null
}

# One build folder per source tree: a CMake cache is bound to its source.
old_src=$(tree_of "$old")
old_build="$work/build-$old"
build "$old_src" "$old_build"
if [ -n "$new" ]; then
    new_src=$(tree_of "$new")
    new_build="$work/build-$new"
else
    new_src=$root
    new_build="$work/build-new"
fi
build "$new_src" "$new_build"

old_bin=$(find "$old_build" -name "bench_$bench" -type f | head -1)
new_bin=$(find "$new_build" -name "bench_$bench" -type f | head -1)
# Alternate the two programs, twice each, so drifts of the machine fall on both.
for round in 1 2; do
    "$old_bin" --benchmark_format=json --benchmark_out="$work/old-$round.json" --benchmark_out_format=json >/dev/null
    "$new_bin" --benchmark_format=json --benchmark_out="$work/new-$round.json" --benchmark_out_format=json >/dev/null
done

python3 - "$work" "$old" "${new:-working tree}" <<'EOF'
import json, sys
work, old, new = sys.argv[1:4]

def load(side):
    # name -> {"mean": [...], "median": [...]}, over the rounds
    out = {}
    for r in (1, 2):
        for b in json.load(open(f"{work}/{side}-{r}.json"))["benchmarks"]:
            agg = b.get("aggregate_name")
            if agg not in ("mean", "median"):
                continue
            name = b["run_name"]
            out.setdefault(name, {}).setdefault(agg, []).append(b["real_time"])
    return {k: {a: min(v) for a, v in d.items()} for k, d in out.items()}

o, n = load("old"), load("new")
print(f"old: {old}   new: {new}   (ns per call, best of two rounds)")
print(f"{'benchmark':30} {'old mean':>10} {'new mean':>10} {'ratio':>7} {'old med':>10} {'new med':>10} {'ratio':>7}")
for name in o:
    if name not in n:
        continue
    a, b = o[name], n[name]
    print(f"{name:30} {a['mean']:10.1f} {b['mean']:10.1f} {b['mean'] / a['mean']:7.2f} "
          f"{a['median']:10.1f} {b['median']:10.1f} {b['median'] / a['median']:7.2f}")
EOF
