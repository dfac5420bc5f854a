// areas: axis
// CamTable::Evaluate, ns per call: a 1000-point spline table and a table of
// 100 segments of mixed laws, at masters spread over the range.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "axis/cam/cam_table.h"

namespace {

// Times table evaluation on two cam tables that are built once, before the loop starts. Each
// benchmark collects its points through BenchPoint, builds a table from them and passes it to
// RunEvaluate together with random masters drawn from the table's own range. RunEvaluate holds the
// only timed loop and cycles through those masters.
CamPoint BenchPoint(MotionFunctionType type, double master, double slave) {
    CamPoint p{};
    p.FunctionType = static_cast<int16_t>(type);
    p.MasterPosition = master;
    p.SlavePosition = slave;
    // bit_cast carries the pattern into the doubles unchanged; a numeric conversion would turn the
    // integer into a large ordinary value.
    p.SlaveVelocity = p.SlaveAcceleration = p.SlaveJerk = p.SymmetryFactor =
        std::bit_cast<double>(0x7FF8000010BE5E10ull);
    return p;
}

std::vector<double> Masters(double first, double last) {
    // The fixed seed repeats the same masters on every run, which keeps timings comparable.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(first, last);
    std::vector<double> x(4096);
    for (double& v : x) v = u(rng);
    return x;
}

void RunEvaluate(benchmark::State& state, CamTable& table, const std::vector<double>& xs) {
    size_t i = 0;
    double s, v, a, j;
    for (auto _ : state) {
        table.Evaluate(xs[i], &s, &v, &a, &j);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(a);
        // The mask replaces a division and works only for a power of two: with 4096 masters, index
        // 4095 is followed by 0.
        i = (i + 1) & (xs.size() - 1);
    }
}

void BM_SplineTable1000(benchmark::State& state) {
    std::vector<CamPoint> p;
    for (int i = 0; i < 1000; ++i) p.push_back(BenchPoint(MotionFunctionType::CubicSpline, 0.01 * i, std::sin(0.01 * i)));
    // The 1000 points bound 999 segments; no segment follows the last one, so its law is cleared.
    p.back().FunctionType = 0;
    CamTable table(nullptr);
    // There is no return here: after SkipWithError the loop in RunEvaluate runs no iterations.
    if (BuildCamTable(table, {p.data(), 1000}, false, 1) != S_OK_) state.SkipWithError("build failed");
    RunEvaluate(state, table, Masters(0, 9.99));
}
BENCHMARK(BM_SplineTable1000);

void BM_MixedLawTable(benchmark::State& state) {
    // Laws that take any neighbour; a spline pair among them.
    const MotionFunctionType kinds[] = {MotionFunctionType::Polynom5,    MotionFunctionType::Sinusoid,
                                        MotionFunctionType::Polynom3,    MotionFunctionType::BestSinusoid,
                                        MotionFunctionType::Polynom7,    MotionFunctionType::ModSinusoid,
                                        MotionFunctionType::CubicSpline, MotionFunctionType::CubicSpline,
                                        MotionFunctionType::Linear,      MotionFunctionType::Polynom5};
    std::vector<CamPoint> p;
    // Points 6 and 7 of every ten form the spline pair. The slave zigzags, for example 4 at master
    // 3, 2 at master 4 and 6 at master 5, so no segment is flat.
    for (int i = 0; i < 100; ++i) p.push_back(BenchPoint(kinds[i % 10], i, (i % 2) ? 1.0 + i : 0.5 * i));
    // Point 101 only closes the last segment, at master 100.
    p.push_back(BenchPoint(MotionFunctionType::Undefined, 100, 0));
    CamTable table(nullptr);
    if (BuildCamTable(table, {p.data(), static_cast<uint32_t>(p.size())}, false, 0) != S_OK_)
        state.SkipWithError("build failed");
    RunEvaluate(state, table, Masters(0, 100));
}
BENCHMARK(BM_MixedLawTable);

}  // namespace
