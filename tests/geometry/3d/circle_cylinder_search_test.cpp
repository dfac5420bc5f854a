// The circle-cylinder search passes over brackets and samples that cannot
// beat its best: held to the least distance of the rim, sampled densely and
// refined, with the closed form of the solid cylinder's distance, and its
// pass-over rule held to dense samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/shared_results_3d.h"
#include "runtime/util/no_value.h"

namespace {

using namespace geo3dtest;

double RimDistance(const CCylinder3D& B, const Frame3x4& P, double a, double theta) {
    Frame3x4 at = kIdentityFrame;
    at.t = Rotate(P.R, Vec3{a * std::cos(theta), a * std::sin(theta), 0.0}) + P.t;
    return PointCylinderDistance3D(B, at);
}

bool Same(double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; }

bool SameEnds(const CSegment3D& r, const CSegment3D& s) {
    const Vec3 a = r.GetStart(), b = s.GetStart(), c = r.GetEnd(), d = s.GetEnd();
    return Same(r.length, s.length) && Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z) && Same(c.x, d.x) &&
           Same(c.y, d.y) && Same(c.z, d.z);
}

// ---- The truth: the rim posed by P as it stands (a rotation or not; the
// third column meets only zeros and is not read), against the solid
// cylinder by its closed form.

Vec3 RimPoint(const Frame3x4& P, double a, double theta) {
    const double* m = P.R.m;
    const double x = a * std::cos(theta), y = a * std::sin(theta);
    return {m[0] * x + m[3] * y + P.t.x, m[1] * x + m[4] * y + P.t.y, m[2] * x + m[5] * y + P.t.z};
}
// The solid cylinder's distance (0 inside): radial and axial excess.
double ToCylinder(const CCylinder3D& B, const Vec3& p) {
    const double rho = std::hypot(p.x, p.y), dr = rho - std::fmax(B.radius, 0.0), dz = std::fabs(p.z) - 0.5 * B.height;
    const double er = dr > 0.0 ? dr : 0.0, ez = dz > 0.0 ? dz : 0.0;
    return std::sqrt(er * er + ez * ez);
}
double TruthAt(const CCylinder3D& B, const Frame3x4& P, double a, double theta) { return ToCylinder(B, RimPoint(P, a, theta)); }
// The least of f over [lo, hi] by golden sections down to 1e-15 of the
// angle (one minimum there), the ends included.
template <class F>
double GoldenLeast(F f, double lo, double hi) {
    constexpr double kGold = 0.6180339887498949;
    double c = hi - kGold * (hi - lo), d = lo + kGold * (hi - lo), fc = f(c), fd = f(d);
    double m = std::fmin(f(lo), f(hi));
    while (hi - lo > 1e-15) {
        if (fc <= fd) {
            hi = d, d = c, fd = fc, c = hi - kGold * (hi - lo), fc = f(c);
        } else {
            lo = c, c = d, fc = fd, d = lo + kGold * (hi - lo), fd = f(d);
        }
        m = std::fmin(m, std::fmin(fc, fd));
    }
    return m;
}
// The circle's least distance from the solid cylinder: 720 samples (a
// minimum of the rim's distance spans more than half a degree but for
// ties, where either has the length), each sampled minimum refined between
// its neighbours. NaN for a pose not finite.
double CircleTruth(double a, const CCylinder3D& B, const Frame3x4& P) {
    if (!FiniteFrame3D(P)) return NAN;
    a = std::fmax(a, 0.0);
    constexpr int kN = 720;
    const double step = 2.0 * M_PI / kN;
    std::vector<double> v(kN);
    for (int k = 0; k < kN; ++k) {
        v[k] = TruthAt(B, P, a, k * step);
        if (v[k] == 0.0) return 0.0;    // a rim point in the cylinder
    }
    double best = HUGE_VAL;
    for (int k = 0; k < kN; ++k)
        if (v[k] <= v[(k + kN - 1) % kN] && v[k] <= v[(k + 1) % kN])
            best = std::fmin(best, GoldenLeast([&](double t) { return TruthAt(B, P, a, t); }, (k - 1) * step, (k + 1) * step));
    return best;
}

// The pose's rotation part inverted (it may stray from a rotation).
Vec3 Unposed(const Frame3x4& P, const Vec3& p) {
    const double* m = P.R.m;
    const Vec3 c0{m[0], m[1], m[2]}, c1{m[3], m[4], m[5]}, c2{m[6], m[7], m[8]}, q = p - P.t;
    const double det = Dot(c0, Cross(c1, c2));
    return {Dot(q, Cross(c1, c2)) / det, Dot(q, Cross(c2, c0)) / det, Dot(q, Cross(c0, c1)) / det};
}

// The circle-cylinder result against the truth: its length within tol of
// the least (never below it), its ends in the circle and on or in the
// cylinder, their gap the length; no finite answer where the truth has
// none. The distance alone is the result's length, bit for bit.
void ExpectTruth(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P) {
    const CSegment3D got = CircleCylinderDistanceResult(A, B, P);
    const double distance = CircleCylinderDistance(A, B, P);
    EXPECT_TRUE(Same(distance, got.length)) << distance << " vs " << got.length;
    const double truth = CircleTruth(A.radius, B, P);
    if (std::isnan(truth)) {
        EXPECT_FALSE(std::isfinite(got.length)) << got.length;
        return;
    }
    // The search refines its brackets to 1e-12 of the angle, which moves a
    // length by at most that of the radius (at a contact's kink; far less
    // elsewhere); the rest is rounding of the sizes involved.
    const double scale = 1.0 + std::fabs(A.radius) + B.radius + B.height + std::sqrt(Dot(P.t, P.t));
    const double tol = 1e-11 * scale, round = 1e-13 * scale;
    EXPECT_LE(got.length, truth + tol) << "truth " << truth;
    // A pose strayed from a rotation: the axis rule takes its own reading
    // of it, so only the rim as posed bounds the answer (the search passes
    // over none of its nearer samples).
    double stray = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
            stray = std::fmax(stray, std::fabs(Dot(Column(P.R, i), Column(P.R, j)) - (i == j ? 1.0 : 0.0)));
    if (!(stray <= 1e-12)) return;
    EXPECT_GE(got.length, truth - round) << "truth " << truth;
    const Vec3 from = got.GetStart(), to = got.GetEnd();
    EXPECT_NEAR(std::sqrt(Dot(to - from, to - from)), got.length, round);
    const Vec3 q = Unposed(P, from);
    // (In the circle's plane and its disc: where the rim is small the axis
    // rule may answer from a point inside it, at the rim's length.)
    EXPECT_LE(std::hypot(q.x, q.y), std::fmax(A.radius, 0.0) + round);
    EXPECT_NEAR(q.z, 0.0, round);
    EXPECT_LE(ToCylinder(B, to), round);
}

