/*
 * Checks twelve three-angle rotation sequences against products of elementary rotations, and the
 * solvers that turn an angular velocity back into angle rates. A table pairs a builder with an
 * extractor for each axis order, and the parameterised tests run every pair in both directions,
 * angles to matrix and matrix to angles. Separate tests cover the negated builders, the choice
 * between equivalent angle triples and the axis permutation. The rate tests must call a builder
 * first, because the solvers see the angles only through the sines and cosines it caches.
 */
#include "math/frames/angle_sequences.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "math/geometry_test_support.h"

using namespace geotest;

namespace {

constexpr double kPi = std::numbers::pi;
// The values serve as row indices in AngularVelocity and as digits of the random seeds.
enum Axis { X = 0, Y = 1, Z = 2 };

// One axis order with its two conversions. The matrix is R_u(x) * R_v(y) * R_w(z), and sequences
// whose first and third axes agree have a different range for the middle angle.
struct Sequence {
    const char* name;
    Axis u, v, w;
    void (*build)(const Vec3&, RotationMatrix&);
    void (*extract)(Vec3&, RotationMatrix);
    bool properEuler() const { return u == w; }
    // GoogleTest finds this by argument lookup and prints the name in failure messages instead of
    // raw bytes.
    friend void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }
};

// Drops the cache so that the signature fits the table.
void BuildXYZ(const Vec3& a, RotationMatrix& r) {
    SinCos3 cache;
    RotationFromAnglesXYZ(a, cache, r);
}
void BuildXYX(const Vec3& a, RotationMatrix& r) {
    SinCos3 cache;
    RotationFromAnglesXYX(a, cache, r);
}
// ZXY and ZXZ are reached through the cyclic relabelling of their base.
void BuildZXY(const Vec3& a, RotationMatrix& r) {
    BuildXYZ(a, r);
    // With false the axes are renamed X to Z, Y to X and Z to Y, which turns XYZ into ZXY and,
    // below, XYX into ZXZ.
    PermuteRotationAxesCyclic(r, false);
}
void BuildZXZ(const Vec3& a, RotationMatrix& r) {
    BuildXYX(a, r);
    PermuteRotationAxesCyclic(r, false);
}

const Sequence kSequences[] = {
    {"XYZ", X, Y, Z, BuildXYZ, AnglesXYZFromRotation},
    {"XZY", X, Z, Y, RotationFromAnglesXZY, AnglesXZYFromRotation},
    {"YXZ", Y, X, Z, RotationFromAnglesYXZ, AnglesYXZFromRotation},
    {"YZX", Y, Z, X, RotationFromAnglesYZX, AnglesYZXFromRotation},
    {"ZXY", Z, X, Y, BuildZXY, AnglesZXYFromRotation},
    {"ZYX", Z, Y, X, RotationFromAnglesZYX, AnglesZYXFromRotation},
    {"XYX", X, Y, X, BuildXYX, AnglesXYXFromRotation},
    {"XZX", X, Z, X, RotationFromAnglesXZX, AnglesXZXFromRotation},
    {"YXY", Y, X, Y, RotationFromAnglesYXY, AnglesYXYFromRotation},
    {"YZY", Y, Z, Y, RotationFromAnglesYZY, AnglesYZYFromRotation},
    {"ZXZ", Z, X, Z, BuildZXZ, AnglesZXZFromRotation},
    {"ZYZ", Z, Y, Z, RotationFromAnglesZYZ, AnglesZYZFromRotation},
};

class AngleSequence : public ::testing::TestWithParam<Sequence> {};

H4 Expected(const Sequence& s, const Vec3& a) { return Rot(s.u, a.x) * Rot(s.v, a.y) * Rot(s.w, a.z); }

}  // namespace

