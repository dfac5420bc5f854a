// The segment's rim search against a circle works out the angle of the
// chosen root alone where the choice is clear: held to the least distance
// of the rim from the segment (sampled and refined in long double), its
// pair on the segment and the rim, over free poses, ties of the mirrored
// angles, choices at the edge of the tolerance, candidates at the segment's
// end plane, quarter turns on a grid and degenerate sizes; the disc's
// results to the least distance along the segment; and the library's angle
// round trip held to the slack the choice counts on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <random>
#include <vector>

#include "geometry/2d/closest_points_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/sphere_ends_3d.h"
#include "math/tolerant_compare.h"
#include "math/roots/roots.h"

namespace {
namespace segment_circle_rim_3d_test_detail {

using namespace geo3dtest;

// ---- the truth, in long double

struct Lv {
    long double x, y, z;
};
Lv L3(const Vec3& v) { return {v.x, v.y, v.z}; }
long double Len(long double x, long double y, long double z) { return std::sqrt(x * x + y * y + z * z); }

// The segment of length L posed by P (in the circle's frame): its ends.
struct Seg {
    Lv a, b;
};
Seg SegmentOf(double L, const Frame3x4& P) {
    const Lv t = L3(P.t), x = L3(Column(P.R, 0));
    const long double h = static_cast<long double>(L) / 2.0L;
    return {{t.x - h * x.x, t.y - h * x.y, t.z - h * x.z}, {t.x + h * x.x, t.y + h * x.y, t.z + h * x.z}};
}

// The point at parameter s in [0, 1] and the distance of p to the segment.
Lv At(const Seg& g, long double s) {
    return {g.a.x + s * (g.b.x - g.a.x), g.a.y + s * (g.b.y - g.a.y), g.a.z + s * (g.b.z - g.a.z)};
}
long double ToSegment(const Seg& g, const Lv& p) {
    const Lv d{g.b.x - g.a.x, g.b.y - g.a.y, g.b.z - g.a.z};
    const long double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    long double s = dd > 0.0L ? ((p.x - g.a.x) * d.x + (p.y - g.a.y) * d.y + (p.z - g.a.z) * d.z) / dd : 0.0L;
    s = s < 0.0L ? 0.0L : s > 1.0L ? 1.0L : s;
    const Lv q = At(g, s);
    return Len(p.x - q.x, p.y - q.y, p.z - q.z);
}

// The least of f over [lo, hi] by golden sections: exact for a function
// with one minimum there (convex, or a sample's neighbourhood), to the
// long double's resolution after 90 steps (60 leave 3e-13 of the bracket,
// which moves a length by at most that of the radius).
template <class F>
long double GoldenMin(F f, long double lo, long double hi, int steps = 90) {
    const long double g = (std::sqrt(5.0L) - 1.0L) / 2.0L;
    long double a = hi - g * (hi - lo), b = lo + g * (hi - lo), fa = f(a), fb = f(b);
    for (int k = 0; k < steps; ++k) {
        if (fa <= fb) {
            hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = f(a);
        } else {
            lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = f(b);
        }
    }
    return std::fmin(std::fmin(fa, fb), std::fmin(f(lo), f(hi)));
}

// The segment's distance to the circle: the rim's distance to the segment
// sampled at 128 angles and each sampled minimum refined between its
// neighbours. (The distance along the rim has at most four minima, which
// the samples tell apart but for the ties they approach, where either
// minimum has the same length.)
long double RimTruth(double L, double radius, const Frame3x4& P) {
    const Seg g = SegmentOf(L, P);
    const long double r = radius > 0.0 ? radius : 0.0;
    const auto f = [&](long double th) { return ToSegment(g, {r * std::cos(th), r * std::sin(th), 0.0L}); };
    constexpr int kN = 128;
    const long double step = 2.0L * static_cast<long double>(M_PI) / kN;
    static const auto kRim = [] {
        std::array<std::array<long double, 2>, kN> t{};
        for (int i = 0; i < kN; ++i) t[i] = {std::cos(2.0L * static_cast<long double>(M_PI) * i / kN),
                                             std::sin(2.0L * static_cast<long double>(M_PI) * i / kN)};
        return t;
    }();
    long double v[kN];
    for (int i = 0; i < kN; ++i) v[i] = ToSegment(g, {r * kRim[i][0], r * kRim[i][1], 0.0L});
    long double best = HUGE_VALL;
    for (int i = 0; i < kN; ++i) {
        const long double before = v[(i + kN - 1) % kN], after = v[(i + 1) % kN];
        if (v[i] <= before && v[i] <= after) best = std::fmin(best, GoldenMin(f, step * (i - 1), step * (i + 1), 60));
    }
    return best;
}

// The segment's distance to the disc: convex along the segment.
long double ToDisc(long double r, const Lv& p) {
    const long double rho = std::sqrt(p.x * p.x + p.y * p.y);
    return rho <= r ? std::fabs(p.z) : Len(rho - r, 0.0L, p.z);
}
long double DiscTruth(double L, double radius, const Frame3x4& P) {
    const Seg g = SegmentOf(L, P);
    const long double r = radius > 0.0 ? radius : 0.0;
    return GoldenMin([&](long double s) { return ToDisc(r, At(g, s)); }, 0.0L, 1.0L);
}

// ---- the cases

struct RimCase {
    double L, r;
    Frame3x4 P;    // the segment's pose in the circle's frame
};

// The segment along direction u through the point m, of length L.
RimCase Along(double L, double r, const Vec3& u, const Vec3& m) {
    return {L, r, Frame3x4{RotationAlongDirection(u), m}};
}

// The roots are polished to 1e-12 and the choice keeps the first candidate
// unless a later one is clearly (1e-12) nearer: the length stands within a
// few 1e-12 of the least, relative to the case's size (seen: 5e-13).
constexpr double kTol = 1e-11;

// The size the roundings scale with: the lengths and the distance from the
// centre.
double Scale(const RimCase& c) { return std::fabs(c.L) + std::fabs(c.r) + std::sqrt(Dot(c.P.t, c.P.t)); }

// The answer's own pair: `from` on the segment and `to` on the round piece
// (on the rim, or in the disc for a disc), their gap the length; and the
// length the truth's to within tol (above) or rounding (below: the pair's
// gap cannot undercut the least one).
void ExpectPair(const RimCase& c, bool disc, double w, const Vec3& from, const Vec3& to, long double truth,
                double tol) {
    const double round = 64.0 * DBL_EPSILON * (1.0 + Scale(c));
    ASSERT_TRUE(std::isfinite(w)) << w;
    EXPECT_LE(w, truth + tol) << "truth " << static_cast<double>(truth);
    EXPECT_GE(w, truth - round) << "truth " << static_cast<double>(truth);
    EXPECT_NEAR(w, std::sqrt(Dot(to - from, to - from)), round);
    EXPECT_LE(static_cast<double>(ToSegment(SegmentOf(c.L, c.P), L3(from))), round);
    const double r = c.r > 0.0 ? c.r : 0.0, rho = std::hypot(to.x, to.y);
    EXPECT_LE(std::fabs(to.z), round);
    if (disc) {
        EXPECT_LE(rho, r + round);
    } else {
        EXPECT_NEAR(rho, r, round);
    }
}

// Every case: the answer's pair at the least distance the truth finds
// (cases named in `skip` left out).
void ExpectTruth(const std::vector<RimCase>& cases, bool disc = false, const std::vector<size_t>& skip = {}) {
    for (size_t i = 0; i < cases.size(); ++i) {
        if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
        const RimCase& c = cases[i];
        Vec3 from{NAN, NAN, NAN}, to{NAN, NAN, NAN};
        const double w = disc ? SegmentDiscPoints(c.L, c.r, c.P, from, to) : SegmentCirclePoints(c.L, c.r, c.P, from, to);
        const long double truth = disc ? DiscTruth(c.L, c.r, c.P) : RimTruth(c.L, c.r, c.P);
        SCOPED_TRACE(testing::Message() << "case " << i << " L " << c.L << " r " << c.r);
        const int failed = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        ExpectPair(c, disc, w, from, to, truth, kTol * (1.0 + Scale(c)));
        if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failed) return;
    }
}

std::vector<RimCase> FreeCases() {
    std::mt19937_64 rng(41207);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.01, 3.0), radius(0.05, 2.0);
    std::vector<RimCase> cases;
    for (int i = 0; i < 4000; ++i) {
        const double r = radius(rng);
        Frame3x4 P = RandomFrame(rng, 1.5 * r);
        cases.push_back({size(rng), r, P});
    }
    return cases;
}

