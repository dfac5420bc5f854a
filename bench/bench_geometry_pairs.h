// The pair benchmarks' project side: one query over a pair's random cases
// in turn, labelled with the pair's name.
#pragma once

#include <benchmark/benchmark.h>

#include <map>

#include "tools/geometry_pair_cases.h"

namespace geometry_pair_cases {

inline const PairCases& CachedRandomCases(int pair) {
    static std::map<int, PairCases> all;
    auto it = all.find(pair);
    if (it == all.end()) it = all.emplace(pair, RandomCases(pair)).first;
    return it->second;
}

template <class Query>
void RunPairCases(benchmark::State& state, Query query) {
    const int pair = static_cast<int>(state.range(0));
    const PairCases& c = CachedRandomCases(pair);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(*c.a[i], *c.b[i]));
        i = i + 1 == kRandomCases ? 0 : i + 1;
    }
    state.SetLabel(PairName(pair));
}

}  // namespace geometry_pair_cases
