// Identity check for speed work on the spatial pair distances: every
// Distance and DistanceResult over seeded poses per pair (the peer bench's
// cases, random poses, quarter turns on a grid where ties abound, and
// overlapping placements), hashed per pair. A change meant to be faster only
// prints the same hashes; where a routine changes its method, `dump` writes
// the raw answers and `compare` holds two dumps to each other.
//   geometry_identity                  print the hashes
//   geometry_identity dump FILE        the same, and every answer to FILE
//   geometry_identity compare OLD NEW  per pair: answers differing, the largest
//                                      distance and end point difference
//   geometry_identity count PAIR Q     10 passes of the peer bench's cases of pair
//                                      number PAIR through Distance (Q 0) or
//                                      DistanceResult (Q 1), in CountQueries: run
//                                      under callgrind --toggle-collect=*CountQueries*
//                                      and divide by 20 000
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/3d/primitives_3d.h"
#include "math/frames/frame_algebra.h"
#include "tools/geometry_pair_cases.h"
#include "tools/identity_hash.h"

namespace {

using namespace geometry_pair_cases;

// Quarter turns about the axes, positions on a 0.1 grid: faces, edges and
// axes parallel, nearest pairs tied.
Frame3x4 GridPose(std::mt19937_64& rng) {
    const double q = M_PI / 2.0;
    Frame3x4 f{RotationFromRotationVector({q * static_cast<double>(rng() % 4), 0.0, 0.0}), {}};
    const RotationMatrix y = RotationFromRotationVector({0.0, q * static_cast<double>(rng() % 4), 0.0});
    const RotationMatrix z = RotationFromRotationVector({0.0, 0.0, q * static_cast<double>(rng() % 4)});
    PreMultiplyFrame(f, Frame3x4{y, {}});
    PreMultiplyFrame(f, Frame3x4{z, {}});
    f.t = {0.1 * static_cast<double>(static_cast<int>(rng() % 31) - 15), 0.1 * static_cast<double>(static_cast<int>(rng() % 31) - 15),
           0.1 * static_cast<double>(static_cast<int>(rng() % 31) - 15)};
    return f;
}

// Random turns, the pieces close together (touching, overlapping, near).
Frame3x4 NearPose(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return Frame3x4{RotationFromRotationVector({3.0 * u(rng), 3.0 * u(rng), 3.0 * u(rng)}),
                    {0.8 * u(rng), 0.8 * u(rng), 0.8 * u(rng)}};
}

constexpr int kBenchCases = 2000, kGridCases = 8000, kNearCases = 8000;

struct Answer {
    double distance;
    double end[6];    // NaN when no result
};

std::vector<Answer> Answers(int pair) {
    std::vector<Answer> out;
    const auto run = [&](const Frame3x4& pa, const Frame3x4& pb) {
        const auto a = MakeShape(kPairs[pair].a, 0, pa), b = MakeShape(kPairs[pair].b, 1, pb);
        Answer x{};
        x.distance = a->Distance(*b);
        const RtSharedPtr<CSegment3D> r = a->DistanceResult(*b);
        if (r) {
            const Vec3 s = r->GetStart(), e = r->GetEnd();
            const double v[6] = {s.x, s.y, s.z, e.x, e.y, e.z};
            std::memcpy(x.end, v, sizeof v);
        } else {
            for (double& v : x.end) v = NAN;
        }
        out.push_back(x);
    };
    std::mt19937_64 bench(1000 + pair);
    for (int i = 0; i < kBenchCases; ++i) {
        const Frame3x4 pa = RandomPose(bench), pb = RandomPose(bench);
        run(pa, pb);
    }
    std::mt19937_64 rng(77 + pair);
    for (int i = 0; i < kGridCases; ++i) {
        const Frame3x4 pa = GridPose(rng), pb = GridPose(rng);
        run(pa, pb);
    }
    for (int i = 0; i < kNearCases; ++i) {
        const Frame3x4 pa = NearPose(rng), pb = NearPose(rng);
        run(pa, pb);
    }
    return out;
}

int Print(const char* dumpFile) {
    FILE* dump = dumpFile ? std::fopen(dumpFile, "wb") : nullptr;
    if (dumpFile && !dump) return 1;
    for (int p = 0; p < kPairCount; ++p) {
        const std::vector<Answer> all = Answers(p);
        IdentityHash distance, result;
        for (const Answer& x : all) {
            distance.d(x.distance);
            for (double v : x.end) result.d(v);
        }
        std::printf("%-20s Distance %016llx  DistanceResult %016llx\n", PairName(p).c_str(),
                    static_cast<unsigned long long>(distance.h), static_cast<unsigned long long>(result.h));
        if (dump) std::fwrite(all.data(), sizeof(Answer), all.size(), dump);
    }
    if (dump) std::fclose(dump);
    return 0;
}

bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

int Compare(const char* oldFile, const char* newFile) {
    FILE* fa = std::fopen(oldFile, "rb");
    FILE* fb = std::fopen(newFile, "rb");
    if (!fa || !fb) return 1;
    const size_t n = kBenchCases + kGridCases + kNearCases;
    std::vector<Answer> a(n), b(n);
    int status = 0;
    for (int p = 0; p < kPairCount; ++p) {
        if (std::fread(a.data(), sizeof(Answer), n, fa) != n || std::fread(b.data(), sizeof(Answer), n, fb) != n) return 1;
        int distances = 0, results = 0, far = 0, first = -1;
        double dd = 0.0, de = 0.0;
        for (size_t i = 0; i < n; ++i) {
            if (!Same(a[i].distance, b[i].distance)) {
                ++distances;
                dd = std::fmax(dd, std::isfinite(a[i].distance - b[i].distance) ? std::fabs(a[i].distance - b[i].distance) : HUGE_VAL);
            }
            bool differs = false;
            for (int k = 0; k < 6; ++k) {
                if (Same(a[i].end[k], b[i].end[k])) continue;
                differs = true;
                const double g = a[i].end[k] - b[i].end[k];
                de = std::fmax(de, std::isfinite(g) ? std::fabs(g) : HUGE_VAL);
            }
            results += differs;
            bool beyond = !Same(a[i].distance, b[i].distance) && !(std::fabs(a[i].distance - b[i].distance) <= 1e-12);
            for (int k = 0; k < 6; ++k) beyond = beyond || (!Same(a[i].end[k], b[i].end[k]) && !(std::fabs(a[i].end[k] - b[i].end[k]) <= 1e-12));
            if (beyond && far++ == 0) first = static_cast<int>(i);
        }
        if (dd > 1e-12 || de > 1e-12) status = 2;
        std::printf("%-20s Distance %5d differ (max %.3g)  DistanceResult %5d differ (max %.3g)", PairName(p).c_str(),
                    distances, dd, results, de);
        if (far > 0) std::printf("  %d beyond 1e-12, first case %d", far, first);
        std::printf("\n");
    }
    std::fclose(fa);
    std::fclose(fb);
    return status;
}

// The timed loop of `count`: the result's release included.
[[gnu::noinline]] double CountQueries(const std::vector<RtSharedPtr<CPrimitive3D>>& a,
                                      const std::vector<RtSharedPtr<CPrimitive3D>>& b, bool result) {
    double sum = 0.0;
    for (int pass = 0; pass < 10; ++pass) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (!result) {
                sum += a[i]->Distance(*b[i]);
            } else if (const RtSharedPtr<CSegment3D> r = a[i]->DistanceResult(*b[i])) {
                sum += r->length;
            }
        }
    }
    return sum;
}

int Count(int pair, int query) {
    if (pair < 0 || pair >= kPairCount || query < 0 || query > 1) return 1;
    const PairCases c = RandomCases(pair);
    std::printf("%s %s %.17g\n", PairName(pair).c_str(), query ? "DistanceResult" : "Distance",
                CountQueries(c.a, c.b, query == 1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "count") == 0) return Count(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Print(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3]);
    return Print(nullptr);
}