// Lines in the circle's xz-plane give the angles +-theta the same length
// (the first stays); lines moved off it by eps part them by about eps, and
// a sweep of eps crosses the tolerance of the choice (1e-12), where the
// lengths the cheap angles give cannot tell.
std::vector<RimCase> MirroredCases() {
    std::mt19937_64 rng(8812);
    std::uniform_real_distribution<double> u(-1.0, 1.0), radius(0.2, 1.5);
    std::vector<RimCase> cases;
    for (int i = 0; i < 40; ++i) {
        const double r = radius(rng);
        const Vec3 dir{u(rng), 0.0, 0.3 + std::fabs(u(rng))}, m{1.5 * r * u(rng), 0.0, 0.8 * r * u(rng)};
        for (int k = 0; k <= 400; ++k) {
            const double eps = (k % 2 == 0 ? 1.0 : -1.0) * 1e-14 * k;
            cases.push_back(Along(4.0 * r, r, dir, {m.x, m.y + eps, m.z}));
            cases.push_back(Along(4.0 * r, r, {dir.x, dir.y + eps, dir.z}, m));
        }
    }
    return cases;
}

// Lines through the circle's centre give two opposite rim points (two
// roots) the same length; raised by eps off the centre one of them wins,
// and the search first takes it at some eps* (found by bisection on its
// answer). Around eps* the two lengths stand about 1e-12 apart, where
// the lengths the cheap angles give cannot tell.
std::vector<RimCase> TieCases() {
    std::mt19937_64 rng(8812);
    std::uniform_real_distribution<double> u(-1.0, 1.0), radius(0.2, 1.5);
    std::vector<RimCase> cases;
    for (int i = 0; i < 40; ++i) {
        const double r = radius(rng);
        Vec3 dir{u(rng), u(rng), u(rng)};
        if (std::fabs(dir.z) < 0.2 || std::hypot(dir.x, dir.y) < 0.2) continue;
        dir = (1.0 / std::sqrt(Dot(dir, dir))) * dir;
        const auto at = [&](double eps) { return Along(4.0 * r, r, dir, {0.0, 0.0, eps}); };
        // Which of the two rim points the search answers.
        const auto side = [&](double eps) {
            const RimCase c = at(eps);
            Vec3 from, to;
            SegmentCirclePoints(c.L, c.r, c.P, from, to);
            return to.x * dir.x + to.y * dir.y > 0.0;
        };
        cases.push_back(at(0.0));
        for (const double sign : {1.0, -1.0}) {
            double lo = 0.0, hi = sign * 1e-9;
            if (side(lo) == side(hi)) continue;
            for (int k = 0; k < 100; ++k) {
                const double mid = 0.5 * (lo + hi);
                (side(mid) == side(lo) ? lo : hi) = mid;
            }
            for (int k = -150; k <= 150; ++k) cases.push_back(at(hi * (1.0 + 1e-3 * k)));
        }
    }
    return cases;
}

