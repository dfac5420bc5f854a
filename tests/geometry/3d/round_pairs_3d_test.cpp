// Circles, discs and cylinders against each other: the worked cases by hand,
// circle pairs against dense samples of the reference circle measured
// exactly to the posed one, and a circle the cylinder's axis rule misjudges.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "math/tolerant_compare.h"

namespace {

using namespace geo3dtest;

// A frame with the given z axis (normalised here) and origin.
Frame3x4 RoundPairPlaneFrame(Vec3 n, const Vec3& t) {
    NormalizeVec3(n);
    Vec3 x = Cross(std::fabs(n.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0}, n);
    NormalizeVec3(x);
    const Vec3 y = Cross(n, x);
    Frame3x4 f;
    for (int i = 0; i < 3; ++i) {
        f.R.m[i] = (&x.x)[i];
        f.R.m[3 + i] = (&y.x)[i];
        f.R.m[6 + i] = (&n.x)[i];
    }
    f.t = t;
    return f;
}

// Both ends of r on their shapes: the start on A (posed by P), the end on B.
void ExpectEndsOnShapes(const CSegment3D& r, const CGeometry3D& A, const CGeometry3D& B, const Frame3x4& P) {
    EXPECT_LT(CPoint3D::PairDistance(A, Frame3x4{kIdentityRotation, MapInverse(P, r.GetStart())}), 1e-9);
    EXPECT_LT(CPoint3D::PairDistance(B, Frame3x4{kIdentityRotation, r.GetEnd()}), 1e-9);
    EXPECT_NEAR(Len3(r.GetEnd() - r.GetStart()), r.length, 1e-12);
}

TEST(RoundPairs3D, CircleCircleWorkedCases) {
    const CCircle3D one(1.0), three(3.0);
    // Coaxial equal circles 1 apart: the slope vanishes everywhere, the first
    // start stands, and the result joins the points at angle 0.
    const Frame3x4 above{kIdentityRotation, {0, 0, 1}};
    const CSegment3D r = CircleCircleDistanceResult(one, one, above);
    EXPECT_NEAR(r.length, 1.0, 1e-12);
    EXPECT_LT(Len3(r.GetStart() - Vec3{1, 0, 1}), 1e-12);
    EXPECT_LT(Len3(r.GetEnd() - Vec3{1, 0, 0}), 1e-12);
    // Coplanar concentric circles 1 and 3: 2, in the plane.
    const CSegment3D c = CircleCircleDistanceResult(one, three, kIdentityFrame);
    EXPECT_NEAR(c.length, 2.0, 1e-12);
    ExpectEndsOnShapes(c, one, three, kIdentityFrame);
    // A radius of 1e-13 is its centre on either side.
    const CCircle3D tiny(1e-13);
    EXPECT_NEAR(CircleCircleDistanceResult(tiny, one, Frame3x4{kIdentityRotation, {0, 0, 2}}).length, std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(CircleCircleDistanceResult(one, tiny, Frame3x4{kIdentityRotation, {0, 0, 2}}).length, std::sqrt(5.0), 1e-12);
    // Upright through B's rim: contact.
    const Frame3x4 linked{AxisAngle({1, 0, 0}, M_PI / 2), {2, 0, 0}};
    EXPECT_NEAR(CircleCircleDistanceResult(one, one, linked).length, 0.0, 1e-9);
}

TEST(RoundPairs3D, CircleCircleAgainstDenseSamples) {
    std::mt19937_64 rng(3960);
    std::uniform_real_distribution<double> radius(0.2, 3.0);
    constexpr int kSamples = 20000;
    for (int i = 0; i < 120; ++i) {
        const CCircle3D A(radius(rng)), B(radius(rng));
        const Frame3x4 P = RandomFrame(rng, 2.0);
        SCOPED_TRACE(i);
        const CSegment3D r = CircleCircleDistanceResult(A, B, P);
        // B's points measured exactly against A: an upper bound within half
        // the samples' spacing along B.
        double sampled = INFINITY;
        for (int k = 0; k < kSamples; ++k) {
            const double t = 2 * M_PI * k / kSamples;
            const Vec3 q = MapInverse(P, {B.radius * std::cos(t), B.radius * std::sin(t), 0});
            sampled = std::fmin(sampled, CPoint3D::PairDistance(A, Frame3x4{kIdentityRotation, q}));
        }
        EXPECT_LE(r.length, sampled + 1e-9);
        EXPECT_GE(r.length, sampled - B.radius * M_PI / kSamples);
        ExpectEndsOnShapes(r, A, B, P);
    }
}

// The circle search as its rule reads, every one of the 360 samples taken:
// Newton's method on the slope from the four quarter turns, then from the
// first sample at the least distance; the first clearly nearer candidate
// stands.
bool Parallel3(const Frame3x4& P) { return std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= 1e-12; }

// The first of B's 360 samples at the least distance from A, -1 for none.
int EverySampleFirstLeast(double a, double b, const Frame3x4& P, double& least) {
    Frame3x4 E = P;
    InvertFrame(E);
    double squared[360], q = HUGE_VAL;
    for (int k = 0; k < 360; ++k) {
        const double t = 2.0 * M_PI * k / 360.0;
        const Vec3 x = Rotate(E.R, Vec3{b * std::cos(t), b * std::sin(t), 0.0}) + E.t;
        const double e = std::sqrt(x.x * x.x + x.y * x.y) - a;
        squared[k] = x.z * x.z + e * e;
        if (squared[k] < q) q = squared[k];
    }
    least = std::sqrt(q);
    for (int k = 0; k < 360 && least < DBL_MAX; ++k)
        if (std::sqrt(squared[k]) == least) return k;
    return -1;
}

double EverySampleCircleSearch(double a, double b, const Frame3x4& P, Vec3& chosen) {
    Frame3x4 E = P;
    InvertFrame(E);
    const auto point = [&](double c, double n) { return Rotate(E.R, Vec3{b * c, b * n, 0.0}) + E.t; };
    const auto newton = [&](double R, double c, double n, double& theta) {
        for (int step = 0; step < 1000; ++step) {
            if (step > 0) c = std::cos(R), n = std::sin(R);
            const Vec3 x = point(c, n), dx = Rotate(E.R, Vec3{-b * n, b * c, 0.0}), ddx = x - E.t;
            const double rho = std::sqrt(x.x * x.x + x.y * x.y), k = rho <= 1e-12 ? 0.0 : a / rho;
            const double g = x.x * dx.x + x.y * dx.y, f = Dot(x, dx) - k * g;
            const double gd = dx.x * dx.x + dx.y * dx.y - (x.x * ddx.x + x.y * ddx.y);
            const double d = Dot(dx, dx) - Dot(x, ddx) - (k == 0.0 ? 0.0 : k * (gd - g * g / (rho * rho)));
            if (std::fabs(d) <= 1e-12) {
                theta = R;
                return !(std::fabs(f) > 1e-12);
            }
            const double S = R - f / d;
            if (std::fabs(R - S) <= 1e-12) {
                theta = S;
                return true;
            }
            R = S;
        }
        return false;
    };
    double best = DBL_MAX;
    chosen = point(1.0, 0.0);
    const auto candidate = [&](double theta) {
        const Vec3 x = point(std::cos(theta), std::sin(theta));
        const double e = std::sqrt(x.x * x.x + x.y * x.y) - a, v = std::sqrt(x.z * x.z + e * e);
        if (Exceeds(best, v)) best = v, chosen = x;
    };
    double theta;
    for (int k = 0; k < 4; ++k) {
        const double start = k * M_PI / 2.0;
        if (newton(start, std::cos(start), std::sin(start), theta)) candidate(theta);
    }
    double least;
    const int first = EverySampleFirstLeast(a, b, P, least);
    const double start = first < 0 ? 0.0 : 2.0 * M_PI * first / 360.0, sampled = first < 0 ? DBL_MAX : least;
    candidate(newton(start, std::cos(start), std::sin(start), theta) ? theta : start);
    if (sampled < best) candidate(start);
    return best;
}

// The search takes only the blocks of samples that can hold the least, and
// its Newton steps leave out the column of B's plane that meets only zeros:
// bit for bit the search over every sample with the full sums (its
// distance, the result from the chosen point of B, its last start), on
// random poses, on coaxial circles (every sample about equally near), on
// linked circles (the distance's fastest change at the least), on poses
// strayed from a rotation, on quarter turns with zeros of either sign and on
// poses not finite.
TEST(RoundPairs3D, CircleSearchOverHeldBlocksIsTheEverySampleSearch) {
    std::mt19937_64 rng(3961);
    std::uniform_real_distribution<double> u(-1.0, 1.0), radius(0.05, 3.0);
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    for (int i = 0; i < 2000; ++i) {
        const double a = radius(rng), b = i % 5 == 3 ? a : radius(rng);
        Frame3x4 P = RandomFrame(rng, 2.0);
        if (i % 5 == 1) P = Frame3x4{kIdentityRotation, Vec3{0.0, 0.0, 0.5 * u(rng)}};
        if (i % 5 == 2) P.R = RotationFromRotationVector({1e-7 * u(rng), 1e-7 * u(rng), 0.0}), P.t = {1e-3 * u(rng), 0.0, 0.3};
        // Through each other's centre: linked where the radii allow.
        if (i % 5 == 3) P.t = Vec3{a * (1.0 + 0.01 * u(rng)), 0.0, 0.0}, P.R = RotationFromRotationVector({M_PI / 2.0, 0.0, 0.0});
        if (i % 5 == 4)
            for (double& v : P.R.m) v *= 1.0 + 0.2 * u(rng);
        // Quarter turns with zeros of either sign, B's centre on an axis; a
        // third row (B's plane's third column) not finite.
        if (i % 50 == 7) {
            const double z = i % 100 == 7 ? -0.0 : 0.0;
            P.R = RotationMatrix{{z, 1.0, -0.0, -1.0, z, 0.0, 0.0, -0.0, 1.0}};
            P.t = {i % 3 == 0 ? -0.0 : 0.0, 0.5 * u(rng), 0.3};
        }
        if (i % 50 == 9) P.R(2, i % 3) = i % 100 == 9 ? INFINITY : NAN;
        SCOPED_TRACE(i);
        Vec3 Y;
        const double fast = CircleCircleSearchDistance(a, b, P), plain = EverySampleCircleSearch(a, b, P, Y);
        EXPECT_TRUE(same(fast, plain)) << fast << " vs " << plain;
        double least;
        EXPECT_EQ(CircleCircleSampledStart(a, b, P), EverySampleFirstLeast(a, b, P, least));
        if (!std::isfinite(plain) || (Parallel3(P) && std::fabs(P.t.z) <= 1e-12)) continue;
        // The result from the chosen point, as the pair answers it.
        TransformPoint(P, Y);
        Frame3x4 local = P;
        local.t = P.t - Y;
        const CSegment3D r = CircleCircleDistanceResult(CCircle3D(a), CCircle3D(b), P);
        CSegment3D s = CirclePointDistanceResult(CCircle3D(a), local);
        Frame3x4 back = s.localPose;
        back.t = back.t + Y;
        s.SetLocalPose(back);
        const Vec3 rs = r.GetStart(), ss = s.GetStart();
        EXPECT_TRUE(same(r.length, s.length) && same(rs.x, ss.x) && same(rs.y, ss.y) && same(rs.z, ss.z));
    }
}

// Newton's runs go two at a time, a lane each (the last alone): bit for bit
// the lone runs where one lane meets what the other does not. B's rim
// through A's axis at a quarter turn (no slope correction there), coaxial
// circles (the derivative vanishing at a root), B about a point (vanishing
// away from one), a radius of zero or -0 for A, sums out of range and
// offsets not finite; each case also turned about A's axis by a random
// angle and shifted a little, so that runs settle at other steps.
TEST(RoundPairs3D, CircleSearchRunsInLanesAreTheLoneRuns) {
    // Rotations about x by a quarter turn, exact: B's plane upright.
    const RotationMatrix upright{{1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0, 0.0}};
    const auto inverse = [](Frame3x4 E) {
        InvertFrame(E);
        return E;
    };
    struct Case {
        const char* name;
        double a, b;
        Frame3x4 P;  // A posed in B's frame, as the search takes it
    };
    const Case cases[] = {
        {"rim through the axis", 0.7, 0.5, inverse({upright, {0.5, 0.0, 0.3}})},
        {"rim through the axis, A a point", 0.0, 0.5, inverse({upright, {0.5, 0.0, 0.3}})},
        {"coaxial equal", 0.8, 0.8, {kIdentityRotation, {0.0, 0.0, 0.5}}},
        {"coaxial unequal", 0.3, 1.1, {kIdentityRotation, {0.0, 0.0, -0.25}}},
        {"B about a point", 0.6, 1e-13, {RotationFromRotationVector({0.4, -0.2, 0.1}), {0.2, 0.1, 0.3}}},
        {"B a point", 0.6, 0.0, {RotationFromRotationVector({0.4, -0.2, 0.1}), {0.2, 0.1, 0.3}}},
        {"A of radius -0", -0.0, 0.7, {RotationFromRotationVector({1.0, 0.5, 0.0}), {0.3, -0.2, 0.4}}},
        {"squares out of range", 0.5, 0.4, {RotationFromRotationVector({0.3, 0.9, -0.4}), {1e155, -2e154, 3e154}}},
        {"radius out of range", 1e300, 0.4, {RotationFromRotationVector({0.3, 0.9, -0.4}), {0.1, 0.2, 0.3}}},
        {"offset infinite", 0.5, 0.4, {RotationFromRotationVector({0.3, 0.9, -0.4}), {INFINITY, 0.2, 0.3}}},
        {"offset NaN", 0.5, 0.4, {RotationFromRotationVector({0.3, 0.9, -0.4}), {0.1, NAN, 0.3}}},
        {"linked", 1.0, 1.0, {upright, {1.0, 0.0, 0.0}}},
        {"tilted", 0.9, 0.35, {RotationFromRotationVector({0.7, -0.3, 0.2}), {0.4, 0.5, -0.6}}},
    };
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    std::mt19937_64 rng(3962);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& c : cases) {
        for (int i = 0; i < 40; ++i) {
            Frame3x4 P = c.P;
            if (i > 0) {
                // A turned about its own axis, then shifted by up to 1e-3.
                RotationMatrix turned;
                MultiplyRotations(c.P.R, RotationFromRotationVector({0.0, 0.0, M_PI * u(rng)}), turned);
                P.R = turned;
                if (i % 2 == 0) P.t = P.t + Vec3{1e-3 * u(rng), 1e-3 * u(rng), 1e-3 * u(rng)};
            }
            SCOPED_TRACE(testing::Message() << c.name << " " << i);
            Vec3 Y;
            const double fast = CircleCircleSearchDistance(c.a, c.b, P), plain = EverySampleCircleSearch(c.a, c.b, P, Y);
            EXPECT_TRUE(same(fast, plain)) << fast << " vs " << plain;
        }
    }
}

TEST(RoundPairs3D, DiscPairsWorkedCases) {
    const CDisc3D one(1.0), two(2.0);
    // Parallel, the smaller centred 1 over the larger: straight down from its rim.
    const CSegment3D par = DiscDiscDistanceResult(one, two, Frame3x4{kIdentityRotation, {0, 0, 1}});
    EXPECT_NEAR(par.length, 1.0, 1e-12);
    EXPECT_NEAR(std::hypot(par.GetStart().x, par.GetStart().y), 1.0, 1e-12);
    ExpectEndsOnShapes(par, one, two, Frame3x4{kIdentityRotation, {0, 0, 1}});
    // Coplanar, centres 2.5 apart: the rims cross; 0.5 apart: nested, in
    // contact at the smaller rim's point nearest the larger rim.
    const Frame3x4 apart{kIdentityRotation, {2.5, 0, 0}}, nested{kIdentityRotation, {0.5, 0, 0}};
    const CSegment3D cross = DiscDiscDistanceResult(one, two, apart);
    EXPECT_NEAR(cross.length, 0.0, 1e-12);
    ExpectEndsOnShapes(cross, CCircle3D(1.0), CCircle3D(2.0), apart);
    const CSegment3D in = DiscDiscDistanceResult(one, two, nested);
    EXPECT_NEAR(in.length, 0.0, 1e-12);
    EXPECT_LT(Len3(in.GetStart() - Vec3{1.5, 0, 0}), 1e-12);
    // Upright through the other's middle: contact on both.
    const Frame3x4 upright{AxisAngle({1, 0, 0}, M_PI / 2), {0.3, 0, 0.2}};
    const CSegment3D meet = DiscDiscDistanceResult(one, two, upright);
    EXPECT_EQ(meet.length, 0.0);
    ExpectEndsOnShapes(meet, one, two, upright);
}

TEST(RoundPairs3D, DiscsReachingTheirPlanesLineWithoutMeeting) {
    // B of radius 1 in z = 0 at the origin, A of radius 1 upright in y = 0 at
    // (5, 0, 0.5): both reach the x axis, their chords there do not overlap.
    // The nearest pair joins B's rim point (1, 0, 0) to A's rim point towards
    // it: sqrt(4^2 + 0.5^2) - 1.
    const CDisc3D A(1.0), B(1.0);
    const Frame3x4 P{AxisAngle({1, 0, 0}, M_PI / 2), {5, 0, 0.5}};
    const CSegment3D r = DiscDiscDistanceResult(A, B, P);
    EXPECT_NEAR(r.length, std::sqrt(16.25) - 1.0, 1e-9);
    EXPECT_LT(Len3(r.GetEnd() - Vec3{1, 0, 0}), 1e-9);
    ExpectEndsOnShapes(r, A, B, P);
    // Against samples of both discs, each measured exactly to the other.
    double sampled = INFINITY;
    for (int i = 0; i <= 40; ++i)
        for (int k = 0; k < 720; ++k) {
            const double q = i / 40.0, t = 2 * M_PI * k / 720;
            const Vec3 p{q * std::cos(t), q * std::sin(t), 0};
            sampled = std::fmin(sampled, CPoint3D::PairDistance(B, Frame3x4{kIdentityRotation, Map(P, p)}));
            sampled = std::fmin(sampled, CPoint3D::PairDistance(A, Frame3x4{kIdentityRotation, MapInverse(P, p)}));
        }
    EXPECT_LE(r.length, sampled + 1e-9);
    EXPECT_GE(r.length, sampled - 2 * M_PI / 720);
    // Chords on the x axis [1.5, 3.5] and [-1, 1]: 0.5 between their ends.
    const Frame3x4 Q{AxisAngle({1, 0, 0}, M_PI / 2), {2.5, 0, 0}};
    EXPECT_NEAR(DiscDiscDistanceResult(A, B, Q).length, 0.5, 1e-9);
    // Overlapping chords: contact.
    const Frame3x4 Z{AxisAngle({1, 0, 0}, M_PI / 2), {1.5, 0, 0}};
    const CSegment3D z = DiscDiscDistanceResult(A, B, Z);
    EXPECT_EQ(z.length, 0.0);
    ExpectEndsOnShapes(z, A, B, Z);
}

TEST(RoundPairs3D, DiscRimPointOverTheOtherDisc) {
    // One disc wholly on one side of the other's plane with its lowest rim
    // point standing over the other: that point and its foot (closed form),
    // whichever disc's such pair is nearer; a foot a hair inside the rim
    // too. B of radius b at the origin, A of radius a posed by P.
    struct Row {
        const char* name;
        double a, b;
        Vec3 axis;
        double angle;
        Vec3 t;
    };
    const double c4 = std::cos(0.4);
    const Row rows[] = {
        {"tilted over the larger", 1.0, 2.0, {1, 0, 0}, 0.4, {0.2, 0.1, 1.5}},
        {"the larger tilted above", 2.0, 1.0, {0, 1, 0}, 0.5, {0.3, -0.2, 2.5}},
        {"under the smaller's rim", 1.5, 0.6, {1, 1, 0}, 0.3, {0.1, 0.2, -1.4}},
        {"foot a hair inside", 1.0, 2.0, {1, 0, 0}, 0.4, {0.0, c4 + 2.0 - 1e-7, 1.2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CDisc3D A(row.a), B(row.b);
        const Frame3x4 P{AxisAngle(row.axis, row.angle), row.t};
        const Vec3 n = Column(P.R, 2), t = P.t;
        // A's rim point nearest B's plane, down the steepest line of A's plane.
        Vec3 w = Vec3{0, 0, 1} - n.z * n;
        NormalizeVec3(w);
        const Vec3 E = t - (t.z > 0 ? row.a : -row.a) * w, footE{E.x, E.y, 0.0};
        // B's rim point nearest A's plane, and its foot there.
        const double side = Dot(n, Vec3{0, 0, 0} - t) < 0 ? 1.0 : -1.0, k = std::hypot(n.x, n.y);
        const Vec3 G{side * row.b * n.x / k, side * row.b * n.y / k, 0.0}, footG = G - Dot(n, G - t) * n;
        const bool overB = std::hypot(E.x, E.y) < row.b && E.z * t.z > 0;
        const bool overA = Len3(footG - t) < row.a && Dot(n, G - t) * Dot(n, -1.0 * t) > 0;
        ASSERT_TRUE(overB || overA);
        const double hE = overB ? std::fabs(E.z) : INFINITY, hG = overA ? std::fabs(Dot(n, G - t)) : INFINITY;
        const Vec3 start = hE <= hG ? E : footG, end = hE <= hG ? footE : G;
        const CSegment3D r = DiscDiscDistanceResult(A, B, P);
        EXPECT_NEAR(r.length, std::fmin(hE, hG), 1e-12);
        EXPECT_LT(Len3(r.GetStart() - start), 1e-9);
        EXPECT_LT(Len3(r.GetEnd() - end), 1e-9);
        ExpectEndsOnShapes(r, A, B, P);
        // No sampled pair comes nearer.
        double sampled = INFINITY;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j < 360; ++j) {
                const double q = i / 20.0, a = 2 * M_PI * j / 360;
                const Vec3 pa{q * row.a * std::cos(a), q * row.a * std::sin(a), 0};
                const Vec3 pb{q * row.b * std::cos(a), q * row.b * std::sin(a), 0};
                sampled = std::fmin(sampled, CPoint3D::PairDistance(B, Frame3x4{kIdentityRotation, Map(P, pa)}));
                sampled = std::fmin(sampled, CPoint3D::PairDistance(A, Frame3x4{kIdentityRotation, MapInverse(P, pb)}));
            }
        EXPECT_LE(r.length, sampled + 1e-12);
    }
}

TEST(RoundPairs3D, CircleDiscWorkedCases) {
    const CCircle3D ring(0.5);
    const CDisc3D disc(2.0);
    // Parallel over the interior: its height.
    const Frame3x4 over{kIdentityRotation, {0.3, 0.2, 1.0}};
    EXPECT_NEAR(CircleDiscDistanceResult(ring, disc, over).length, 1.0, 1e-12);
    // Tilted 60 degrees, centre 2 up: its lowest point 2 - 0.5 sin 60 over the disc.
    const Frame3x4 tilted{AxisAngle({1, 0, 0}, M_PI / 3), {0, 0, 2}};
    const CSegment3D t = CircleDiscDistanceResult(ring, disc, tilted);
    EXPECT_NEAR(t.length, 2 - 0.5 * std::sin(M_PI / 3), 1e-12);
    ExpectEndsOnShapes(t, ring, disc, tilted);
    // Through the plane inside the disc: contact at a section point.
    const Frame3x4 through{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0.2}};
    const CSegment3D c = CircleDiscDistanceResult(ring, disc, through);
    EXPECT_EQ(c.length, 0.0);
    ExpectEndsOnShapes(c, ring, disc, through);
    // Coplanar, beside the rim: the gap between the rims.
    EXPECT_NEAR(CircleDiscDistanceResult(ring, disc, Frame3x4{kIdentityRotation, {3.5, 0, 0}}).length, 1.0, 1e-12);
    // Coplanar and inside: contact.
    EXPECT_EQ(CircleDiscDistanceResult(ring, disc, Frame3x4{kIdentityRotation, {0.5, 0, 0}}).length, 0.0);
}

TEST(RoundPairs3D, CylinderAxisRule) {
    const CCylinder3D can(1.0, 2.0);
    // Beside the side: to the lateral surface.
    const CSegment3D side(Vec3{0, 0, 0}, Vec3{0, 0.5, 0});
    const Frame3x4 beside{AxisAngle({0, 0, 1}, M_PI / 2), {3, 0, 0.2}};
    const CSegment3D s = CylinderDistanceResult(side, can, beside);
    EXPECT_NEAR(s.length, 2.0, 1e-12);
    EXPECT_NEAR(std::hypot(s.GetEnd().x, s.GetEnd().y), 1.0, 1e-12);
    // A disc over the top, beyond the rim: to the cap's rim.
    const CDisc3D lid(0.5);
    const Frame3x4 high{kIdentityRotation, {2.5, 0, 2}};
    const CSegment3D c = CylinderDistanceResult(lid, can, high);
    EXPECT_NEAR(c.length, std::hypot(1.0, 1.0), 1e-12);
    EXPECT_LT(Len3(c.GetEnd() - Vec3{1, 0, 1}), 1e-12);
    // Within the radius of an inner axis point: contact at A's own point.
    const CBox3D cube(0.2, 0.2, 0.2);
    const Frame3x4 inside{AxisAngle({0, 0, 1}, 0.3), {0.5, 0, 0}};
    const CSegment3D k = CylinderDistanceResult(cube, can, inside);
    EXPECT_EQ(k.length, 0.0);
    // Two upright cylinders side by side, and one lying across the other's top.
    const CCylinder3D thin(0.5, 4.0);
    EXPECT_NEAR(PairDistance(thin, can, Frame3x4{kIdentityRotation, {4, 0, 0}}), 2.5, 1e-12);
    const Frame3x4 across{AxisAngle({0, 1, 0}, M_PI / 2), {0.3, 0.2, 2}};
    const CSegment3D x = PairDistanceResult(thin, can, across);
    EXPECT_NEAR(x.length, 0.5, 1e-12);
    ExpectEndsOnShapes(x, thin, can, across);
}

TEST(RoundPairs3D, CircleNearestAtTheOtherCap) {
    // The circle's point nearest the axis segment pairs with the bottom cap
    // centre, but the circle comes nearer the top rim.
    const CCylinder3D can(0.4709, 1.3013);
    const CCircle3D ring(1.1831);
    const Frame3x4 P = RoundPairPlaneFrame({-0.7130, 0.6217, -0.3242}, {-0.5547, -0.0590, -0.3110});
    double sampled = INFINITY;
    for (int k = 0; k < 20000; ++k) {
        const double t = 2 * M_PI * k / 20000;
        const Vec3 q = Map(P, {ring.radius * std::cos(t), ring.radius * std::sin(t), 0});
        sampled = std::fmin(sampled, CPoint3D::PairDistance(can, Frame3x4{kIdentityRotation, q}));
    }
    const CSegment3D axisRule = CylinderDistanceResult(ring, can, P);
    EXPECT_GT(axisRule.length, sampled + 1e-5);
    const CSegment3D r = PairDistanceResult(ring, can, P);
    EXPECT_LE(r.length, sampled + 1e-9);
    EXPECT_GE(r.length, sampled - 1e-6);
    EXPECT_NEAR(r.GetEnd().z, can.height / 2, 1e-9);
    ExpectEndsOnShapes(r, ring, can, P);
}

}  // namespace

