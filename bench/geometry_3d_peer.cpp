// areas: geometry
// The spatial pair distances beside the public collision library: per pair,
// the same 2000 seeded random poses (a mix of separated, touching and
// overlapping placements) through the entities' Distance and DistanceResult
// and through the library's distance, ns per call, and after the run a table
// of both and the ratio. Without the library only the project's side runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_geometry_pairs.h"

#if __has_include(<fcl/fcl.h>)
#include <fcl/fcl.h>
#define KV_PEER_HAVE_FCL 1
#endif

namespace {

using namespace geometry_pair_cases;

// The first pairs of the shared list: spheres, boxes, cylinders, triangles.
constexpr int kPeerPairs = 11;

void BM_ProjectDistance(benchmark::State& state) {
    RunPairCases(state, [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.Distance(b); });
}

void BM_ProjectDistanceResult(benchmark::State& state) {
    RunPairCases(state, [](const CPrimitive3D& a, const CPrimitive3D& b) { return a.DistanceResult(b); });
}

#if KV_PEER_HAVE_FCL
std::shared_ptr<fcl::CollisionGeometryd> PeerShape(Shape s, int side) {
    switch (s) {
        case kSphere: return std::make_shared<fcl::Sphered>(side == 0 ? 0.5 : 0.7);
        case kBox: return std::make_shared<fcl::Boxd>(side == 0 ? 1.0 : 1.4, 0.8, side == 0 ? 0.6 : 1.1);
        case kCylinder: return std::make_shared<fcl::Cylinderd>(side == 0 ? 0.4 : 0.5, side == 0 ? 1.2 : 0.9);
        case kTriangle:
            return std::make_shared<fcl::TrianglePd>(fcl::Vector3d(kTri[0].x, kTri[0].y, kTri[0].z),
                                                     fcl::Vector3d(kTri[1].x, kTri[1].y, kTri[1].z),
                                                     fcl::Vector3d(kTri[2].x, kTri[2].y, kTri[2].z));
        default: return nullptr;
    }
}

fcl::Transform3d PeerPose(const Frame3x4& f) {
    fcl::Matrix3d R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R(r, c) = f.R(r, c);
    fcl::Transform3d T = fcl::Transform3d::Identity();
    T.linear() = R;
    T.translation() = fcl::Vector3d(f.t.x, f.t.y, f.t.z);
    return T;
}

struct PeerCases {
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> a, b;
};

const PeerCases& Peers(int pair) {
    static std::map<int, PeerCases> all;
    auto it = all.find(pair);
    if (it != all.end()) return it->second;
    PeerCases c;
    std::mt19937_64 rng(1000 + pair);
    const auto ga = PeerShape(kPairs[pair].a, 0), gb = PeerShape(kPairs[pair].b, 1);
    for (int i = 0; i < kRandomCases; ++i) {
        const Frame3x4 pa = RandomPose(rng), pb = RandomPose(rng);
        c.a.push_back(std::make_unique<fcl::CollisionObjectd>(ga, PeerPose(pa)));
        c.b.push_back(std::make_unique<fcl::CollisionObjectd>(gb, PeerPose(pb)));
    }
    return all.emplace(pair, std::move(c)).first->second;
}

void BM_PeerDistance(benchmark::State& state) {
    const PeerCases& c = Peers(static_cast<int>(state.range(0)));
    const fcl::DistanceRequestd request;
    int i = 0;
    for (auto _ : state) {
        fcl::DistanceResultd result;
        benchmark::DoNotOptimize(fcl::distance(c.a[i].get(), c.b[i].get(), request, result));
        i = i + 1 == kRandomCases ? 0 : i + 1;
    }
    state.SetLabel(PairName(static_cast<int>(state.range(0))));
}
#endif

// Each run warmed up first: the first pair measured otherwise pays the
// process's start (cold caches, the clock still rising) on one side only.
void PairArgs(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < kPeerPairs; ++i) b->Arg(i);
    b->MinWarmUpTime(0.05);
}

BENCHMARK(BM_ProjectDistance)->Apply(PairArgs);
BENCHMARK(BM_ProjectDistanceResult)->Apply(PairArgs);
#if KV_PEER_HAVE_FCL
BENCHMARK(BM_PeerDistance)->Apply(PairArgs);
#endif

// The side-by-side table of the project's and the peer's medians.
class PeerTable : public PairTimes {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-18s %12s %12s %12s %10s %10s\n", "pair", "Distance ns", "Result ns", "peer ns", "D/peer",
                    "Result/D");
        for (int pair = 0; pair < kPeerPairs; ++pair) {
            const double d = Median(pair, "BM_ProjectDistance"), r = Median(pair, "BM_ProjectDistanceResult"),
                         p = Median(pair, "BM_PeerDistance");
            std::printf("%-18s %12.1f %12.1f %12.1f %10.2f %10.2f\n", PairName(pair).c_str(), d, r, p,
                        p > 0.0 ? d / p : 0.0, d > 0.0 ? r / d : 0.0);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PeerTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