// The line's nearest rim point standing at the segment's end plane: the
// segment ends k 1e-13 short of or beyond the foot, across the end test's
// threshold (1e-12 beyond the end) and through it.
std::vector<RimCase> EndPlaneCases() {
    std::mt19937_64 rng(5533);
    std::uniform_real_distribution<double> u(-1.0, 1.0), radius(0.2, 1.5), phi(-M_PI, M_PI);
    std::vector<RimCase> cases;
    for (int i = 0; i < 60; ++i) {
        const double r = radius(rng), a = phi(rng);
        const Vec3 rim{r * std::cos(a), r * std::sin(a), 0.0};
        // Off the rim along its outward normal and the axis, along a
        // direction across both.
        const Vec3 out{std::cos(a), std::sin(a), 0.0}, along{-std::sin(a), std::cos(a), 0.7 * u(rng)};
        // Every other line through the rim point itself (the line touches).
        const double off = i % 2 == 0 ? 0.0 : 0.3 * r * std::fabs(u(rng)) + 1e-3;
        const Vec3 foot = rim + off * out + Vec3{0.0, 0.0, i % 2 == 0 ? 0.0 : 0.2 * r * u(rng)};
        const double n = std::sqrt(Dot(along, along));
        const Vec3 dir = (1.0 / n) * along;
        for (int k = -40; k <= 40; ++k) {
            const double L = 2.0 * r, shift = L / 2.0 + 1e-13 * k;
            // The segment's end at the foot, moved along the line by k 1e-13.
            cases.push_back({L, r, Frame3x4{RotationAlongDirection(dir), foot - shift * dir}});
            cases.push_back({L, r, Frame3x4{RotationAlongDirection(dir), foot + shift * dir}});
        }
    }
    return cases;
}

// Quarter turns about the axes and positions on a 0.1 grid: lines through
// the centre, along the axis, parallel to the plane, ties everywhere.
std::vector<RimCase> GridCases() {
    std::mt19937_64 rng(907);
    const double q = M_PI / 2.0;
    std::vector<RimCase> cases;
    for (int i = 0; i < 3000; ++i) {
        const RotationMatrix a = AxisAngle({1, 0, 0}, q * static_cast<double>(rng() % 4));
        const RotationMatrix b = AxisAngle({0, 1, 0}, q * static_cast<double>(rng() % 4));
        const RotationMatrix c = AxisAngle({0, 0, 1}, q * static_cast<double>(rng() % 4));
        Frame3x4 P{a, {0.1 * static_cast<double>(static_cast<int>(rng() % 21) - 10),
                       0.1 * static_cast<double>(static_cast<int>(rng() % 21) - 10),
                       0.1 * static_cast<double>(static_cast<int>(rng() % 21) - 10)}};
        PreMultiplyFrame(P, Frame3x4{b, {}});
        PreMultiplyFrame(P, Frame3x4{c, {}});
        // Tilted a little or not at all, so that a line stands off the plane.
        if (i % 3 == 1) PreMultiplyFrame(P, Frame3x4{AxisAngle({1, 1, 0}, 1e-3 * static_cast<double>(rng() % 5)), {}});
        cases.push_back({0.1 * static_cast<double>(1 + rng() % 20), 0.1 * static_cast<double>(1 + rng() % 10), P});
    }
    return cases;
}

