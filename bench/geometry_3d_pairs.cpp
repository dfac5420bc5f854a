// areas: geometry
// Every spatial pair the identity tool hashes, timed: per pair the peer
// bench's 2000 seeded random poses through Distance and DistanceResult, ns
// per call, and after the run a table of both, their ratio and the marks of
// a pair above 5 us a call or a result above 1.5 times its distance. Run the
// repetitions interleaved (--benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true): the table takes the medians.
#include <cstdio>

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

class PairTable : public PairTimes {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-20s %12s %12s %10s\n", "pair", "Distance ns", "Result ns", "Result/D");
        for (int p = 0; p < kPairCount; ++p) {
            const double d = Median(p, "BM_PairDistance"), r = Median(p, "BM_PairDistanceResult");
            if (d <= 0.0) continue;
            std::printf("%-20s %12.1f %12.1f %10.2f%s%s\n", PairName(p).c_str(), d, r, r / d,
                        d > 5000.0 ? "  above 5 us" : "", r > 1.5 * d ? "  result above 1.5" : "");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PairTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
