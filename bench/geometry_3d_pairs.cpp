// areas: geometry
// Every spatial pair the identity tool hashes, timed: per pair the peer
// bench's 2000 seeded random poses through Distance and DistanceResult, ns
// per call (and the other ordered pairs of the ten shapes, at poses of
// their own), and after the run a table of both, their ratio, the ratio of
// the two measured in one run (BM_PairRatio), the floor the result's one
// allocation sets that ratio, and the marks of a pair above 5 us a call or
// a result above 1.5 times its distance. Run the repetitions
// interleaved (--benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true): the table takes the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_geometry_pairs.h"

namespace {

using namespace geometry_pair_cases;

void BM_PairDistance(benchmark::State& state) {
    RunPairCases(state, [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.Distance(b); });
}

void BM_PairDistanceResult(benchmark::State& state) {
    RunPairCases(state, [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.DistanceResult(b); });
}

void PairArgs(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < kPairCount; ++i) b->Arg(i);
}

BENCHMARK(BM_PairDistance)->Apply(PairArgs);
BENCHMARK(BM_PairDistanceResult)->Apply(PairArgs);

// Both queries of a pair in one run, a pass over its cases each in turn
// (the first swapped every iteration): the machine's drift between two
// separate runs, often more than a tenth on this kind of host, stays out of
// their ratio. Counters: ns per call of each, and "ratio" (result over
// distance). A third pass makes and drops only the result's block (its one
// allocation and release, nothing computed): "block_ns", and "floor", the
// ratio a result that did nothing but allocate its segment would reach.
void RunRatio(benchmark::State& state, const PairCases& c, const std::string& label) {
    using Clock = std::chrono::steady_clock;
    const auto pass = [&](auto query) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kRandomCases; ++i) benchmark::DoNotOptimize(query(*c.a[i], *c.b[i]));
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    const auto distance = [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.Distance(b); };
    const auto result = [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.DistanceResult(b); };
    const auto block = [](const CPrimitive3D&, const CPrimitive3D& b) {
        RtInPlaceRefCountBlock<CSegment3D>* fresh = CSegment3D::NewUnposed(b.boundingRadius);
        RtSharedPtr<CSegment3D> segment;
        segment.Reset(fresh->Object(), fresh);
        return segment;
    };
    double d = 0.0, r = 0.0, k = 0.0;
    bool distanceFirst = true;
    for (auto _ : state) {
        if (distanceFirst) {
            d += pass(distance);
            r += pass(result);
        } else {
            r += pass(result);
            d += pass(distance);
        }
        k += pass(block);
        distanceFirst = !distanceFirst;
    }
    const double calls = static_cast<double>(state.iterations()) * kRandomCases;
    state.counters["distance_ns"] = d / calls;
    state.counters["result_ns"] = r / calls;
    state.counters["ratio"] = d > 0.0 ? r / d : 0.0;
    state.counters["block_ns"] = k / calls;
    state.counters["floor"] = d > 0.0 ? (d + k) / d : 0.0;
    state.SetLabel(label);
}
void BM_PairRatio(benchmark::State& state) {
    const int pair = static_cast<int>(state.range(0));
    RunRatio(state, CachedRandomCases(pair), PairName(pair));
}
BENCHMARK(BM_PairRatio)->Apply(PairArgs);

// The ordered pairs of the ten shapes outside the list above (planes and
// lines against every piece, the flat pieces against each other, ...): the
// same random poses, one pair per argument 10 a + b.
const PairCases& OtherPairCases(int a, int b) {
    static std::map<int, PairCases> all;
    auto it = all.find(10 * a + b);
    if (it != all.end()) return it->second;
    PairCases c;
    std::mt19937_64 rng(5000 + 10 * a + b);
    for (int i = 0; i < kRandomCases; ++i) {
        const Frame3x4 pa = RandomPose(rng), pb = RandomPose(rng);
        c.a.push_back(MakeShape(Shape(a), 0, pa));
        c.b.push_back(MakeShape(Shape(b), 1, pb));
    }
    return all.emplace(10 * a + b, std::move(c)).first->second;
}
std::string OtherPairName(int a, int b) { return std::string(kShapeNames[a]) + "-" + kShapeNames[b]; }
template <class Query>
void RunOtherPair(benchmark::State& state, Query query) {
    const int a = static_cast<int>(state.range(0)) / 10, b = static_cast<int>(state.range(0)) % 10;
    const PairCases& c = OtherPairCases(a, b);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(*c.a[i], *c.b[i]));
        i = i + 1 == kRandomCases ? 0 : i + 1;
    }
    state.SetLabel(OtherPairName(a, b));
}
void BM_OtherPairDistance(benchmark::State& state) {
    RunOtherPair(state, [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.Distance(b); });
}
void BM_OtherPairDistanceResult(benchmark::State& state) {
    RunOtherPair(state, [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.DistanceResult(b); });
}
bool Listed(int x, int y) {
    return std::any_of(std::begin(kPairs), std::end(kPairs), [&](const PairKind& k) { return k.a == x && k.b == y; });
}
void OtherPairArgs(benchmark::internal::Benchmark* b) {
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            if (!Listed(x, y)) b->Arg(10 * x + y);
}
void BM_OtherPairRatio(benchmark::State& state) {
    const int a = static_cast<int>(state.range(0)) / 10, b = static_cast<int>(state.range(0)) % 10;
    RunRatio(state, OtherPairCases(a, b), OtherPairName(a, b));
}
BENCHMARK(BM_OtherPairDistance)->Apply(OtherPairArgs);
BENCHMARK(BM_OtherPairDistanceResult)->Apply(OtherPairArgs);
BENCHMARK(BM_OtherPairRatio)->Apply(OtherPairArgs);

class PairTable : public PairTimes {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PairTimes::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const std::string name = r.benchmark_name();
            if (name.rfind("BM_PairRatio/", 0) != 0 && name.rfind("BM_OtherPairRatio/", 0) != 0) continue;
            const auto ratio = r.counters.find("ratio"), floor = r.counters.find("floor");
            if (ratio != r.counters.end()) paired_[r.report_label].push_back(ratio->second.value);
            if (floor != r.counters.end()) floor_[r.report_label].push_back(floor->second.value);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-20s %12s %12s %10s %10s %10s\n", "pair", "Distance ns", "Result ns", "Result/D", "paired",
                    "floor");
        for (int p = 0; p < kPairCount; ++p) Row(PairName(p), "BM_PairDistance", "BM_PairDistanceResult");
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b) {
                if (!Listed(a, b)) Row(OtherPairName(a, b), "BM_OtherPairDistance", "BM_OtherPairDistanceResult");
            }
    }

private:
    // A pair's line, where it ran.
    void Row(const std::string& label, const char* distance, const char* result) {
        const double d = MedianOf(label, distance), r = MedianOf(label, result), q = PairedMedian(label);
        const double f = MedianOfValues(floor_[label]);
        if (d <= 0.0 && q <= 0.0) return;
        std::printf("%-20s %12.1f %12.1f %10.2f %10.2f %10.2f%s%s%s%s\n", label.c_str(), d, r, d > 0.0 ? r / d : 0.0,
                    q, f, d > 5000.0 ? "  above 5 us" : "", d > 0.0 && r > 1.5 * d ? "  result above 1.5" : "",
                    q > 1.5 ? "  paired above 1.5" : "", f > 1.5 ? "  floor above 1.5" : "");
    }

    // The median of the pair's paired ratios; 0 without any.
    double PairedMedian(const std::string& label) { return MedianOfValues(paired_[label]); }

    std::map<std::string, std::vector<double>> paired_, floor_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PairTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