// A rotation stretched along one direction and sheared: P may stray from a
// rotation, and the slope bound must hold for what P is.
Frame3x4 Strayed(const Frame3x4& P, double stretch, double shear) {
    Frame3x4 out = P;
    for (int j = 0; j < 3; ++j) {
        out.R.m[3 * j] *= stretch;
        out.R.m[3 * j + 1] += shear * P.R.m[3 * j];
    }
    return out;
}

struct Shapes {
    double a, r, h;
};

TEST(CircleCylinderSearch, PassingOverKeepsTheLeastDistance) {
    const Shapes shapes[] = {{0.45, 0.5, 0.9},  {1.1831, 0.4709, 1.3013}, {0.05, 0.5, 0.9}, {3.0, 0.5, 0.9},
                             {0.45, 0.01, 5.0}, {0.45, 3.0, 0.02},        {50.0, 1.0, 2.0}, {1e-6, 0.5, 0.9},
                             {1e-13, 0.5, 0.9}, {0.0, 0.5, 0.9}};
    std::mt19937_64 rng(1481);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int searched = 0, cases = 0;
    for (const Shapes& s : shapes) {
        const CCircle3D A(s.a);
        const CCylinder3D B(s.r, s.h);
        const double scale = std::fmax(s.a, std::fmax(s.r, s.h));
        for (int i = 0; i < 300; ++i) {
            // Far, near, threaded around the axis, by the cap rims; every
            // third pose strayed from a rotation.
            Frame3x4 P = RandomFrame(rng, (i % 4 == 0 ? 2.0 : 0.8) * scale);
            if (i % 4 == 2) P.t = Vec3{0.2 * s.r * u(rng), 0.2 * s.r * u(rng), s.h * u(rng)};
            if (i % 4 == 3) P.t = Vec3{(s.r + s.a) * u(rng), (s.r + s.a) * u(rng), 0.5 * s.h + 0.3 * s.a * u(rng)};
            if (i % 3 == 0) P = Strayed(P, 1.0 + 0.3 * u(rng), 0.3 * u(rng));
            SCOPED_TRACE(testing::Message() << "circle " << s.a << " case " << i);
            ExpectTruth(A, B, P);
            searched += CircleCylinderDistanceResult(A, B, P).length < CylinderDistanceResult(A, B, P).length;
            ++cases;
        }
    }
    // The search's answer, not the axis rule's, in a good share of the cases.
    EXPECT_GT(searched, cases / 10);
    const CCircle3D A(0.45);
    const CCylinder3D B(0.5, 0.9);
    Frame3x4 bad = RandomFrame(rng, 1.0);
    bad.t.x = NAN;
    ExpectTruth(A, B, bad);
}

// The search's rim points leave out the third column of the pose (it meets
// only zeros): zeros of either sign in the pose and a flat cylinder reach
// the least distance, and a third column not finite gives no finite
// answer, as any pose out of range.
TEST(CircleCylinderSearch, RimPointsWithoutTheThirdColumn) {
    const CCircle3D A(0.5);
    for (const double height : {0.9, 0.0, -0.0}) {
        const CCylinder3D B(0.4, height);
        for (int turn = 0; turn < 4; ++turn) {
            Frame3x4 P{RotationFromRotationVector({M_PI / 2.0 * turn, 0.0, 0.0}), {-0.0, 0.0, -0.0}};
            for (const double z : {-0.0, 0.0, 0.3, 1.2, -2.0}) {
                P.t = Vec3{-0.0, turn % 2 ? 0.9 : -0.0, z};
                SCOPED_TRACE(testing::Message() << "height " << height << " turn " << turn << " z " << z);
                ExpectTruth(A, B, P);
            }
            for (const double odd : {INFINITY, -INFINITY, NAN}) {
                Frame3x4 Q = P;
                Q.R.m[6 + turn % 3] = odd;
                SCOPED_TRACE(testing::Message() << "odd third column, turn " << turn);
                ExpectTruth(A, B, Q);
            }
        }
    }
}

// The distance without the result: the result's length bit for bit and
// the least distance, through the pair query too (an infinite length is no value), beyond a cap,
// by the axis and for a pose not finite.
TEST(CircleCylinderSearch, DistanceIsTheResultsLength) {
    std::mt19937_64 rng(1487);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Shapes shapes[] = {{0.45, 0.5, 0.9}, {1.2, 0.3, 2.0}, {0.05, 0.5, 0.9}, {0.45, 3.0, 0.02}, {0.0, 0.5, 0.9}};
    for (const Shapes& s : shapes) {
        const CCircle3D A(s.a);
        const CCylinder3D B(s.r, s.h);
        for (int i = 0; i < 200; ++i) {
            Frame3x4 P = RandomFrame(rng, 1.5 * std::fmax(s.a, std::fmax(s.r, s.h)));
            if (i % 3 == 1) P.t.z = (u(rng) < 0.0 ? -1.0 : 1.0) * (0.5 * s.h + s.a + 0.2 * std::fabs(u(rng)));
            if (i % 5 == 4) P = Strayed(P, 1.0 + 0.3 * u(rng), 0.3 * u(rng));
            SCOPED_TRACE(testing::Message() << "circle " << s.a << " case " << i);
            ExpectTruth(A, B, P);
            const double full = CircleCylinderDistanceResult(A, B, P).length;
            EXPECT_TRUE(Same(PairDistance(A, B, P), std::isinf(full) ? kNoValueMarker : full));
        }
    }
    const CCircle3D A(0.45);
    const CCylinder3D B(0.5, 0.9);
    Frame3x4 bad = RandomFrame(rng, 1.0);
    bad.t.y = NAN;
    ExpectTruth(A, B, bad);
    bad.t.y = INFINITY;
    const double full = CircleCylinderDistanceResult(A, B, bad).length;
    EXPECT_TRUE(Same(PairDistance(A, B, bad), std::isinf(full) ? kNoValueMarker : full));
    EXPECT_FALSE(std::isfinite(full));
}