TEST_P(AngleSequence, BuildsTheProductOfElementaryRotations) {
    const Sequence& s = GetParam();
    // The axes are read as base-3 digits, so every sequence has its own repeatable seed: ZYX gives
    // 2 * 9 + 1 * 3 + 0 = 21 and seed 121. The sum stays below 100, so the tests starting at 200
    // and 300 do not overlap.
    Rng rng(100 + s.u * 9 + s.v * 3 + s.w);
    for (int k = 0; k < 200; ++k) {
        // Two full turns either way are fine, since building a matrix does not need unique angles.
        const Vec3 a = {rng.Uniform(-2 * kPi, 2 * kPi), rng.Uniform(-2 * kPi, 2 * kPi),
                        rng.Uniform(-2 * kPi, 2 * kPi)};
        RotationMatrix r;
        s.build(a, r);
        EXPECT_LT(MaxDiff(ToH4(r), Expected(s, a)), 1e-15);
    }
}

// Angles come back unchanged only if they lie in the range the extractor returns, so the samples
// are drawn from exactly that range for each kind of sequence.
TEST_P(AngleSequence, ExtractionInvertsTheBuilderOverTheRegularRange) {
    const Sequence& s = GetParam();
    Rng rng(200 + s.u * 9 + s.v * 3 + s.w);
    // Keep a margin from the singular middle angles, where the outer angles
    // lose accuracy like 1/sin (resp. 1/cos) of the middle one.
    const double margin = 1e-3;
    for (int k = 0; k < 2000; ++k) {
        Vec3 a;
        a.x = rng.Uniform(-kPi, kPi);
        if (s.properEuler()) {
            a.y = rng.Uniform(margin, kPi - margin);
            // A third angle beyond a quarter turn would come back as the equivalent triple with
            // the middle angle negated.
            a.z = rng.Uniform(-kPi / 2, kPi / 2);
        } else {
            a.y = rng.Uniform(-kPi / 2 + margin, kPi / 2 - margin);
            a.z = rng.Uniform(-kPi, kPi);
        }
        RotationMatrix r;
        s.build(a, r);
        Vec3 back;
        s.extract(back, r);
        // At the margin of 1e-3 rounding errors near 1e-16 grow about a thousandfold to 1e-13,
        // which still fits the tolerance.
        EXPECT_LT(MaxDiff(back, a), 1e-12) << a.x << " " << a.y << " " << a.z;
    }
}

// Here the matrices are compared and not the angles, so no margin is needed: near a singular
// middle angle the outer angles may be inaccurate singly and still rebuild the rotation.
TEST_P(AngleSequence, ExtractionOfAnyRotationRebuildsIt) {
    const Sequence& s = GetParam();
    Rng rng(300 + s.u * 9 + s.v * 3 + s.w);
    for (int k = 0; k < 200; ++k) {
        const RotationMatrix r = rng.Rotation();
        Vec3 a;
        s.extract(a, r);
        if (s.properEuler()) {
            // Either b >= 0 and |c| <= pi/2, or b <= 0 and |c| < pi/2.
            EXPECT_LE(std::fabs(a.z), kPi / 2);
        } else {
            EXPECT_LE(std::fabs(a.y), kPi / 2);
        }
        RotationMatrix back;
        s.build(a, back);
        EXPECT_LT(MaxDiff(back, r), 1e-14);
    }
}

INSTANTIATE_TEST_SUITE_P(Twelve, AngleSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AngleSequenceBases, NegatedBuildersAndTheirCaches) {
    const Vec3 a = {0.3, -1.1, 2.5};
    SinCos3 cache;
    RotationMatrix r;
    RotationFromNegatedAnglesXYZ(a, cache, r);
    EXPECT_LT(MaxDiff(ToH4(r), Rot(X, -a.x) * Rot(Y, -a.y) * Rot(Z, -a.z)), 1e-15);
    // The cache holds the sines and cosines of the negated angles, not of those passed in.
    // Anything that reads it afterwards must expect this.
    EXPECT_EQ(cache.sa, std::sin(-a.x));
    EXPECT_EQ(cache.cb, std::cos(-a.y));
    EXPECT_EQ(cache.sc, std::sin(-a.z));
    RotationFromNegatedAnglesXYX(a, cache, r);
    EXPECT_LT(MaxDiff(ToH4(r), Rot(X, -a.x) * Rot(Y, -a.y) * Rot(X, -a.z)), 1e-15);
    RotationFromAnglesXYZ(a, cache, r);
    EXPECT_EQ(cache.sa, std::sin(a.x));
    EXPECT_EQ(cache.ca, std::cos(a.x));
    EXPECT_EQ(cache.sb, std::sin(a.y));
    EXPECT_EQ(cache.cc, std::cos(a.z));
}

