/*
 * Tests the exponential and logarithm between twists and frames, and the change of frame of
 * spatial and planar inertias. The exponential is compared with the matrix power series, summed
 * once in double with scaling and squaring and once in long double for limits of a few ulps. The
 * logarithm is fed frames rounded from the long double series, or has to undo the library's own
 * exponential. Inertias are compared with sums over explicit point masses, moved point by point
 * into the other frame.
 */
#include "math/frames/exp_map.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "math/geometry_test_support.h"

using namespace geotest;

namespace {

constexpr double kPi = std::numbers::pi;

// Places the cross-product matrix of w in the upper left block and v in the last column. Entries
// not written keep the default of H4, which has to be zero for this to be a twist matrix.
H4 TwistMatrix(const Twist& x) {
    H4 h;
    h(0, 1) = -x.w.z, h(0, 2) = x.w.y, h(1, 0) = x.w.z;
    h(1, 2) = -x.w.x, h(2, 0) = -x.w.y, h(2, 1) = x.w.x;
    h(0, 3) = x.v.x, h(1, 3) = x.v.y, h(2, 3) = x.v.z;
    return h;
}

// exp by its power series, halved and squared back for accuracy.
H4 SeriesExp(const Twist& xi) {
    // Six halvings divide the twist by 64, so the series converges quickly on a small matrix.
    const int halvings = 6;
    const H4 x = (1.0 / (1 << halvings)) * TwistMatrix(xi);
    H4 sum = Identity4(), term = Identity4();
    for (int k = 1; k < 25; ++k) {
        // Dividing by k at each step makes term equal to x^k / k! without forming a factorial.
        term = (1.0 / k) * (term * x);
        sum = sum + term;
    }
    // Each squaring doubles the exponent, so the count must equal halvings: exp(x / 64) squared
    // six times is exp(x).
    for (int k = 0; k < halvings; ++k) sum = sum * sum;
    return sum;
}

// A mass and its position, in whichever frame the caller is working in.
struct PointMass {
    double m;
    Vec3 c;
};

// Inertia of point masses about the origin, by definition.
SpatialInertia InertiaOf(const std::vector<PointMass>& masses) {
    SpatialInertia s = {};
    for (const PointMass& p : masses) {
        const Vec3& c = p.c;
        s.Ixx += p.m * (c.y * c.y + c.z * c.z);
        s.Iyy += p.m * (c.x * c.x + c.z * c.z);
        s.Izz += p.m * (c.x * c.x + c.y * c.y);
        // The products of inertia carry their minus sign, so they are the off-diagonal entries of
        // the inertia matrix as they stand. TransformSpatialInertia and the momentum product are
        // tested against this convention.
        s.Ixy -= p.m * c.x * c.y;
        s.Iyz -= p.m * c.y * c.z;
        s.Ixz -= p.m * c.x * c.z;
        // The h entries are the first moment, mass times position, and are not divided by the
        // total mass.
        s.hx += p.m * c.x;
        s.hy += p.m * c.y;
        s.hz += p.m * c.z;
        s.m += p.m;
    }
    return s;
}

std::vector<PointMass> RandomMasses(Rng& rng) {
    std::vector<PointMass> v;
    for (int k = 0; k < 4; ++k) v.push_back({rng.Uniform(0.1, 3), rng.Vector(1.5)});
    return v;
}

// Joins the shared overloads rather than hiding them.
using geotest::MaxDiff;

double MaxDiff(const SpatialInertia& a, const SpatialInertia& b) {
    // Walks ten consecutive doubles from Ixx, so the six inertia entries, three first moments and
    // the mass must stay contiguous.
    const double* x = &a.Ixx;
    const double* y = &b.Ixx;
    double m = 0;
    for (int k = 0; k < 10; ++k) m = std::fmax(m, std::fabs(x[k] - y[k]));
    return m;
}

// exp of the twist matrix by its power series in long double: every term
// is formed without cancellation, so the sum is exact far beyond double.
struct LongFrame {
    long double m[3][4];
};

LongFrame LongSeriesExp(const Twist& xi) {
    const long double x[4][4] = {{0, -xi.w.z, xi.w.y, xi.v.x},
                                 {xi.w.z, 0, -xi.w.x, xi.v.y},
                                 {-xi.w.y, xi.w.x, 0, xi.v.z},
                                 {0, 0, 0, 0}};
    long double sum[4][4] = {}, term[4][4] = {};
    for (int i = 0; i < 4; ++i) sum[i][i] = term[i][i] = 1;
    // At the largest tested angle, 3, the powers are dwarfed by the factorial long before k = 59,
    // so the cut-off adds no visible error.
    for (int k = 1; k < 60; ++k) {
        long double next[4][4] = {};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                for (int l = 0; l < 4; ++l) next[i][j] += term[i][l] * x[l][j];
                next[i][j] /= k;
            }
        // term is replaced only once next is complete, because every entry of the product reads a
        // whole row of the old term.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) sum[i][j] += term[i][j] = next[i][j];
    }
    // The bottom row is dropped, since it is 0 0 0 1 for any twist.
    LongFrame r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = sum[i][j];
    return r;
}