// Beyond a cap the rim's samples are taken two at a time: the least
// distance where the pair's lanes meet different cases:
// circles level over the cap inside its rim, outside it and on it (the
// tolerant test of the rim's radius), tilted across the rim, a circle of
// radius 0, a cylinder of radius 0, both caps; each case turned about the
// axis by random angles and tilted a little, its distance and result.
TEST(CircleCylinderSearch, SamplesBeyondACapInPairsReachTheLeastDistance) {
    struct Case {
        const char* name;
        double a, r, h, tilt, height;  // height: the circle's centre over the cap's plane
    };
    const Case cases[] = {
        {"level inside the rim", 0.3, 0.5, 0.9, 0.0, 0.2},     {"level outside the rim", 0.8, 0.5, 0.9, 0.0, 0.2},
        {"level on the rim", 0.5, 0.5, 0.9, 0.0, 0.2},         {"tilted across the rim", 0.5, 0.45, 0.9, 0.4, 0.4},
        {"steep across the rim", 0.6, 0.5, 0.9, 1.2, 0.7},     {"circle of radius 0", 0.0, 0.5, 0.9, 0.3, 0.2},
        {"cylinder of radius 0", 0.45, 0.0, 0.9, 0.3, 0.4},   {"touching close", 0.45, 0.5, 0.9, 0.2, 0.1},
    };
    std::mt19937_64 rng(1495);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int beyond = 0;
    for (const Case& c : cases) {
        const CCircle3D A(c.a);
        const CCylinder3D B(c.r, c.h);
        for (int i = 0; i < 60; ++i) {
            const double side = i % 2 == 0 ? 1.0 : -1.0, tilt = c.tilt + (i < 2 ? 0.0 : 1e-3 * u(rng));
            const double k = std::sin(std::fabs(tilt));
            const double off = i < 4 ? 0.0 : 0.05 * u(rng);
            Frame3x4 P{RotationFromRotationVector({tilt, 0.0, i < 2 ? 0.0 : M_PI * u(rng)}),
                       {off, -off, side * (0.5 * c.h + c.a * k + c.height)}};
            if (i % 2 == 1) {
                // Below the bottom cap, the circle turned over.
                RotationMatrix over;
                MultiplyRotations(RotationFromRotationVector({M_PI, 0.0, 0.0}), P.R, over);
                P.R = over;
            }
            beyond += CircleBeyondCylinderCap(c.a, B, P) != 0;
            SCOPED_TRACE(testing::Message() << c.name << " case " << i);
            ExpectTruth(A, B, P);
        }
    }
    EXPECT_GT(beyond, 400);
}

// A circle found beyond a cap's plane takes that cap's result: held bit for
// bit to the axis rule's own choice, at the margin, for a short cylinder
// whose far cap the axis rule would not take, far out, for a circle nearly
// parallel to the axis and for a pose strayed from a rotation.
TEST(CircleCylinderSearch, CircleBeyondACapTakesTheAxisRulesCap) {
    std::mt19937_64 rng(1484);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Shapes shapes[] = {{0.45, 0.5, 0.9}, {1.2, 0.3, 2.0}, {0.45, 0.5, 2e-5}, {0.45, 0.5, 1e-7},
                             {0.45, 0.5, 2e-13}, {0.45, 0.5, 0.0}, {3.0, 2.0, 12.0}, {0.0, 0.5, 0.9}};
    int taken[2] = {0, 0};
    for (const Shapes& s : shapes) {
        const CCircle3D A(s.a);
        const CCylinder3D B(s.r, s.h);
        for (int i = 0; i < 400; ++i) {
            Frame3x4 P = RandomFrame(rng, 1.0);
            const double k = std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1));
            const double side = u(rng) < 0.0 ? -1.0 : 1.0;
            // Just beyond the cap's plane, or just short of it, or farther.
            const double gaps[] = {1e-12, 1e-10, 1e-8, -1e-9, -0.01, 0.3 * std::fabs(u(rng)), 20.0};
            P.t.z = side * (0.5 * s.h + s.a * k + gaps[i % 7]);
            if (i % 7 == 3) {
                // The circle's plane nearly along the axis.
                const RotationMatrix flat = RotationFromRotationVector({M_PI / 2.0 - 1e-8 * u(rng), 0.0, 0.0});
                P.R = flat;
                P.t.z = side * (0.5 * s.h + s.a + gaps[i % 7]);
            }
            if (i % 11 == 5) P = Strayed(P, 1.0 + 1e-10, 0.0);
            const int beyond = CircleBeyondCylinderCap(s.a, B, P);
            // The search beyond a cap skips the tolerant tests of the rim
            // points' heights.
            {
                SCOPED_TRACE(testing::Message() << "cylinder height " << s.h << " case " << i);
                ExpectTruth(A, B, P);
            }
            if (beyond == 0) continue;
            ++taken[beyond > 0];
            CDisc3D cap(s.r);
            cap.SetLocalPose(Frame3x4{kIdentityRotation, Vec3{0.0, 0.0, beyond > 0 ? 0.5 * s.h : -(0.5 * s.h)}});
            EXPECT_TRUE(SameEnds(PieceDistanceResult(A, cap, cap.localPose, P), CylinderDistanceResult(A, B, P)))
                << "cylinder height " << s.h << " case " << i;
        }
    }
    EXPECT_GT(taken[0], 100);
    EXPECT_GT(taken[1], 100);
    // Out of the scale whose rounding the cap test absorbs, or not a number:
    // the axis rule decides.
    const CCircle3D A(0.45);
    const CCylinder3D B(0.5, 0.9);
    Frame3x4 far = kIdentityFrame;
    far.t = {0.0, 0.0, 30.0};
    EXPECT_EQ(CircleBeyondCylinderCap(0.45, B, far), 0);
    far.t = {0.0, 0.0, 3.0};
    EXPECT_EQ(CircleBeyondCylinderCap(0.45, B, far), 1);
    far.t.x = NAN;
    EXPECT_EQ(CircleBeyondCylinderCap(0.45, B, far), 0);
    EXPECT_EQ(CircleBeyondCylinderCap(NAN, B, kIdentityFrame), 0);
}

// A circle level with a cap, over it or beside it, above or below, exactly
// level or tilted within the parallel test: the cap's result as the axis
// rule's chain gives it, bit for bit.
TEST(CircleCylinderSearch, LevelCircleOverACap) {
    std::mt19937_64 rng(1488);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Shapes shapes[] = {{0.45, 0.5, 0.9}, {0.2, 1.5, 0.4}, {2.0, 0.3, 1.0}};
    int beyond = 0;
    for (const Shapes& s : shapes) {
        const CCircle3D A(s.a);
        const CCylinder3D B(s.r, s.h);
        for (int i = 0; i < 300; ++i) {
            const double tilt = i % 3 == 0 ? 0.0 : 1e-7 * u(rng), side = i % 2 == 0 ? 1.0 : -1.0;
            const Frame3x4 P{RotationFromRotationVector({tilt, i % 3 == 2 ? M_PI : 0.0, M_PI * u(rng)}),
                             {(s.r + s.a) * u(rng), (s.r + s.a) * u(rng), side * (0.5 * s.h + 0.5 * std::fabs(u(rng)) + 1e-6)}};
            beyond += CircleBeyondCylinderCap(s.a, B, P) != 0;
            SCOPED_TRACE(testing::Message() << "case " << i);
            ExpectTruth(A, B, P);
        }
    }
    EXPECT_GT(beyond, 600);
}