// No radius, a radius below the tolerance, segments without length, very
// long and far away, lines through the centre along the axis and beside it.
std::vector<RimCase> DegenerateCases() {
    std::mt19937_64 rng(66);
    std::vector<RimCase> cases;
    for (int i = 0; i < 600; ++i) {
        const Frame3x4 P = RandomFrame(rng, 1.0);
        const double r = i % 6 == 0 ? 0.0 : i % 6 == 1 ? 1e-13 : 0.7;
        const double L = i % 5 == 0 ? 0.0 : i % 5 == 1 ? 1e-13 : i % 5 == 2 ? 1e6 : 1.3;
        cases.push_back({L, r, P});
        Frame3x4 far = P;
        far.t = 1e5 * far.t;
        cases.push_back({L, r, far});
    }
    for (int k = -5; k <= 5; ++k) {
        cases.push_back(Along(2.0, 1.0, {0.0, 0.0, 1.0}, {1e-13 * k, 0.0, 0.5}));
        cases.push_back(Along(2.0, 1.0, {1e-13 * k, 0.0, 1.0}, {0.0, 1e-13 * k, 0.0}));
        cases.push_back(Along(2.0, 1.0, {0.0, 0.0, 1.0}, {1.0 + 1e-13 * k, 0.0, 0.0}));
    }
    return cases;
}

TEST(SegmentCircleRim3D, ChosenAngleReachesTheLeastDistance) {
    {
        SCOPED_TRACE("free");
        ExpectTruth(FreeCases());
    }
    {
        SCOPED_TRACE("mirrored angles");
        ExpectTruth(MirroredCases());
    }
    {
        SCOPED_TRACE("tied roots");
        ExpectTruth(TieCases());
    }
    {
        SCOPED_TRACE("end plane");
        ExpectTruth(EndPlaneCases());
    }
    {
        SCOPED_TRACE("grid");
        ExpectTruth(GridCases());
    }
    {
        SCOPED_TRACE("degenerate");
        ExpectTruth(DegenerateCases());
    }
}

// The disc's results through the rim search, the segment's points among
// them: the least distance to the disc, along the segment (where it is
// convex), with the answer's pair in the disc.
TEST(SegmentCircleRim3D, DiscPointsReachTheLeastDistance) {
    std::vector<RimCase> cases = FreeCases();
    for (const std::vector<RimCase>& more : {MirroredCases(), TieCases()}) cases.insert(cases.end(), more.begin(), more.end());
    ExpectTruth(cases, true);
}

// The choice takes cos(acos(x)) as x and sin(acos(x)) as sqrt((1 - x)(1 + x))
// within 2e-15: the library keeps both within a third of that, over the
// whole range, next to the ends and next to 0.
TEST(SegmentCircleRim3D, AngleRoundTripStaysWithinTheChoicesSlack) {
    std::vector<double> xs;
    for (int i = -20000; i <= 20000; ++i) xs.push_back(i / 20000.0);
    for (double x = 1.0, y = -1.0, z = 0.0; xs.size() < 60000; ) {
        x = std::nextafter(x, 0.0), y = std::nextafter(y, 0.0), z = std::nextafter(z, 1.0);
        xs.push_back(x), xs.push_back(y), xs.push_back(z), xs.push_back(-z);
    }
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 100000; ++i) xs.push_back(u(rng));
    double worstCos = 0.0, worstSin = 0.0;
    for (const double x : xs) {
        const double theta = std::acos(x), ss = (1.0 - x) * (1.0 + x);
        worstCos = std::fmax(worstCos, std::fabs(std::cos(theta) - x));
        worstSin = std::fmax(worstSin, std::fabs(std::sin(theta) - std::sqrt(ss > 0.0 ? ss : 0.0)));
    }
    EXPECT_LE(worstCos, 2e-15 / 3.0);
    EXPECT_LE(worstSin, 2e-15 / 3.0);
}

// Lines within 2e-3 of the circle's axis' direction, 0.6 from it: the rim
// quartic's two small roots (1e-6) stand 1e11 from its other two, and the
// search reaches the least distance only when the quartic finder keeps them
// real.
TEST(SegmentCircleRim3D, NearlyAxialLinesReachTheLeastDistance) {
    const std::vector<RimCase> grid = GridCases();
    ExpectTruth({grid[499], grid[1726]});
}

}  // namespace segment_circle_rim_3d_test_detail
}  // namespace