// Gives the logarithm test an input whose only error is rounding to double, so errors of the
// library's exponential cannot mix with those of its logarithm.
Frame3x4 Rounded(const LongFrame& f) {
    Frame3x4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.R(i, j) = static_cast<double>(f.m[i][j]);
    r.t = {static_cast<double>(f.m[0][3]), static_cast<double>(f.m[1][3]), static_cast<double>(f.m[2][3])};
    return r;
}

// Largest difference of a frame from the long-double exponential, in units
// of the double rounding of the frame's scale.
double UlpsOff(const Frame3x4& f, const LongFrame& e, double scale) {
    double worst = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            // Column 3 is the translation. The value is widened first, so the subtraction below
            // runs in long double.
            const long double got = j < 3 ? f.R(i, j) : (i == 0 ? f.t.x : i == 1 ? f.t.y : f.t.z);
            worst = std::fmax(worst, static_cast<double>(std::fabs(got - e.m[i][j])));
        }
    return worst / (std::numeric_limits<double>::epsilon() * scale);
}

// Rotation angles across the switch to the series and up to pi.
const double kAngles[] = {1e-9, 1e-8, 1.1e-8, 3e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3,
                          1e-2, 3e-2, 0.1,    0.5,  1.0,  2.0,  3.0};

// The direction is normalised before scaling, which makes the rotation angle theta itself. The
// linear part is drawn independently.
Twist TwistAtAngle(Rng& rng, double theta) {
    Vec3 u = rng.Vector(1);
    NormalizeVec3(u);
    return {rng.Vector(1.5), theta * u};
}

}  // namespace

TEST(TwistExponential, IsAccurateToAFewUlpsAtEveryAngle) {
    Rng rng(602);
    for (double theta : kAngles) {
        double worst = 0;
        for (int k = 0; k < 40; ++k) {
            const Twist xi = TwistAtAngle(rng, theta);
            // Rotation entries stay within 1 while translation entries grow with v, so the allowed
            // error grows with v too.
            const double scale = 1 + MaxAbsComponentVec3(xi.v);
            worst = std::fmax(worst, UlpsOff(FrameFromTwistExponential(xi), LongSeriesExp(xi), scale));
        }
        EXPECT_LE(worst, 4.0) << "angle " << theta;
    }
}

TEST(TwistLogarithm, IsAccurateToAFewUlpsAtEveryAngleBelowPi) {
    Rng rng(603);
    for (double theta : kAngles) {
        // Of the listed angles this drops only 3.0.
        if (theta > 2.5) continue;  // near pi the logarithm is ill-conditioned
        double worst = 0;
        for (int k = 0; k < 40; ++k) {
            const Twist xi = TwistAtAngle(rng, theta);
            const Twist back = LogOfFrame(Rounded(LongSeriesExp(xi)));
            // Epsilon is already part of the scale here, whereas UlpsOff multiplies it in itself.
            const double scale = std::numeric_limits<double>::epsilon() * (1 + MaxAbsComponentVec3(xi.v));
            worst = std::fmax(worst, MaxDiff(back, xi) / scale);
        }
        EXPECT_LE(worst, 4.0) << "angle " << theta;
    }
}