// Where the rims are found clearly farther apart than the circle's lowest
// point from its foot over the disc, densely sampled rims stay farther and
// the circle-disc result is that point's; nearly parallel circles whose rim
// passes over the disc's rim show a bound that drops the tilt.
TEST(CircleCylinderSearch, RimsFartherThanAPointOverTheDisc) {
    std::mt19937_64 rng(1485);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double r = 0.5;
    const CDisc3D disc(r);
    int held = 0;
    for (int i = 0; i < 600; ++i) {
        const double a = i % 5 == 4 ? 1e-13 : 0.05 + 1.5 * std::fabs(u(rng));
        const double tilt = i % 3 == 0 ? 1e-3 * u(rng) : 1.5 * u(rng);
        Frame3x4 P{RotationFromRotationVector({tilt, 0.0, 0.0}), {0.0, 0.0, 0.0}};
        PreMultiplyFrame(P, Frame3x4{RotationFromRotationVector({0.0, 0.0, 3.0 * u(rng)}), {0.0, 0.0, 0.0}});
        const double k = std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1));
        const double height = (i % 2 == 0 ? 1e-3 : 0.3) * std::fabs(u(rng)) + 1e-9;
        P.t = Vec3{(r + a) * u(rng), (r + a) * u(rng), (u(rng) < 0.0 ? -1.0 : 1.0) * (a * k + height)};
        // The lowest rim point, from the rim's heights directly.
        double lowest = INFINITY;
        Vec3 q{};
        for (int j = 0; j < 8192; ++j) {
            const double t = 2.0 * M_PI * j / 8192;
            const Vec3 x = Rotate(P.R, Vec3{a * std::cos(t), a * std::sin(t), 0.0}) + P.t;
            if (std::fabs(x.z) < lowest) lowest = std::fabs(x.z), q = x;
        }
        const Vec3 foot{q.x, q.y, 0.0};
        if (!(Dot(foot, foot) < r * r) || !RimsFartherThanPointOverDisc(a, r, P, q, foot)) continue;
        ++held;
        double rims = INFINITY;
        for (int j = 0; j < 8192; ++j) {
            const double t = 2.0 * M_PI * j / 8192;
            const Vec3 x = Rotate(P.R, Vec3{a * std::cos(t), a * std::sin(t), 0.0}) + P.t;
            const double rho = std::sqrt(x.x * x.x + x.y * x.y);
            rims = std::fmin(rims, std::sqrt(x.z * x.z + (rho - r) * (rho - r)));
        }
        EXPECT_GT(rims, lowest) << "case " << i;
        const CSegment3D R = CircleDiscDistanceResult(CCircle3D(a), disc, P);
        EXPECT_NEAR(R.length, lowest, 1e-7) << "case " << i;
        EXPECT_NEAR(R.GetEnd().z, 0.0, 1e-12) << "case " << i;
    }
    EXPECT_GT(held, 50);
    // Beyond a cylinder's cap, nearly parallel to it, the circle's lowest
    // point over the cap: the answer holds bit for bit to the full search's.
    const CCylinder3D B(r, 0.9);
    for (int i = 0; i < 300; ++i) {
        const double a = 0.05 + 0.6 * std::fabs(u(rng)), tilts[] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3};
        Frame3x4 P{RotationFromRotationVector({tilts[i % 5] * u(rng), 0.0, 0.0}), {0.0, 0.0, 0.0}};
        PreMultiplyFrame(P, Frame3x4{RotationFromRotationVector({0.0, 0.0, 3.0 * u(rng)}), {0.0, 0.0, 0.0}});
        P.t = Vec3{(r + a) * u(rng), (r + a) * u(rng), 0.45 + a * 1e-3 + 0.01 * std::fabs(u(rng)) + 1e-8};
        const CCircle3D A(a);
        SCOPED_TRACE(testing::Message() << "case " << i);
        ExpectTruth(A, B, P);
    }
    const Vec3 q{0.0, 0.0, 0.2}, foot{0.0, 0.0, 0.0};
    EXPECT_FALSE(RimsFartherThanPointOverDisc(0.3, r, kIdentityFrame, q, foot));    // parallel
    EXPECT_FALSE(RimsFartherThanPointOverDisc(0.3, NAN, kIdentityFrame, q, foot));
    EXPECT_FALSE(RimsFartherThanPointOverDisc(0.3, r, kIdentityFrame, q, Vec3{0.5, 0.0, 0.0}));
}

// Every angle of the brackets passed over, densely sampled, lies at or above
// the best they were passed over for. Where the cylinder lies far ahead of
// the rim's fastest point the distance changes at nearly the rim's full
// speed, so a bound cut short or one bracket too many shows.
TEST(CircleCylinderSearch, BracketsPassedOverCannotBeatTheBest) {
    std::mt19937_64 rng(1482);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const CCylinder3D B(0.5, 0.9);
    constexpr double kStep = 2.0 * M_PI / kCircleCylinderSamples;
    constexpr int kDense = 16;
    int passedTotal = 0;
    for (int i = 0; i < 90; ++i) {
        double a = 0.1 + 2.0 * std::fabs(u(rng));
        Frame3x4 P = RandomFrame(rng, 2.0);
        if (i % 3 == 1) P = Strayed(P, 1.0 + 0.5 * u(rng), 0.5 * u(rng));
        if (i % 3 == 2) {
            // The cylinder far ahead of the rim where the rim moves fastest.
            if (i % 2 == 0) P = Strayed(P, 1.0 + 0.5 * u(rng), 0.8 * u(rng));
            a = 1.0 + std::fabs(u(rng));
            double fastest = -1.0;
            Vec3 at, ahead;
            for (int k = 0; k < 4096; ++k) {
                const double t = 2.0 * M_PI * k / 4096;
                const Vec3 w = Rotate(P.R, Vec3{-a * std::sin(t), a * std::cos(t), 0.0});
                if (Dot(w, w) <= fastest) continue;
                fastest = Dot(w, w), ahead = w;
                at = Rotate(P.R, Vec3{a * std::cos(t), a * std::sin(t), 0.0});
            }
            NormalizeVec3(ahead);
            P.t = -1.0 * at - 40.0 * ahead;
        }
        const double speed = CircleCylinderRimSpeed(P, a), slack = CircleCylinderRimSlack(P, speed, B);
        const double reach = speed * kStep;
        for (int k = 0; k < kCircleCylinderSamples; k += 7) {
            const double vk = RimDistance(B, P, a, k * kStep);
            for (const double room : {1.1, 1.9, 3.5, 12.2, 40.7}) {
                const double bestV = vk - room * reach;
                const int passed = CircleCylinderBracketsPassedOver(vk, bestV, 1.0 / reach, slack);
                passedTotal += passed;
                // Brackets k .. k + passed - 1 span the angles of samples
                // k - 1 .. k + passed.
                double lowest = INFINITY;
                for (int j = -kDense; j <= kDense * passed; ++j)
                    lowest = std::fmin(lowest, RimDistance(B, P, a, (k + static_cast<double>(j) / kDense) * kStep));
                EXPECT_GE(lowest, bestV) << "pose " << i << " sample " << k << " room " << room;
            }
        }
    }
    EXPECT_GT(passedTotal, 0);
    // Nothing is passed over where a number is not a number.
    EXPECT_EQ(CircleCylinderBracketsPassedOver(1.0, NAN, 100.0, 1e-9), 0);
    EXPECT_EQ(CircleCylinderBracketsPassedOver(NAN, 0.0, 100.0, 1e-9), 0);
    EXPECT_EQ(CircleCylinderBracketsPassedOver(1.0, 0.0, NAN, 1e-9), 0);
}

