// The segment's rim search against a circle works out the angle of the
// chosen root alone where the choice is clear: held bit for bit to the
// search as first written (every root's angle, every candidate measured in
// order), over free poses, ties of the mirrored angles, choices at the edge
// of the tolerance, candidates at the segment's end plane, quarter turns on
// a grid and degenerate sizes; and the library's angle round trip held to
// the slack the choice counts on.
#include <gtest/gtest.h>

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
#include "geometry/tolerant_compare.h"
#include "math/roots/roots.h"

namespace {
namespace segment_circle_rim_3d_test_detail {

using namespace geo3dtest;

// ---- the former routine, as first written

template <class Distance>
Vec3 FormerNearestRimPointToLine(double r, Distance distance, const Frame3x4& ePose, const Vec3& p, const Vec3& u,
                                 const Frame3x4* given = nullptr) {
    const Vec3 q = p - Dot(p, u) * u;
    const double t = 1e-12;
    if (std::fabs(q.x) <= t && std::fabs(q.y) <= t && std::fabs(q.z) <= t && std::fabs(u.x) <= t && std::fabs(u.y) <= t) {
        return {r, 0.0, 0.0};
    }
    double c[5];
    RimLineQuartic(r, q, u, c);
    double roots[4];
    uint32_t count = 0;
    if (SolveQuarticRealRootsInWindow(c, 1e-12, 2.0, roots, &count) != kRootsOk) count = 0;
    double best = DBL_MAX, chosenCos = 1.0, chosenSin = 0.0;
    Frame3x4 eInverse = given ? *given : ePose;
    if (count > 0 && !given) InvertFrame(eInverse);
    for (uint32_t i = 0; i < count && i < 4; ++i) {
        double x = roots[i];
        if (!IsLessOrNearlyEqual(std::fabs(x), 1.0)) continue;
        x = _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(1.0), _mm_max_sd(_mm_set_sd(-1.0), _mm_set_sd(x))));
        const double theta = std::acos(x), cs = std::cos(theta), sn = std::sin(theta);
        for (const double sine : {sn, -sn}) {
            Vec3 point{r * cs, r * sine, 0.0};
            TransformPoint(eInverse, point);
            const double d = distance(point);
            if (IsClearlyLess(d, best)) {
                best = d;
                chosenCos = cs, chosenSin = sine;
            }
        }
    }
    return {r * chosenCos, r * chosenSin, 0.0};
}

double FormerGap(const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

double FormerSegmentCirclePoints(double L, double radius, const Frame3x4& P, Vec3& from, Vec3& to) {
    const double r = radius > 0.0 ? radius : 0.0;
    const Vec3 x = Column(P.R, 0);
    const Vec3 s1 = P.t - (L / 2.0) * x, s2 = P.t + (L / 2.0) * x;
    if (std::fabs(x.z) <= 1e-12) {
        const CSegment2D flat(s1.x, s1.y, s2.x, s2.y);
        const CSegment2D r2 = SegmentCircleClosest2D(flat, CCircle2D(r), flat.GetGlobalPose());
        if (std::isinf(r2.length)) return HUGE_VAL;
        const Vec2 a = r2.GetStart(), b = r2.GetEnd();
        from = {a.x, a.y, s1.z}, to = {b.x, b.y, 0.0};
        return FormerGap(from, to);
    }
    const double h = L / 2.0;
    Frame3x4 inverse = P;
    InvertFrame(inverse);
    const Vec3 c0 = FormerNearestRimPointToLine(
        r,
        [h](const Vec3& p) {
            const double c = std::fabs(p.x) - h, side = p.y * p.y + p.z * p.z;
            return AtMost(c, 0.0) ? std::sqrt(side) : std::sqrt(side + c * c);
        },
        P, P.t, x, &inverse);
    Vec3 local = c0;
    TransformPoint(inverse, local);
    Vec3 on = std::fabs(L) <= 1e-12 ? Vec3{-L / 2.0, 0.0, 0.0} : ClosestPointOnSegment3D(local, L, kIdentityFrame);
    TransformPoint(P, on);
    from = on, to = c0;
    double w = FormerGap(from, to);
    const Vec3* taken = nullptr;
    for (const Vec3* e : {&s1, &s2}) {
        const double rho = std::sqrt(e->x * e->x + e->y * e->y);
        const double d = std::sqrt(e->z * e->z + (rho - r) * (rho - r));
        if (w > d) {
            w = d;
            taken = e;
        }
    }
    if (!taken) return w;
    from = *taken, to = sphere_ends_3d::OnCircleOfRadius(r, *taken);
    return FormerGap(from, to);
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

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool SameBits(const Vec3& a, const Vec3& b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z); }

// Every case: the length and both ends with the former routine's bits.
void ExpectFormerBits(const std::vector<RimCase>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const RimCase& c = cases[i];
        Vec3 f1{NAN, NAN, NAN}, t1{NAN, NAN, NAN}, f2 = f1, t2 = t1;
        const double w1 = FormerSegmentCirclePoints(c.L, c.r, c.P, f1, t1);
        const double w2 = SegmentCirclePoints(c.L, c.r, c.P, f2, t2);
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameBits(w1, w2)) << w1 << " " << w2;
        if (!std::isinf(w1)) {
            EXPECT_TRUE(SameBits(f1, f2));
            EXPECT_TRUE(SameBits(t1, t2));
        }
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
// and the former search first takes it at some eps* (found by bisection on
// its answer). Around eps* the two lengths stand about 1e-12 apart, where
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
        // Which of the two rim points the former search answers.
        const auto side = [&](double eps) {
            const RimCase c = at(eps);
            Vec3 from, to;
            FormerSegmentCirclePoints(c.L, c.r, c.P, from, to);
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

TEST(SegmentCircleRim3D, ChosenAngleAloneGivesTheFormerBits) {
    {
        SCOPED_TRACE("free");
        ExpectFormerBits(FreeCases());
    }
    {
        SCOPED_TRACE("mirrored angles");
        ExpectFormerBits(MirroredCases());
    }
    {
        SCOPED_TRACE("tied roots");
        ExpectFormerBits(TieCases());
    }
    {
        SCOPED_TRACE("end plane");
        ExpectFormerBits(EndPlaneCases());
    }
    {
        SCOPED_TRACE("grid");
        ExpectFormerBits(GridCases());
    }
    {
        SCOPED_TRACE("degenerate");
        ExpectFormerBits(DegenerateCases());
    }
}

// The disc's results through the rim search, the segment's points among
// them: the same bits as the former rim search gives, on the disc's own
// routine.
TEST(SegmentCircleRim3D, DiscPointsFollowTheFormerRimSearch) {
    std::vector<RimCase> cases = FreeCases();
    for (const std::vector<RimCase>& more : {MirroredCases(), TieCases()}) cases.insert(cases.end(), more.begin(), more.end());
    for (size_t i = 0; i < cases.size(); ++i) {
        const RimCase& c = cases[i];
        Vec3 f1{}, t1{}, f2{}, t2{};
        const double w1 = SegmentDiscPointsAfterRim(c.L, c.r, c.P, FormerSegmentCirclePoints(c.L, c.r, c.P, f1, t1), f1, t1);
        const double w2 = SegmentDiscPoints(c.L, c.r, c.P, f2, t2);
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameBits(w1, w2));
        EXPECT_TRUE(SameBits(f1, f2));
        EXPECT_TRUE(SameBits(t1, t2));
    }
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

}  // namespace segment_circle_rim_3d_test_detail
}  // namespace