TEST(TwistExponential, MatchesThePowerSeries) {
    Rng rng(600);
    for (int k = 0; k < 200; ++k) {
        Twist xi = rng.TwistValue(1.2);
        // Every seventh round shrinks the rotation to a tiny angle and leaves the translation at
        // full size.
        if (k % 7 == 0) xi.w = 1e-9 * xi.w;    // series coefficients
        const Frame3x4 f = FrameFromTwistExponential(xi);
        EXPECT_LT(MaxDiff(ToH4(f), SeriesExp(xi)), 1e-13) << k;
    }
}

TEST(TwistExponential, PureTranslationAndQuarterTurn) {
    // With no rotation the translation must equal v exactly and the rotation must be the identity
    // to the bit, so a zero angle may not leave rounding behind.
    const Frame3x4 t = FrameFromTwistExponential({{1, -2, 3}, {0, 0, 0}});
    EXPECT_TRUE(BitwiseEqual(t.R, kIdentityRotation));
    EXPECT_EQ(t.t.x, 1.0);
    EXPECT_EQ(t.t.y, -2.0);
    EXPECT_EQ(t.t.z, 3.0);
    const Frame3x4 q = FrameFromTwistExponential({{0, 0, 0}, {0, 0, kPi / 2}});
    EXPECT_LT(MaxDiff(ToH4(q), Rot(2, kPi / 2)), 1e-16);
}

TEST(TwistExponential, LogarithmInvertsItBelowPi) {
    Rng rng(601);
    for (int k = 0; k < 500; ++k) {
        Twist xi = rng.TwistValue(2);
        Vec3 u = rng.Vector(1);
        NormalizeVec3(u);
        // One round in five draws a tiny angle. The rest stop 1e-3 short of pi, beyond which the
        // recovered axis could flip sign.
        const double theta = k % 5 == 0 ? rng.Uniform(0, 2e-8) : rng.Uniform(0, kPi - 1e-3);
        xi.w = theta * u;
        const Twist back = LogOfFrame(FrameFromTwistExponential(xi));
        const double sine = std::sin(theta);
        // The allowance is about 6e-14 at a quarter turn and grows to about 1e-8 at pi - 1e-3.
        EXPECT_LT(MaxDiff(back, xi), 5e-14 + 1e-14 / (sine * sine)) << theta;
    }
    const Twist t = LogOfFrame({kIdentityRotation, {4, 5, 6}});
    EXPECT_LT(MaxDiff(t, Twist{{4, 5, 6}, {0, 0, 0}}), 1e-15);
}

TEST(SpatialInertia, ProductIsTheMomentumOfPointMasses) {
    Rng rng(610);
    for (int k = 0; k < 50; ++k) {
        const auto masses = RandomMasses(rng);
        const Twist xi = rng.TwistValue();
        Vec3 p = {0, 0, 0}, l = {0, 0, 0};
        for (const PointMass& pm : masses) {
            // v is the velocity of the body point at the origin, so a mass at c also gets w x c.
            const Vec3 vel = xi.v + Cross(xi.w, pm.c);
            p = p + pm.m * vel;
            l = l + pm.m * Cross(pm.c, vel);
        }
        // The result reuses Twist as a momentum: v holds the linear part and w the angular part
        // about the origin.
        const Twist wrench = MultiplySpatialInertiaTwist(InertiaOf(masses), xi);
        EXPECT_LT(MaxDiff(wrench.v, p), 1e-13);
        EXPECT_LT(MaxDiff(wrench.w, l), 1e-13);
    }
    // Without a first moment: (m v, I w).
    const SpatialInertia in = {2, 3, 4, 0.1, 0.2, 0.3, 0, 0, 0, 5};
    // The angular part is the first column of the inertia matrix (Ixx, Ixy, Ixz), which also pins
    // the order of the initialiser: Ixy, Iyz, Ixz.
    const Twist w = MultiplySpatialInertiaTwist(in, {{1, 2, 3}, {1, 0, 0}});
    EXPECT_LT(MaxDiff(w, Twist{{5, 10, 15}, {2, 0.1, 0.3}}), 1e-15);
}