// The point-cylinder distance's shortcuts (the absolute half of AtMost(g, 0)
// alone, one root beside the side or over a cap) against its plain sums, bit
// for bit, at the tolerances' edges, far out, and on numbers that are not.
TEST(CircleCylinderSearch, PointCylinderShortcutsKeepThePlainSums) {
    const auto plain = [](const Vec3& p, double half, double radius) {
        const double ez = ExcessOverHalfSize3D(p.z, half);
        double g = std::sqrt(p.x * p.x + p.y * p.y) - radius;
        if (AtMost(g, 0.0)) g = 0.0;
        return std::sqrt(g * g + ez * ez);
    };
    std::mt19937_64 rng(1483);
    std::uniform_real_distribution<double> u(-1.0, 1.0), turn(0.0, 2.0 * M_PI);
    const double offsets[] = {0.0,   1e-13, -1e-13, 1e-12,  -1e-12, 1.0000001e-12, -1.0000001e-12, 2e-12, -2e-12,
                              1e-9,  -1e-9, 0.3,    -0.3,   1e151,  1e160,         1e200,          -1e200, INFINITY,
                              -INFINITY, NAN};
    const double sizes[][2] = {{0.45, 0.5}, {1e-13, 1e-13}, {3e8, 2e-8}, {1e155, 1.0}, {0.5, -0.2}, {-0.5, 0.2},
                               {0.5, -1e154}, {INFINITY, 0.5}, {0.5, NAN}};
    int checked = 0;
    for (const auto& size : sizes) {
        const double half = size[0], radius = size[1];
        for (const double dz : offsets) {
            for (const double dr : offsets) {
                for (int i = 0; i < 4; ++i) {
                    // Off the side by dr at the height half + dz (or -half
                    // - dz, or inside the height band), at a random angle.
                    const double t = turn(rng), rho = radius + dr;
                    const double z = i == 0 ? half + dz : i == 1 ? -half - dz : i == 2 ? dz : half * u(rng);
                    const Vec3 p{rho * std::cos(t), rho * std::sin(t), z};
                    const double want = plain(p, half, radius), got = PointCylinderDistanceAt(p, half, radius);
                    EXPECT_TRUE(Same(got, want)) << p.x << " " << p.y << " " << p.z << " half " << half << " radius "
                                                 << radius << ": " << got << " vs " << want;
                    ++checked;
                }
            }
        }
    }
    for (int i = 0; i < 200000; ++i) {
        const double scale = std::pow(10.0, 8.0 * u(rng));
        const Vec3 p{scale * u(rng), scale * u(rng), scale * u(rng)};
        const double half = std::fabs(u(rng)) * scale, radius = std::fabs(u(rng)) * scale;
        EXPECT_TRUE(Same(PointCylinderDistanceAt(p, half, radius), plain(p, half, radius))) << i;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace

// The golden section decides the comparisons that stand clearly apart on
// values from the sample's own cosine and sine: held bit for bit to the one
// on the plain values over every sampled minimum of random poses, and over
// rims that pass the side or a cap's plane right at the tolerant tests'
// switch; its least value held to dense samples of the bracket.
TEST(CircleCylinderSearch, GoldenSectionOnNearValuesKeepsThePlainOne) {
    std::mt19937_64 rng(1486);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double kStep = 2.0 * M_PI / 360.0;
    int brackets = 0, unimodal = 0;
    const auto check = [&](double a, const CCylinder3D& B, const Frame3x4& P, int k, bool dense) {
        const int side = CircleBeyondCylinderCap(a, B, P);
        double nearV, nearTheta, plainV, plainTheta;
        CircleCylinderBracketMinimum(a, B, P, side, k, true, nearV, nearTheta);
        CircleCylinderBracketMinimum(a, B, P, side, k, false, plainV, plainTheta);
        EXPECT_TRUE(Same(nearV, plainV) && Same(nearTheta, plainTheta))
            << "a " << a << " k " << k << ": " << nearV << " at " << nearTheta << " vs " << plainV << " at "
            << plainTheta;
        ++brackets;
        if (!dense) return;
        // Never below the bracket's least distance less the samples' reach.
        const int n = 4096;
        const double h = 2.0 * kStep / n, speed = CircleCylinderRimSpeed(P, a);
        double least = INFINITY;
        for (int j = 0; j <= n; ++j) least = std::fmin(least, RimDistance(B, P, a, (k - 1) * kStep + j * h));
        EXPECT_GE(nearV, least - speed * h / 2.0 - 1e-12) << "a " << a << " k " << k;
        unimodal += nearV <= least + 1e-12;
    };
    const Shapes shapes[] = {{0.45, 0.5, 0.9}, {1.1831, 0.4709, 1.3013}, {0.05, 0.5, 0.9},
                             {3.0, 0.5, 0.9},  {0.45, 3.0, 0.02},        {50.0, 1.0, 2.0}};
    for (const Shapes& s : shapes) {
        const CCylinder3D B(s.r, s.h);
        const double scale = std::fmax(s.a, std::fmax(s.r, s.h));
        for (int i = 0; i < 60; ++i) {
            Frame3x4 P = RandomFrame(rng, (i % 4 == 0 ? 2.0 : 0.8) * scale);
            if (i % 4 == 3) P.t = Vec3{(s.r + s.a) * u(rng), (s.r + s.a) * u(rng), 0.5 * s.h + 0.3 * s.a * u(rng)};
            if (i % 3 == 0) P = Strayed(P, 1.0 + 0.3 * u(rng), 0.3 * u(rng));
            double v[360];
            for (int k = 0; k < 360; ++k) v[k] = RimDistance(B, P, s.a, k * kStep);
            for (int k = 0; k < 360; ++k)
                if (v[k] <= v[(k + 359) % 360] && v[k] <= v[(k + 1) % 360]) check(s.a, B, P, k, i % 6 == 0);
        }
    }
    // A level circle whose rim comes within g of the side at angle pi, and
    // a circle on edge whose lowest rim point stands e over the top cap's
    // plane: g and e step across the tolerant tests' switch at 1e-12.
    const CCylinder3D B(0.5, 0.9);
    const double a = 0.45;
    for (int j = -40; j <= 40; ++j) {
        const double g = 1e-12 * (1.0 + 0.025 * j), e = 1e-12 * (1.0 + 1.9 * 0.025 * j);
        const double turn = 1e-3 * u(rng);
        const Frame3x4 level{RotationFromRotationVector({0.0, 0.0, turn}), {0.5 + a + g, 0.0, 0.1 * u(rng)}};
        // The rim point at angle pi - turn sits at x = 0.5 + g.
        const int kLevel = static_cast<int>(std::lround((M_PI - turn) / kStep));
        check(a, B, level, kLevel, j % 10 == 0);
        Frame3x4 edge{RotationFromRotationVector({M_PI / 2.0, 0.0, turn}), {0.1 * u(rng), 0.0, 0.0}};
        const double kx = edge.R(2, 0), ky = edge.R(2, 1);
        edge.t.z = 0.45 + e + a * std::sqrt(kx * kx + ky * ky);
        const double lowest = std::atan2(-ky, -kx);
        const int kEdge = static_cast<int>(std::lround((lowest < 0.0 ? lowest + 2.0 * M_PI : lowest) / kStep)) % 360;
        check(a, B, edge, kEdge, j % 10 == 0);
    }
    EXPECT_GT(brackets, 1000);
    EXPECT_GT(unimodal, 0);
}

// The near values keep within half their tol of the plain ones, or give no
// value, at every angle of a bracket: random angles of random poses, and
// every double about the angles where a rim crossing the side or a cap's
// plane meets the tolerant tests' switch.
TEST(CircleCylinderSearch, NearValuesKeepToThePlainOnes) {
    std::mt19937_64 rng(1487);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double kStep = 2.0 * M_PI / 360.0;
    int valued = 0, unvalued = 0;
    const auto check = [&](double a, const CCylinder3D& B, const Frame3x4& P, int side, double theta) {
        // The bracket about the nearest sample (the search's angles run
        // from a step below sample 0 to a step past sample 359).
        const int k = static_cast<int>(std::lround(theta / kStep));
        if (k > 359) return;
        double plain, tol;
        const double near = CircleCylinderRimNearValue(a, B, P, side, k, theta, plain, tol);
        if (std::isnan(near)) {
            ++unvalued;
            return;
        }
        ++valued;
        EXPECT_LE(std::fabs(near - plain), tol / 2.0) << "a " << a << " theta " << theta;
    };
    const Shapes shapes[] = {{0.45, 0.5, 0.9}, {3.0, 0.5, 0.9}, {0.45, 3.0, 0.02}, {50.0, 1.0, 2.0}};
    for (const Shapes& s : shapes) {
        const CCylinder3D B(s.r, s.h);
        for (int i = 0; i < 200; ++i) {
            Frame3x4 P = RandomFrame(rng, 1.5 * std::fmax(s.a, std::fmax(s.r, s.h)));
            if (i % 3 == 0) P = Strayed(P, 1.0 + 0.3 * u(rng), 0.3 * u(rng));
            const int side = CircleBeyondCylinderCap(s.a, B, P);
            for (int j = 0; j < 50; ++j) check(s.a, B, P, side, M_PI * (1.0 + u(rng)));
        }
    }
    // The first angle past theta0 (to theta1) where the plain value comes
    // off zero, then every double about it.
    const auto scan = [&](double a, const CCylinder3D& B, const Frame3x4& P, double t0, double t1) {
        double plain, tol;
        CircleCylinderRimNearValue(a, B, P, 0, 0, t0, plain, tol);
        const bool zero0 = plain == 0.0;
        for (int it = 0; it < 200; ++it) {
            const double mid = 0.5 * (t0 + t1);
            CircleCylinderRimNearValue(a, B, P, 0, 0, mid, plain, tol);
            ((plain == 0.0) == zero0 ? t0 : t1) = mid;
        }
        double t = t0;
        for (int j = 0; j < 300; ++j) t = std::nextafter(t, -INFINITY);
        for (int j = 0; j < 600; ++j, t = std::nextafter(t, INFINITY)) check(a, B, P, 0, t);
    };
    const CCylinder3D B(0.5, 0.9);
    const double a = 0.45;
    for (int i = 0; i < 60; ++i) {
        // A level circle crossing the side, between its nearest and farthest
        // angles; a tilted one crossing the top cap's plane.
        const double turn = 0.3 * u(rng);
        const Frame3x4 level{RotationFromRotationVector({0.0, 0.0, turn}), {0.7, 0.0, 0.3 * u(rng)}};
        scan(a, B, level, M_PI - turn, 2.0 * M_PI - turn);
        const Frame3x4 tilted{RotationFromRotationVector({0.8 + 0.3 * u(rng), 0.0, turn}), {0.1 * u(rng), 0.0, 0.45}};
        const double kx = tilted.R(2, 0), ky = tilted.R(2, 1), lowest = std::atan2(-ky, -kx);
        const double start = lowest < 0.0 ? lowest + 2.0 * M_PI : lowest;
        scan(a, B, tilted, start, start + M_PI);
    }
    EXPECT_GT(valued, 10000);
    EXPECT_GT(unvalued, 0);
}

// Across a whole bracket (an offset from its sample of up to a step either
// way, the ends included) the near values keep within half their tol of the
// plain ones, or give no value: beyond either cap, by the axis, for poses
// strayed from a rotation and for large and small circles.
TEST(CircleCylinderSearch, NearValuesHoldOverTheWholeBracket) {
    std::mt19937_64 rng(1489);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double kStep = 2.0 * M_PI / 360.0;
    const Shapes shapes[] = {{0.45, 0.5, 0.9}, {3.0, 0.5, 0.9}, {0.05, 0.5, 0.9}, {0.45, 3.0, 0.02}, {50.0, 1.0, 2.0}};
    int valued = 0, beyond = 0;
    for (const Shapes& s : shapes) {
        const CCylinder3D B(s.r, s.h);
        for (int i = 0; i < 120; ++i) {
            Frame3x4 P = RandomFrame(rng, 1.5 * std::fmax(s.a, std::fmax(s.r, s.h)));
            if (i % 3 == 1) P.t.z = (i % 2 ? 1.0 : -1.0) * (0.5 * s.h + s.a + 0.3 * std::fabs(u(rng)));
            if (i % 4 == 0) P = Strayed(P, 1.0 + 0.3 * u(rng), 0.3 * u(rng));
            const int side = CircleBeyondCylinderCap(s.a, B, P);
            beyond += side != 0;
            for (int j = 0; j < 20; ++j) {
                const int k = static_cast<int>(rng() % 360);
                const double offsets[] = {-1.0, 1.0, u(rng), u(rng), 0.999 * (j % 2 ? 1.0 : -1.0)};
                for (const double t : offsets) {
                    double plain, tol;
                    const double theta = (k + t) * kStep;
                    const double near = CircleCylinderRimNearValue(s.a, B, P, side, k, theta, plain, tol);
                    if (std::isnan(near)) continue;
                    ++valued;
                    EXPECT_LE(std::fabs(near - plain), tol / 2.0)
                        << "a " << s.a << " case " << i << " k " << k << " offset " << t;
                }
            }
        }
    }
    EXPECT_GT(valued, 40000);
    EXPECT_GT(beyond, 100);
}

// CircleBeyondCylinderCap against the rim's heights: its points reach
// t_z -+ a |(R20, R21)| (any pose). An answer of a side: the rim wholly
// beyond that cap's plane by the margin 1e-9 (1 + scale), sampled; a pose
// within 1e-12 of a rotation (its Gram matrix), in scale (16), with a
// height of 1e-5 and an axis not level with the circle (1e-6), clearly
// beyond: that side; strayed past that, out of scale or not finite: no
// side. On poses beyond, short of and at the margin of either cap, strayed
// from a rotation by more and less than the check allows, out of scale and
// not finite.
int BeyondCapTruth(double a, const CCylinder3D& B, const Frame3x4& P, bool& sure) {
    const double h = 0.5 * B.height;
    const RotationMatrix& R = P.R;
    const double scale = std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + a + h;
    double worst = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
            worst = std::fmax(worst, std::fabs(Dot(Column(R, i), Column(R, j)) - (i == j ? 1.0 : 0.0)));
    const bool finite = FiniteFrame3D(P) && std::isfinite(a);
    const bool asks = finite && a >= 0.0 && h >= 1e-5 && scale <= 16.0 && std::fabs(R(2, 2)) > 1e-6;
    // Away from the thresholds by a factor of 4 either way.
    const double margin = 1e-9 * (1.0 + scale);
    const double k = std::hypot(R(2, 0), R(2, 1));
    const double low = P.t.z - a * k, high = P.t.z + a * k;
    const int side = low > h + margin ? 1 : high < -h - margin ? -1 : 0;
    const bool clear = low > h + 4.0 * margin || high < -h - 4.0 * margin || (low < h + 0.25 * margin && high > -h - 0.25 * margin);
    if (!asks || worst > 4e-12) {
        sure = !finite || !asks || worst > 4e-12;
        return 0;
    }
    sure = worst < 0.25e-12 && clear;
    return side;
}

TEST(CircleCylinderSearch, BeyondACapTestsTheCapsBeforeTheRotation) {
    std::mt19937_64 rng(1490);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const CCylinder3D B(0.5, 0.9);
    struct Case {
        const char* name;
        double stretch, gap;  // the pose's stretch from a rotation; the lowest rim point's gap over the cap
    };
    const Case cases[] = {
        {"rotation, clearly beyond", 1.0, 0.2},   {"rotation, at the margin", 1.0, 1e-9},
        {"rotation, short of the cap", 1.0, -0.1}, {"stretched within the check", 1.0 + 1e-13, 0.2},
        {"stretched past the check", 1.0 + 1e-11, 0.2}, {"stretched far", 1.3, 0.2},
        {"out of scale", 1.0, 20.0},
    };
    int beyond = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 200; ++i) {
            Frame3x4 P = RandomFrame(rng, 1.0);
            const double k = std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1)), a = 0.45;
            P.t.z = (i % 2 ? 1.0 : -1.0) * (0.45 + a * k + c.gap * (1.0 + 0.1 * u(rng)));
            if (c.stretch != 1.0) P = Strayed(P, c.stretch, 0.0);
            if (i % 40 == 7) P.R.m[i % 9] = i % 80 == 7 ? NAN : INFINITY;
            if (i % 40 == 9) P.t.x = NAN;
            const double radius = i % 50 == 11 ? -0.0 : i % 50 == 13 ? NAN : a;
            bool sure = false;
            const int want = BeyondCapTruth(radius, B, P, sure), got = CircleBeyondCylinderCap(radius, B, P);
            beyond += got != 0;
            if (sure) {
                EXPECT_EQ(got, want) << c.name << " case " << i;
            }
            // A side answered is one the rim lies beyond, by the samples.
            if (got != 0) {
                for (int n = 0; n < 64; ++n) {
                    const double z = RimPoint(P, radius, 2.0 * M_PI * n / 64).z;
                    EXPECT_GT(got * z, 0.5 * B.height) << c.name << " case " << i << " sample " << n;
                }
            }
        }
    }
    EXPECT_GT(beyond, 300);
}