// A caller that needs nothing above `beat` gets the full answer, bit for bit,
// whenever the answer is within it, and never a shorter one otherwise.
TEST(RoundPairs3D, RoundRectangleSearchUpToABeat) {
    std::mt19937_64 rng(148);
    const CRectangle3D face(1.4, 0.8);
    const CCircle3D circle(0.5);
    const CDisc3D disc(0.5);
    for (int i = 0; i < 400; ++i) {
        const Frame3x4 P = RandomFrame(rng, 1.0);
        for (int kind = 0; kind < 2; ++kind) {
            const CSegment3D full = kind == 0 ? CircleRectangleDistanceResult(circle, face, P)
                                              : DiscRectangleDistanceResult(disc, face, P);
            for (const double scale : {0.0, 0.5, 1.0, 2.0}) {
                const double beat = scale * full.length;
                const CSegment3D cut = kind == 0 ? CircleRectangleDistanceResult(circle, face, P, beat)
                                                 : DiscRectangleDistanceResult(disc, face, P, beat);
                if (scale >= 1.0) {
                    EXPECT_EQ(cut.length, full.length) << i;
                    const Vec3 a = cut.GetStart(), b = full.GetStart(), c = cut.GetEnd(), d = full.GetEnd();
                    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && c.x == d.x && c.y == d.y && c.z == d.z) << i;
                } else {
                    EXPECT_GE(cut.length, full.length) << i;
                }
            }
        }
    }
}