TEST(SpatialInertia, TransformMatchesMovedPointMasses) {
    Rng rng(611);
    for (int k = 0; k < 50; ++k) {
        const auto masses = RandomMasses(rng);
        const Frame3x4 f = rng.Frame();    // pose of the new frame B in A
        Frame3x4 inv = f;
        InvertFrame(inv);
        std::vector<PointMass> inB = masses;
        // f maps coordinates in B to coordinates in A, so moving the points into B takes the
        // inverse.
        for (PointMass& pm : inB) TransformPoint(inv, pm.c);
        SpatialInertia s = InertiaOf(masses);
        TransformSpatialInertia(s, f);
        EXPECT_LT(MaxDiff(s, InertiaOf(inB)), 1e-12);
        // s is already expressed in B, so transforming with the inverse pose must bring back the
        // original inertia.
        TransformSpatialInertia(s, inv);
        EXPECT_LT(MaxDiff(s, InertiaOf(masses)), 1e-12);
    }
    const SpatialInertia in = {2, 3, 4, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 5};
    SpatialInertia same = in;
    TransformSpatialInertia(same, kIdentityFrame);
    // The identity has to be exact, with no rounding from adding and removing offsets.
    EXPECT_EQ(MaxDiff(same, in), 0.0);
    // A point mass at A's origin seen from B at t: first moment -m t.
    SpatialInertia point = {0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    // Seen from B the mass of 2 sits at (-1, -2, -3). That gives Ixx = 2 * (4 + 9) = 26, Ixy = -2
    // * 2 = -4 and hx = -2.
    TransformSpatialInertia(point, {kIdentityRotation, {1, 2, 3}});
    EXPECT_LT(MaxDiff(point, SpatialInertia{26, 20, 10, -4, -12, -6, -2, -4, -6, 2}), 1e-15);
}

TEST(PlanarInertia, TransformMatchesMovedPointMasses) {
    Rng rng(612);
    for (int k = 0; k < 50; ++k) {
        double mass = 0, i = 0, hx = 0, hy = 0, i2 = 0, hx2 = 0, hy2 = 0;
        const double theta = rng.Uniform(-3, 3), px = rng.Uniform(-2, 2), py = rng.Uniform(-2, 2);
        const double s = std::sin(theta), c = std::cos(theta);
        for (int n = 0; n < 3; ++n) {
            const double m = rng.Uniform(0.1, 2), x = rng.Uniform(-1, 1), y = rng.Uniform(-1, 1);
            const double xb = c * x - s * y + px, yb = s * x + c * y + py;    // in B
            mass += m;
            i += m * (x * x + y * y);
            hx += m * x;
            hy += m * y;
            i2 += m * (xb * xb + yb * yb);
            hx2 += m * xb;
            hy2 += m * yb;
        }
        PlanarInertia in = {i, hx, hy, mass};
        // The pose here maps old coordinates to new ones, as xb and yb above do.
        // TransformSpatialInertia takes the opposite direction, the pose of the new frame in the
        // old.
        TransformPlanarInertia(in, {s, c, px, py});
        EXPECT_NEAR(in.I, i2, 1e-13);
        EXPECT_NEAR(in.hx, hx2, 1e-13);
        EXPECT_NEAR(in.hy, hy2, 1e-13);
        // The mass must pass through untouched, hence the exact comparison.
        EXPECT_EQ(in.m, mass);
    }
    PlanarInertia in = {1.5, 0.2, -0.3, 2};
    TransformPlanarInertia(in, {0, 1, 0, 0});
    EXPECT_EQ(in.I, 1.5);
    EXPECT_EQ(in.hx, 0.2);
    EXPECT_EQ(in.hy, -0.3);
    EXPECT_EQ(in.m, 2.0);
}