// R(a, b, c) equals R(a ± pi, -b, c ± pi) for these sequences. The second form is chosen when b is
// not negative and |c| exceeds pi/2, and each outer angle moves by pi towards or past zero,
// against its own sign.
TEST(AngleSequenceBases, ProperEulerTieBreak) {
    // XYX (0.5, 1.0, 2.0) comes back as the equivalent (0.5 - pi, -1.0, 2.0 - pi).
    SinCos3 cache;
    RotationMatrix r;
    RotationFromAnglesXYX({0.5, 1.0, 2.0}, cache, r);
    Vec3 a;
    AnglesXYXFromRotation(a, r);
    EXPECT_NEAR(a.x, 0.5 - kPi, 1e-14);
    EXPECT_NEAR(a.y, -1.0, 1e-14);
    EXPECT_NEAR(a.z, 2.0 - kPi, 1e-14);

    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{0.5, 1.0, kPi / 2}, {0.5, 1.0, kPi / 2}},    // exactly a quarter turn: kept
        {{0.5, 1.0, -kPi / 2}, {0.5, 1.0, -kPi / 2}},
        {{0.0, 1.0, 2.0}, {-kPi, -1.0, 2.0 - kPi}},    // sgn(0) = +1
        {{-0.5, 1.0, -2.0}, {-0.5 + kPi, -1.0, -2.0 + kPi}},
        {{0.5, -1.0, 2.0}, {0.5, -1.0, 2.0}},    // negative middle angle: kept
        {{0.5, 0.0, 2.0}, {0.5 - kPi, 0.0, 2.0 - kPi}},
    };
    for (const Case& c : cases) {
        Vec3 v = c.in;
        NormalizeProperEulerAngles(v);
        EXPECT_EQ(v.x, c.out.x);
        // For the case with middle angle 0 the sign of the resulting zero does not matter, as 0.0
        // and -0.0 compare equal.
        EXPECT_EQ(v.y, c.out.y);
        EXPECT_EQ(v.z, c.out.z);
    }
    // A NaN fails every ordered comparison, so the outer angles must come through untouched.
    Vec3 nan = {0.5, std::nan(""), 2.0};
    NormalizeProperEulerAngles(nan);
    EXPECT_EQ(nan.x, 0.5);
    EXPECT_EQ(nan.z, 2.0);
}

// The permutation only moves elements and does no arithmetic, so the result can be compared bit by
// bit, and the matrix need not be a rotation.
TEST(AngleSequenceBases, CyclicPermutationsUndoEachOtherExactly) {
    Rng rng(400);
    RotationMatrix m;
    for (double& e : m.m) e = rng.Uniform(-1, 1);
    RotationMatrix p = m;
    PermuteRotationAxesCyclic(p, true);
    PermuteRotationAxesCyclic(p, false);
    EXPECT_TRUE(BitwiseEqual(p, m));
    PermuteRotationAxesCyclic(p, false);
    PermuteRotationAxesCyclic(p, true);
    EXPECT_TRUE(BitwiseEqual(p, m));
    // Three steps in one direction are the identity.
    for (int k = 0; k < 3; ++k) PermuteRotationAxesCyclic(p, true);
    EXPECT_TRUE(BitwiseEqual(p, m));
}

// ---- Angle rates ------------------------------------------------------------------

namespace {

// The angular velocity of R(t) = R_U(a) R_V(b) R_W(c), in the parent frame,
// by definition: a' e_U + R_U(a) b' e_V + R_U(a) R_V(b) c' e_W.
Vec3 AngularVelocity(Axis u, Axis v, Axis w, const Vec3& a, const Vec3& rates) {
    // The unit axis is stored in the translation column, so multiplying by a pure rotation from
    // the left turns it, and col reads it back.
    auto axis = [](Axis k) {
        H4 e;
        e(k, 3) = 1.0;
        return e;
    };
    auto col = [](const H4& h) { return Vec3{h(0, 3), h(1, 3), h(2, 3)}; };
    const H4 ru = Rot(u, a.x), ruv = ru * Rot(v, a.y);
    return rates.x * col(axis(u)) + rates.y * col(ru * axis(v)) + rates.z * col(ruv * axis(w));
}

}  // namespace