// By the axis the search's rim values take the height tests' excess without
// the tests where a rim point lies inside the band or clearly beyond a
// cap's plane: bit for bit the plain values on circles upright through both
// caps' planes, each rim point's height stepping across the switch at
// half the height plus 1e-12 (the absolute and the relative halves), for
// short, tall and far cylinders and poses strayed from a rotation.
TEST(CircleCylinderSearch, RimValuesByTheAxisKeepThePlainHeightTests) {
    std::mt19937_64 rng(1491);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case {
        const char* name;
        double a, r, h, z;  // z: the circle's centre height
    };
    const Case cases[] = {
        {"through both caps", 0.8, 0.5, 0.9, 0.0},   {"through the top cap", 0.45, 0.5, 0.9, 0.3},
        {"short cylinder", 0.45, 0.5, 2e-3, 0.0},    {"tall cylinder", 0.45, 0.5, 40.0, 19.8},
        {"far up, large circle", 6.0, 1.0, 8.0, 3.0},
    };
    const double steps[] = {0.0, 1e-13, 5e-13, 9.9e-13, 1e-12, 1.01e-12, 2e-12, 3.9e-12, 4e-12, 4.1e-12, 1e-11, 1e-9};
    int checked = 0, beyond = 0;
    for (const Case& c : cases) {
        const CCylinder3D B(c.r, c.h);
        for (int i = 0; i < 120; ++i) {
            // Upright (rim heights over the whole band), turned about the
            // axis; every fourth strayed from a rotation.
            Frame3x4 P{RotationFromRotationVector({M_PI / 2.0 + 0.2 * u(rng), 0.0, M_PI * u(rng)}), {0.3 * u(rng), 0.3 * u(rng), c.z}};
            if (i % 4 == 3) P = Strayed(P, 1.0 + 0.2 * u(rng), 0.2 * u(rng));
            if (CircleBeyondCylinderCap(c.a, B, P) != 0) continue;
            for (int j = 0; j < 40; ++j) {
                double theta = M_PI * (1.0 + u(rng));
                if (j % 2 == 0) {
                    // The angle whose rim point stands at a cap's height plus
                    // a step, found by bisection on the height.
                    const double target = (j % 4 == 0 ? 0.5 : -0.5) * c.h + (j % 8 < 4 ? 1.0 : -1.0) * steps[j / 2 % 12] *
                                                                           (i % 2 ? 1.0 : 1.0 + 0.5 * c.h);
                    const auto height = [&](double t) {
                        return (Rotate(P.R, Vec3{c.a * std::cos(t), c.a * std::sin(t), 0.0}) + P.t).z;
                    };
                    double lo = 0.0, hi = M_PI;
                    if ((height(lo) - target) * (height(hi) - target) > 0.0) lo = M_PI, hi = 2.0 * M_PI;
                    if ((height(lo) - target) * (height(hi) - target) > 0.0) continue;
                    for (int it = 0; it < 80; ++it) {
                        const double mid = 0.5 * (lo + hi);
                        ((height(mid) - target) * (height(lo) - target) > 0.0 ? lo : hi) = mid;
                    }
                    theta = lo;
                }
                for (int n = -2; n <= 2; ++n, theta = std::nextafter(theta, INFINITY)) {
                    double plain;
                    const double got = CircleCylinderRimSearchValue(c.a, B, P, 0, theta, plain);
                    const double z = (Rotate(P.R, Vec3{c.a * std::cos(theta), c.a * std::sin(theta), 0.0}) + P.t).z;
                    beyond += std::fabs(z) > 0.5 * c.h;
                    EXPECT_TRUE(Same(got, plain)) << c.name << " case " << i << " angle " << theta << ": " << got << " vs "
                                                  << plain;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(beyond, 2000);
}

// The bracket's least value and angle, on plain and on near values (the
// same bits): the value the rim's distance takes at that angle, within the
// section's reach (1e-12 of the angle) of the bracket's least, sampled
// densely and refined: brackets about the rim's sampled minima and
// about angles where the rim passes into the cylinder (the least reaching 0
// inside the bracket), circles threaded through the side, touching it from
// outside, and crossing a cap's plane.
TEST(CircleCylinderSearch, BracketMinimumIsTheBracketsLeast) {
    std::mt19937_64 rng(1492);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double kStep = 2.0 * M_PI / 360.0;
    const CCylinder3D B(0.5, 0.9);
    struct Case {
        const char* name;
        double a;
        Vec3 t;
    };
    const Case cases[] = {
        {"threaded through the side", 0.45, {0.5, 0.0, 0.0}}, {"touching the side", 0.3, {0.8, 0.0, 0.1}},
        {"crossing a cap's plane", 0.45, {0.1, 0.0, 0.45}},   {"clear of it", 0.45, {1.4, 0.3, 0.2}},
    };
    int zeros = 0, brackets = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 40; ++i) {
            const Frame3x4 P{RotationFromRotationVector({1.5 * u(rng), 1.5 * u(rng), M_PI * u(rng)}),
                             c.t + Vec3{0.05 * u(rng), 0.05 * u(rng), 0.05 * u(rng)}};
            const int side = CircleBeyondCylinderCap(c.a, B, P);
            double v[360];
            for (int k = 0; k < 360; ++k) v[k] = RimDistance(B, P, c.a, k * kStep);
            for (int k = 0; k < 360; ++k) {
                // Sampled minima, and samples beside a zero (the rim entering
                // the cylinder within the bracket).
                const bool least = v[k] <= v[(k + 359) % 360] && v[k] <= v[(k + 1) % 360];
                const bool entering = v[k] > 0.0 && (v[(k + 359) % 360] == 0.0 || v[(k + 1) % 360] == 0.0);
                if (!least && !entering) continue;
                // The bracket's least: 64 samples, each sampled minimum
                // refined (the sample k's own value included).
                const auto f = [&](double t) { return TruthAt(B, P, c.a, t); };
                const double lo = (k - 1) * kStep, step = 2.0 * kStep / 64;
                double lowest = f(k * kStep), w[65];
                for (int n = 0; n <= 64; ++n) w[n] = f(lo + n * step);
                for (int n = 0; n <= 64; ++n)
                    if (w[n] == 0.0) lowest = 0.0;
                for (int n = 0; n <= 64 && lowest > 0.0; ++n)
                    if ((n == 0 || w[n] <= w[n - 1]) && (n == 64 || w[n] <= w[n + 1]))
                        lowest = std::fmin(lowest, GoldenLeast(f, lo + std::max(n - 1, 0) * step, lo + std::min(n + 1, 64) * step));
                zeros += lowest == 0.0;
                double got[2], gotTheta[2];
                for (const bool near : {false, true}) {
                    CircleCylinderBracketMinimum(c.a, B, P, side, k, near, got[near], gotTheta[near]);
                }
                SCOPED_TRACE(testing::Message() << c.name << " case " << i << " k " << k);
                EXPECT_TRUE(Same(got[0], got[1]) && Same(gotTheta[0], gotTheta[1]));
                // The value is the rim's distance at the angle (1e-15: the
                // library's point-cylinder rounding), in the bracket, and no
                // more than the section's reach above the least.
                EXPECT_NEAR(got[0], f(gotTheta[0]), 1e-15);
                EXPECT_GE(gotTheta[0], lo - 1e-15);
                EXPECT_LE(gotTheta[0], lo + 2.0 * kStep + 1e-15);
                EXPECT_LE(got[0], lowest + 1e-12);
                EXPECT_GE(got[0], lowest - 1e-15);
                ++brackets;
            }
        }
    }
    EXPECT_GT(zeros, 50);
    EXPECT_GT(brackets, 500);
}
