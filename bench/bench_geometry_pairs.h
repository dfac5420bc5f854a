// The pair benchmarks' project side: one query over a pair's random cases
// in turn, labelled with the pair's name.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

// Collects ns per call by pair label and benchmark family; a table printed
// after the run takes the median of the repetitions (run them interleaved
// with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
class PairTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const std::string name = r.benchmark_name();
            times_[r.report_label][name.substr(0, name.find('/'))].push_back(r.GetAdjustedRealTime());
        }
    }

protected:
    // The median of the pair's runs of the family; 0 without any.
    double Median(int pair, const char* family) { return MedianOf(PairName(pair), family); }
    // The same by the runs' label.
    double MedianOf(const std::string& label, const char* family) { return MedianOfValues(times_[label][family]); }
    // The median of the values; 0 without any.
    static double MedianOfValues(std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    }

private:
    std::map<std::string, std::map<std::string, std::vector<double>>> times_;
};

}  // namespace geometry_pair_cases