TEST(AngleRates, XYZRatesFromAngularVelocity) {
    Rng rng(500);
    for (int k = 0; k < 300; ++k) {
        Vec3 a = {rng.Uniform(-kPi, kPi), rng.Uniform(-1.5, 1.5), rng.Uniform(-kPi, kPi)};
        if (k % 10 == 0) a.x = 0.0;    // the |sin a| < 1e-8 branch
        // The sine of this rounded pi is about 1.2e-16 and not 0, but it takes the same small-sine
        // branch.
        if (k % 10 == 1) a.x = kPi;
        const Vec3 rates = rng.Vector(2);
        SinCos3 cache;
        RotationMatrix r;
        RotationFromAnglesXYZ(a, cache, r);
        Vec3 solved;
        SolveAngleRateSystem(cache, AngularVelocity(X, Y, Z, a, rates), solved);
        // The system becomes singular as cos b goes to 0, so the tolerance grows with 1/cos b. At
        // the sampled limit of 1.5 that factor is about 14.
        EXPECT_LT(MaxDiff(solved, rates), 1e-12 / std::cos(a.y)) << k;
    }
}

TEST(AngleRates, XYXRatesFromAngularVelocity) {
    Rng rng(501);
    for (int k = 0; k < 300; ++k) {
        // For this sequence the singular middle angles are 0 and pi, so both ends are kept 0.05
        // away, where 1/sin b is about 20.
        Vec3 a = {rng.Uniform(-kPi, kPi), rng.Uniform(0.05, kPi - 0.05), rng.Uniform(-kPi, kPi)};
        if (k % 10 == 0) a.x = 0.0;
        if (k % 10 == 1) a.x = -kPi;
        const Vec3 rates = rng.Vector(2);
        SinCos3 cache;
        RotationMatrix r;
        RotationFromAnglesXYX(a, cache, r);
        Vec3 solved;
        SolveAngleRateSystemGuarded(cache, AngularVelocity(X, Y, X, a, rates), solved);
        EXPECT_LT(MaxDiff(solved, rates), 1e-12 / std::sin(a.y)) << k;
    }
}

TEST(AngleRates, XYXAtTheSingularMiddleAngle) {
    // sin b = 0: the first and third axes coincide, so only a' + c' cos b is
    // determined; the solver puts it all into a'. The middle rate stays exact
    // whatever the first angle.
    for (double a0 : {0.0, 0.7, kPi / 2, kPi, -2.0}) {
        for (double b0 : {0.0, kPi}) {
            const Vec3 a = {a0, b0, 0.4};
            const Vec3 rates = {0.3, -1.2, 0.5};
            SinCos3 cache;
            RotationMatrix r;
            RotationFromAnglesXYX(a, cache, r);
            const Vec3 w = AngularVelocity(X, Y, X, a, rates);
            Vec3 solved;
            SolveAngleRateSystemGuarded(cache, w, solved);
            // The third rate is exactly zero even for b0 = kPi, whose computed sine is tiny but
            // not 0.
            EXPECT_EQ(solved.z, 0.0);
            // For b0 = 0 the sum is 0.3 + 0.5 = 0.8, and for b0 = pi the axes oppose each other
            // and it is 0.3 - 0.5 = -0.2.
            EXPECT_NEAR(solved.x, rates.x + std::cos(b0) * rates.z, 1e-15);
            EXPECT_NEAR(solved.y, rates.y, 1e-15) << a0 << " " << b0;
        }
    }
    // All sines are 0 and all cosines 1, that is, all angles zero. The axes are then X, Y and X
    // again, so the 3.5 about Z cannot be produced by any rates and is dropped.
    SinCos3 zero = {0, 1, 0, 1, 0, 1};
    Vec3 solved;
    SolveAngleRateSystemGuarded(zero, {1.5, -2.5, 3.5}, solved);
    EXPECT_EQ(solved.x, 1.5);
    EXPECT_EQ(solved.y, -2.5);
    EXPECT_EQ(solved.z, 0.0);
}
