/*
 * Tests the algebra of rigid frames: products, inverses, rotation repair, conversions to
 * quaternions and rotation vectors, frame constructions, comparisons, and transforms of twists and
 * wrenches. Expected values mostly come from plain 4x4 matrix products or from a defining
 * property, so they do not share the formulas under test. Where two library routines must agree
 * exactly, results are compared bit by bit. Several products repair a rotation once its
 * determinant has drifted too far from 1, so the tests cover both sides of that bound as well as
 * NaN and infinite entries.
 */
#include "math/frames/frame_algebra.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "math/geometry_test_support.h"

using namespace geotest;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holds for rigid matrices only, since it uses the transpose as the inverse of the rotation block.
H4 Inverse(const H4& h) {
    // Rigid inverse by definition: [R^T, -R^T t].
    H4 r = Identity4();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = h(j, i);
    // Column i of R dotted with t is row i of R^T t.
    for (int i = 0; i < 3; ++i) r(i, 3) = -(h(0, i) * h(0, 3) + h(1, i) * h(1, 3) + h(2, i) * h(2, 3));
    return r;
}

// Cross-product matrix of w beside the column v. The entries left unwritten must be zero by
// default for the conjugation and commutator checks to hold.
H4 TwistMatrix(const Twist& x) {
    H4 h;
    h(0, 1) = -x.w.z, h(0, 2) = x.w.y, h(1, 0) = x.w.z;
    h(1, 2) = -x.w.x, h(2, 0) = -x.w.y, h(2, 1) = x.w.x;
    h(0, 3) = x.v.x, h(1, 3) = x.v.y, h(2, 3) = x.v.z;
    return h;
}

// Undoes TwistMatrix by reading the three entries that carry w with a plus sign. The mirrored
// entries are ignored, so the argument must have a skew rotation block.
Twist TwistOfMatrix(const H4& h) { return {{h(0, 3), h(1, 3), h(2, 3)}, {h(2, 1), h(0, 2), h(1, 0)}}; }

}  // namespace

// ---- Compositions against homogeneous matrix products ------------------------

TEST(FrameComposition, AgreesWithHomogeneousProducts) {
    Rng rng(11);
    for (int k = 0; k < 200; ++k) {
        const Frame3x4 a = rng.Frame(), b = rng.Frame();
        const H4 A = ToH4(a), B = ToH4(b);
        // f is reset to a before every operation because these routines work in place. Post puts
        // the operand on the right (A * B), Pre on the left (B * A), and the Inverse forms invert
        // the operand b, never f.
        Frame3x4 f = a;
        PostMultiplyFrame(f, b);
        EXPECT_LT(MaxDiff(ToH4(f), A * B), 1e-14);
        f = a;
        PreMultiplyFrame(f, b);
        EXPECT_LT(MaxDiff(ToH4(f), B * A), 1e-14);
        f = a;
        PreMultiplyFrameInverse(f, b);
        EXPECT_LT(MaxDiff(ToH4(f), Inverse(B) * A), 1e-14);
        f = a;
        PostMultiplyFrameInverse(f, b);
        EXPECT_LT(MaxDiff(ToH4(f), A * Inverse(B)), 1e-14);
        f = a;
        InvertFrame(f);
        EXPECT_LT(MaxDiff(ToH4(f), Inverse(A)), 1e-15);

        // The rotation-only products get a tighter bound, as no translation of larger size enters
        // them.
        RotationMatrix r = a.R;
        PostMultiplyRotation(r, b.R);
        EXPECT_LT(MaxDiff(ToH4(r), ToH4(a.R) * ToH4(b.R)), 1e-15);
        r = a.R;
        PostMultiplyRotationTransposed(r, b.R);
        EXPECT_LT(MaxDiff(ToH4(r), ToH4(a.R) * Inverse(ToH4(b.R))), 1e-15);

        Vec3 p = rng.Vector(3);
        // The last column of A times a pure translation by p is the transformed point, so the
        // matrix product serves as the reference.
        const H4 P = A * Trans(p.x, p.y, p.z);
        TransformPoint(a, p);
        EXPECT_LT(MaxDiff(p, Vec3{P(0, 3), P(1, 3), P(2, 3)}), 1e-14);

        Frame3x4 out;
        // The rotation acts from the left on the whole pose, so it turns the origin of a as well
        // as its axes.
        PreRotateFrame(b.R, a, out);
        const H4 Q = ToH4(b.R) * A;
        EXPECT_LT(MaxDiff(out, ToFrame(Q)), 1e-14);
    }
}

// The inline product is PreMultiplyFrame's, bit for bit: on turned frames,
// on rotations drifted past the repair bound, and with signed zeros,
// infinities and a NaN in an entry of either operand (which NaN of two
// comes through a sum is the compiler's choice of operand order).
TEST(FrameComposition, PreComposeIsPreMultiplysProduct) {
    Rng rng(14);
    // Signed zeros, infinities, a NaN, a value whose square overflows and a subnormal number:
    // inputs for which a reordered sum or a skipped term would change the bits.
    const double odd[] = {0.0, -0.0, kInf, -kInf, kNaN, 1e300, -1e-310};
    // A byte comparison tells -0.0 from 0.0 and accepts a NaN that matches itself, and == does
    // neither.
    const auto same = [](const Frame3x4& a, const Frame3x4& b) {
        return BitwiseEqual(a.R, b.R) && std::memcmp(&a.t, &b.t, sizeof a.t) == 0;
    };
    for (int k = 0; k < 400; ++k) {
        Frame3x4 a = rng.Frame(), b = rng.Frame();
        // Rounds cycle through four kinds: plain frames, a scaled by 1.001 (determinant about
        // 1.003), one entry of b shrunk to almost nothing, and one odd value planted.
        if (k % 4 == 1)
            for (double& e : a.R.m) e *= 1.001;    // repaired
        if (k % 4 == 2) b.R.m[k % 9] = 1e-9 * b.R.m[k % 9];
        if (k % 4 == 3) {
            // One entry is overwritten per round. The slot changes every four rounds and the value
            // every sixteen, so each value visits all four slots: k = 3 puts 0.0 in a.R.m[3], and
            // k = 19 puts -0.0 in a.R.m[1].
            double* entries[] = {&a.R.m[k % 9], &b.R.m[(k / 9) % 9], &a.t.x, &b.t.z};
            *entries[(k / 4) % 4] = odd[(k / 16) % 7];
        }
        Frame3x4 product = a, composed;
        PreMultiplyFrame(product, b);
        // The left factor comes first here, whereas PreMultiplyFrame takes it second: both form b
        // * a.
        PreComposeFrames(b, a, composed);
        EXPECT_TRUE(same(product, composed)) << k;
    }
}

// The inverse written into another frame, and a^-1 b, against what the
// callers did before: InvertFrame on a copy (then ComposeFrames or
// PreComposeFrames with it).
TEST(FrameComposition, InverseIntoAndInverseComposeAreInvertFrameOnACopy) {
    Rng rng(15);
    const double odd[] = {0.0, -0.0, kInf, -kInf, kNaN, 1e300, -1e-310};
    const auto same = [](const Frame3x4& a, const Frame3x4& b) {
        return BitwiseEqual(a.R, b.R) && std::memcmp(&a.t, &b.t, sizeof a.t) == 0;
    };
    // Quarter turns about each axis (a box face's turn): zeros and units.
    RotationMatrix quarter[3];
    RotationAboutX(quarter[0], kPi / 2.0);
    RotationAboutY(quarter[1], kPi / 2.0);
    RotationAboutZ(quarter[2], kPi / 2.0);
    for (int k = 0; k < 600; ++k) {
        Frame3x4 a = rng.Frame(), b = rng.Frame();
        // b is the scaled factor, so the drift shows up in the product.
        if (k % 5 == 1)
            for (double& e : b.R.m) e *= 1.001;    // the product repaired
        // The translation includes 0.0 and -0.0, so the signs of zeros in the inverse are compared
        // as well.
        if (k % 5 == 2) a.R = quarter[k % 3], a.t = {k % 2 ? 0.5 : 0.0, 0.0, -0.0};
        if (k % 5 == 3) a.R.m[k % 9] = 1e-9 * a.R.m[k % 9];
        if (k % 5 == 4) {
            // As in the test above, but the slot moves every five rounds and the value every
            // twenty.
            double* entries[] = {&a.R.m[k % 9], &b.R.m[(k / 9) % 9], &a.t.x, &b.t.z};
            *entries[(k / 5) % 4] = odd[(k / 20) % 7];
        }
        Frame3x4 inverse = a, composed, preComposed, into, composedInverse, preComposedInverse;
        InvertFrame(inverse);
        // Both routines form a^-1 * b. Each is compared with its own inverse counterpart and not
        // with the other, so no bitwise match between the two is demanded.
        ComposeFrames(inverse, b, composed);
        PreComposeFrames(inverse, b, preComposed);
        InvertFrameInto(a, into);
        ComposeInverseFrames(a, b, composedInverse);
        PreComposeInverseFrames(a, b, preComposedInverse);
        EXPECT_TRUE(same(inverse, into)) << k;
        EXPECT_TRUE(same(composed, composedInverse)) << k;
        EXPECT_TRUE(same(preComposed, preComposedInverse)) << k;
    }
}

// Passes the same object as operand and result. A routine that wrote entries before it had
// finished reading them would mix old and new values.
TEST(FrameComposition, OperandMayBeTheResult) {
    Rng rng(12);
    const Frame3x4 a = rng.Frame();
    Frame3x4 f = a;
    PostMultiplyFrame(f, f);
    EXPECT_LT(MaxDiff(ToH4(f), ToH4(a) * ToH4(a)), 1e-14);
    f = a;
    PreMultiplyFrame(f, f);
    EXPECT_LT(MaxDiff(ToH4(f), ToH4(a) * ToH4(a)), 1e-14);
    f = a;
    // A frame times its own inverse must be the identity, which also shows that the inverse was
    // taken from the unmodified operand.
    PostMultiplyFrameInverse(f, f);
    EXPECT_TRUE(IsIdentityFrame(f));
    EXPECT_LT(MaxDiff(f, kIdentityFrame), 1e-15);
    f = a;
    PreMultiplyFrameInverse(f, f);
    EXPECT_LT(MaxDiff(f, kIdentityFrame), 1e-15);

    // A general (non-rigid) 3x3 product with itself.
    RotationMatrix m = {{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    const H4 M = ToH4(m);
    // The matrix has determinant -3, so this also shows that the plain 3x3 product does no repair:
    // a repaired result would be a rotation, far from M * M.
    PostMultiplyMatrix3(m, m);
    EXPECT_LT(MaxDiff(ToH4(m), M * M), 1e-12);
    f = a;
    // The rotation, the source and the destination all share storage here, and the expected result
    // uses the old values of each.
    PreRotateFrame(f.R, f, f);
    const H4 RA = ToH4(a.R) * ToH4(a);
    EXPECT_LT(MaxDiff(f, ToFrame(RA)), 1e-14);
}

TEST(FrameComposition, PostRotationsAboutXAndZ) {
    Rng rng(13);
    for (int k = 0; k < 50; ++k) {
        const Frame3x4 a = rng.Frame();
        const double phi = rng.Uniform(-kPi, kPi);
        Frame3x4 f = a;
        // The routine takes the sine first and then the cosine, not the angle.
        PostRotateFrameAboutZ(f, std::sin(phi), std::cos(phi));
        EXPECT_LT(MaxDiff(ToH4(f), ToH4(a) * Rot(2, phi)), 1e-15);
        f = a;
        PostRotateFrameAboutX(f, std::sin(phi), std::cos(phi));
        EXPECT_LT(MaxDiff(ToH4(f), ToH4(a) * Rot(0, phi)), 1e-15);
    }
    // No re-orthonormalisation: a non-unit pair scales the columns it touches.
    Frame3x4 f = kIdentityFrame;
    // The pair (0, 2) is no rotation. Columns 0 and 1 double while column 2, the axis, stays as it
    // was.
    PostRotateFrameAboutZ(f, 0.0, 2.0);
    EXPECT_EQ(f.R(0, 0), 2.0);
    EXPECT_EQ(f.R(1, 1), 2.0);
    EXPECT_EQ(f.R(2, 2), 1.0);
}

TEST(ElementaryRotation, MatchesDefinition) {
    for (double angle : {-2.5, -0.3, 0.0, 1e-9, 0.7, 3.0}) {
        RotationMatrix r;
        RotationAboutX(r, angle);
        // No tolerance: the entries must equal those of the reference matrix exactly.
        EXPECT_EQ(MaxDiff(ToH4(r), Rot(0, angle)), 0.0);
        RotationAboutY(r, angle);
        EXPECT_EQ(MaxDiff(ToH4(r), Rot(1, angle)), 0.0);
        RotationAboutZ(r, angle);
        EXPECT_EQ(MaxDiff(ToH4(r), Rot(2, angle)), 0.0);
    }
}

// ---- Re-orthonormalisation at the determinant drift threshold ------------------

struct DriftCase {
    // GoogleTest finds this by argument-dependent lookup and prints the name of a failing case in
    // place of its raw bytes.
    friend void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // Composes the drifted matrix s with an identity operand, so that the
    // plain product is exactly s (or s^T).
    std::function<RotationMatrix(const RotationMatrix&)> compose;
    // True where the routine inverts its operand, so that s comes out transposed.
    bool transposes;
};

// Needs no state of its own; it only carries the parameter.
class DeterminantDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(DeterminantDrift, SmallDriftIsBitwiseUntouchedLargeDriftIsRepaired) {
    RotationMatrix base;
    RotationAboutZ(base, 0.3);
    // Adds a second turn so that the base is not aligned with one axis. The plain matrix product
    // is used because it leaves its result unrepaired.
    PostMultiplyMatrix3(base, [] {
        RotationMatrix r;
        RotationAboutX(r, -1.1);
        return r;
    }());
    // Two drifts lie inside the tolerance and two outside, with both signs, so a one-sided test of
    // the determinant would be caught.
    for (double drift : {1e-10, -1e-10, 1e-8, -1e-8}) {
        // det(k R) = k^3, so k = cbrt(1 + drift).
        const double k = std::cbrt(1.0 + drift);
        RotationMatrix s = base;
        for (double& e : s.m) e *= k;
        RotationMatrix expected = s;
        if (GetParam().transposes) {
            // The expected product is s or its transpose, bit for bit, because the other operand
            // is the identity.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) expected(i, j) = s(j, i);
        }
        const RotationMatrix r = GetParam().compose(s);
        if (std::fabs(drift) < 1e-9) {
            // Within the bound the product must not be touched at all, so even a harmless
            // renormalisation would fail here.
            EXPECT_TRUE(BitwiseEqual(r, expected)) << GetParam().name << " drift " << drift;
        } else {
            // A drift of 1e-8 scales the entries by only about 3.3e-9, so the repair is checked by
            // a changed bit pattern and a tiny orthonormality error, not by a large move.
            EXPECT_FALSE(BitwiseEqual(r, expected)) << GetParam().name;
            EXPECT_LT(OrthonormalityError(r), 1e-15) << GetParam().name;
            // The repaired matrix is the nearby rotation...
            RotationMatrix unscaled = expected;
            for (double& e : unscaled.m) e /= k;
            // Dividing by k removes the scaling put in above. The limit is loose enough for the
            // repair to spread the correction over the axes in its own way.
            EXPECT_LT(MaxDiff(r, unscaled), 1e-7) << GetParam().name;
            // ...whose third column is exactly the cross product of the others.
            const Vec3 c2 = Cross(Column(r, 0), Column(r, 1));
            EXPECT_EQ(r(0, 2), c2.x);
            EXPECT_EQ(r(1, 2), c2.y);
            EXPECT_EQ(r(2, 2), c2.z);
        }
    }
}

// One instance per routine. The name doubles as the test suffix, so it must be unique and contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllCompositions, DeterminantDrift,
    ::testing::Values(
        DriftCase{"PostMultiplyRotation",
                  [](const RotationMatrix& s) {
                      // The identity is the left factor and s the operand on the right.
                      RotationMatrix r = kIdentityRotation;
                      PostMultiplyRotation(r, s);
                      return r;
                  },
                  false},
        DriftCase{"PostMultiplyRotationTransposed",
                  [](const RotationMatrix& s) {
                      RotationMatrix r = kIdentityRotation;
                      PostMultiplyRotationTransposed(r, s);
                      return r;
                  },
                  true},
        DriftCase{"PreMultiplyFrame",
                  [](const RotationMatrix& s) {
                      // s goes into the frame being modified and the identity is the operand, the
                      // reverse of the post-multiplying cases. The translation is arbitrary, as
                      // only R is returned.
                      Frame3x4 f = {s, {1, 2, 3}};
                      PreMultiplyFrame(f, kIdentityFrame);
                      return f.R;
                  },
                  false},
        DriftCase{"PreComposeFrames",
                  [](const RotationMatrix& s) {
                      Frame3x4 f;
                      PreComposeFrames(kIdentityFrame, Frame3x4{s, {1, 2, 3}}, f);
                      return f.R;
                  },
                  false},
        DriftCase{"PostMultiplyFrame",
                  [](const RotationMatrix& s) {
                      Frame3x4 f = kIdentityFrame;
                      PostMultiplyFrame(f, Frame3x4{s, {1, 2, 3}});
                      return f.R;
                  },
                  false},
        DriftCase{"PreMultiplyFrameInverse",
                  [](const RotationMatrix& s) {
                      // It is the identity that gets inverted here, so s comes through without a
                      // transpose.
                      Frame3x4 f = {s, {1, 2, 3}};
                      PreMultiplyFrameInverse(f, kIdentityFrame);
                      return f.R;
                  },
                  false},
        DriftCase{"PostMultiplyFrameInverse",
                  [](const RotationMatrix& s) {
                      // Here the operand s is inverted, which for a rotation means transposed.
                      Frame3x4 f = kIdentityFrame;
                      PostMultiplyFrameInverse(f, Frame3x4{s, {1, 2, 3}});
                      return f.R;
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reorthonormalize, InversionAndNaNLeaveTheMatrix) {
    RotationMatrix s = kIdentityRotation;
    for (double& e : s.m) e *= 1.001;
    Frame3x4 f = {s, {0, 0, 0}};
    InvertFrame(f);
    // Inversion passes the stretched diagonal through unrepaired, even though 1.001 is far outside
    // the drift bound.
    EXPECT_EQ(f.R(0, 0), 1.001);
    RotationMatrix n = kIdentityRotation;
    n.m[4] = kNaN;
    ReorthonormalizeRotation(n);
    // A NaN makes the determinant NaN, and this must count as needing no repair: the other entries
    // stay as they were and the NaN does not spread.
    EXPECT_TRUE(std::isnan(n.m[4]));
    EXPECT_EQ(n.m[0], 1.0);
}

// The repair test against the determinant as the triple product of the
// columns, in long double: turned rotations with a column stretched to put
// the determinant 1% inside or outside the drift bound, both ways; a NaN
// drift needs no repair, an infinite one does. Repair and test agree.
TEST(Reorthonormalize, NoRepairExactlyWithinTheDriftBound) {
    Rng rng(5);
    for (int k = 0; k < 200; ++k) {
        const RotationMatrix base = ToRotation(rng.RotationH());
        for (const double drift : {0.0, 0.5, 0.99, -0.99, 1.01, -1.01, 3.0, -3.0}) {
            RotationMatrix s = base;
            // Scaling one column scales the determinant by the same factor, so drift is measured
            // directly in units of the tolerance. The stretched column rotates with k.
            for (int row = 0; row < 3; ++row) s(row, k % 3) *= 1.0 + drift * kDeterminantDriftTolerance;
            // x . (y cross z) of the columns.
            const auto e = [&s](int r, int c) { return static_cast<long double>(s(r, c)); };
            const long double det = e(0, 0) * (e(1, 1) * e(2, 2) - e(2, 1) * e(1, 2)) +
                                    e(1, 0) * (e(2, 1) * e(0, 2) - e(0, 1) * e(2, 2)) +
                                    e(2, 0) * (e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2));
            const bool within = std::fabs(det - 1.0L) <= static_cast<long double>(kDeterminantDriftTolerance);
            // Checks the setup before the library is asked: the reference determinant must land on
            // the intended side of the bound.
            ASSERT_EQ(within, std::fabs(drift) < 1.0) << drift;
            EXPECT_EQ(RotationNeedsNoRepair(s), within) << k << " " << drift;
            RotationMatrix repaired = s;
            ReorthonormalizeRotation(repaired);
            // Inside the bound the repair must change nothing, and outside it must change
            // something, so the predicate and the repair cannot drift apart.
            EXPECT_EQ(MaxDiff(repaired, s) == 0.0, within) << k << " " << drift;
        }
    }
    RotationMatrix n = kIdentityRotation;
    n.m[4] = kNaN;
    EXPECT_TRUE(RotationNeedsNoRepair(n));
    RotationMatrix stretched = kIdentityRotation;
    // The infinity sits on the diagonal, where its cofactor is 1. Off the diagonal of an identity
    // it would meet a zero cofactor, and infinity times zero is NaN.
    stretched.m[0] = kInf;    // a determinant of inf, no NaN on the way
    EXPECT_FALSE(RotationNeedsNoRepair(stretched));
}

// ---- Quaternions -------------------------------------------------------------

TEST(Quaternion, RoundTripOnEveryBranch) {
    Rng rng(21);
    // Half turns have trace -1 and therefore w = 0, so the quaternion cannot be obtained by
    // dividing by w. Turns near pi about each axis reach the neighbourhood of that case, and the
    // identity covers the opposite end.
    std::vector<H4> cases = {Rot(0, kPi), Rot(1, kPi), Rot(2, kPi), Rot(0, 3.1) * Rot(1, 0.05),
                             Rot(1, -3.0) * Rot(2, 0.1), Rot(2, 3.05), Identity4()};
    for (int k = 0; k < 100; ++k) cases.push_back(rng.RotationH());
    for (const H4& h : cases) {
        const RotationMatrix r = ToRotation(h);
        const Quaternion q = QuaternionFromRotation(r);
        // q and -q describe the same rotation, and the conversion settles on the one with w >= 0.
        EXPECT_GE(q.w, 0.0);
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0, 1e-14);
        RotationMatrix back;
        RotationFromQuaternion(q, back);
        EXPECT_LT(MaxDiff(back, r), 1e-14);
    }
}

TEST(Quaternion, HalfTurnAboutXTakesTheDiagonalBranch) {
    RotationMatrix r;
    RotationAboutX(r, kPi);
    const Quaternion q = QuaternionFromRotation(r);
    // A half turn about x is the quaternion (0, 1, 0, 0), with w only approximately zero because
    // kPi is rounded.
    EXPECT_NEAR(q.x, 1.0, 1e-15);
    EXPECT_GE(q.w, 0.0);
    EXPECT_NEAR(q.w, 0.0, 1e-15);
    // The axis-angle form: (cos(theta/2), u sin(theta/2)).
    const Quaternion q2 = QuaternionFromRotation(ToRotation(Rot(1, 1.2)));
    EXPECT_NEAR(q2.w, std::cos(0.6), 1e-15);
    EXPECT_NEAR(q2.y, std::sin(0.6), 1e-15);
}

// ---- Rotation vectors -------------------------------------------------------------

TEST(RotationVector, ExponentialIsTheRotationAboutTheAxis) {
    Rng rng(31);
    for (int k = 0; k < 200; ++k) {
        Vec3 u = rng.Vector(1);
        NormalizeVec3(u);
        // Negative angles are included, so the vector may point against u.
        const double theta = rng.Uniform(-3.1, 3.1);
        const RotationMatrix r = RotationFromRotationVector(theta * u);
        EXPECT_LT(OrthonormalityError(r), 1e-15);
        EXPECT_LT(MaxDiff(Rotate(r, u), u), 1e-15);    // the axis is fixed
        // A vector orthogonal to the axis turns by theta about it.
        Vec3 v = Cross(u, rng.Vector(1));
        const Vec3 rv = Rotate(r, v);
        const double vv = Dot(v, v);
        EXPECT_NEAR(Dot(v, rv), std::cos(theta) * vv, 1e-14);
        // The cross product fixes the sense of the turn, which the cosine check alone would leave
        // open.
        EXPECT_LT(MaxDiff(Cross(v, rv), (std::sin(theta) * vv) * u), 1e-14);
    }
    for (int axis = 0; axis < 3; ++axis) {
        for (double angle : {1e-9, 2e-8, -0.4, 2.0}) {
            Vec3 w = {0, 0, 0};
            (&w.x)[axis] = angle;
            // Includes tiny angles, where dividing by the angle needs care, and both signs.
            EXPECT_LT(MaxDiff(ToH4(RotationFromRotationVector(w)), Rot(axis, angle)), 2e-16);
        }
    }
    // A zero vector has no axis, so the result must be the exact identity and not a NaN from
    // dividing by zero length.
    EXPECT_TRUE(BitwiseEqual(RotationFromRotationVector({0, 0, 0}), kIdentityRotation));
}

TEST(RotationVector, LogarithmInvertsTheExponentialBelowPi) {
    Rng rng(32);
    for (int k = 0; k < 500; ++k) {
        Vec3 u = rng.Vector(1);
        NormalizeVec3(u);
        // Magnitudes from the series range up to just below pi.
        const double theta = k % 5 == 0 ? rng.Uniform(0, 2e-8) : rng.Uniform(0, kPi - 1e-3);
        const Vec3 w = theta * u;
        const Vec3 back = LogOfRotation(RotationFromRotationVector(w));
        // Accuracy fades towards pi, where the axis is read from sin(theta).
        const double sine = std::sin(theta);
        // At pi - 1e-3 the allowance is about 2e-9, against about 2.2e-14 at a quarter turn.
        EXPECT_LT(MaxDiff(back, w), 2e-14 + 2e-15 / (sine * sine)) << theta;
    }
    const Vec3 small = LogOfRotation(RotationFromRotationVector({0, 0, 1e-9}));
    EXPECT_EQ(small.x, 0.0);
    EXPECT_EQ(small.y, 0.0);
    // The bound of 1e-24 is relative to a value of 1e-9, so it asks for about fifteen correct
    // digits.
    EXPECT_NEAR(small.z, 1e-9, 1e-24);
}

// ---- Constructions ------------------------------------------------------------

TEST(Construction, RotationFromXYAxes) {
    // The cases bracket the allowed error: a length off by 9e-9 is accepted and one off by 2e-8 is
    // not, for either axis, and an inner product of 2e-8 is rejected too. Zero and NaN axes must
    // also fail.
    struct Case {
        Vec3 x, y;
        bool accepted;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, true},
        {{0, 0, 1}, {1, 0, 0}, true},
        {{1 + 9e-9, 0, 0}, {0, 1, 0}, true},
        {{1 + 2e-8, 0, 0}, {0, 1, 0}, false},
        {{1, 0, 0}, {0, 1 - 2e-8, 0}, false},
        {{1, 0, 0}, {2e-8, 1, 0}, false},
        {{0, 0, 0}, {0, 1, 0}, false},
        {{kNaN, 0, 0}, {0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        RotationMatrix r;
        // Fills the result with a value that cannot be mistaken for an answer, so a rejected call
        // must actually write the identity.
        for (double& e : r.m) e = 7.0;
        EXPECT_EQ(RotationFromXYAxes(r, c.x, c.y), c.accepted);
        if (c.accepted) {
            // Accepted axes are stored as given, without renormalising: the length 1 + 9e-9 has to
            // survive.
            EXPECT_LT(MaxDiff(Column(r, 0), c.x), 1e-20);
            EXPECT_LT(MaxDiff(Column(r, 1), c.y), 1e-20);
            EXPECT_LT(MaxDiff(Column(r, 2), Cross(c.x, c.y)), 1e-20);
        } else {
            EXPECT_TRUE(BitwiseEqual(r, kIdentityRotation));
        }
    }
}

TEST(Construction, FrameFromThreePoints) {
    Rng rng(41);
    for (int k = 0; k < 50; ++k) {
        const Frame3x4 g = rng.Frame();
        // Points given in g's local frame at (0,0,0), (a,0,0), (b,c,0).
        const double a = rng.Uniform(0.5, 2), b = rng.Uniform(-2, 2), c = rng.Uniform(0.5, 2);
        Vec3 p0 = {0, 0, 0}, p1 = {a, 0, 0}, p2 = {b, c, 0};
        TransformPoint(g, p0);
        TransformPoint(g, p1);
        TransformPoint(g, p2);
        Frame3x4 f;
        FrameFromThreePoints(f, p0, p1, p2);
        EXPECT_LT(MaxDiff(f, g), 1e-14);
    }
    Frame3x4 f;
    // Two coincident points give no x direction, so the rotation falls back to the identity while
    // the origin is still the first point.
    FrameFromThreePoints(f, {1, 2, 3}, {1, 2, 3}, {4, 5, 6});
    EXPECT_TRUE(BitwiseEqual(f.R, kIdentityRotation));
    EXPECT_EQ(f.t.x, 1.0);
    EXPECT_EQ(f.t.z, 3.0);
    FrameFromThreePoints(f, {0, 0, 0}, {1, 0, 0}, {2, 0, 0});    // collinear
    EXPECT_TRUE(BitwiseEqual(f.R, kIdentityRotation));
}

TEST(Construction, DenavitHartenbergIsTheClassicProduct) {
    Rng rng(42);
    for (int k = 0; k < 50; ++k) {
        const double d = rng.Uniform(-1, 1), theta = rng.Uniform(-3, 3), a = rng.Uniform(-1, 1),
                     alpha = rng.Uniform(-3, 3);
        Frame3x4 f;
        // The arguments follow the order d, theta, a, alpha, while the product below starts with
        // the turn by theta.
        DenavitHartenbergFrame(f, d, theta, a, alpha);
        const H4 expected = Rot(2, theta) * Trans(0, 0, d) * Trans(a, 0, 0) * Rot(0, alpha);
        EXPECT_LT(MaxDiff(ToH4(f), expected), 1e-15);
    }
}

TEST(Heading, OfTiltedRotations) {
    for (double psi : {-3.0, -1.2, 0.0, 0.4, 2.9}) {
        for (int tiltAxis : {0, 1}) {
            // The tilt is applied in the turned frame, so the heading has to come out as psi
            // whichever horizontal axis is tilted about.
            const SinCos h = HeadingOfRotation(ToRotation(Rot(2, psi) * Rot(tiltAxis, 0.3)));
            EXPECT_NEAR(h.s, std::sin(psi), 1e-15);
            EXPECT_NEAR(h.c, std::cos(psi), 1e-15);
        }
        const SinCos flat = HeadingOfRotation(ToRotation(Rot(2, psi)));
        EXPECT_NEAR(flat.s, std::sin(psi), 1e-15);
        EXPECT_NEAR(flat.c, std::cos(psi), 1e-15);
    }
    RotationMatrix degenerate = kIdentityRotation;
    // A zero in this entry means the local z axis has no vertical part, and the heading falls back
    // to zero: sine 0, cosine 1.
    degenerate(2, 2) = 0.0;
    const SinCos h = HeadingOfRotation(degenerate);
    EXPECT_EQ(h.s, 0.0);
    EXPECT_EQ(h.c, 1.0);
}

// ---- Vectors -----------------------------------------------------------------------

TEST(Vectors, NormalisationAndMaxComponent) {
    Vec3 v = {3, 0, 4};
    NormalizeVec3(v);
    EXPECT_EQ(v.x, 0.6);
    EXPECT_EQ(v.z, 0.8);
    Vec3 tiny = {1e-13, 0, 0};
    // A vector this short is left as it is, not divided by its length.
    NormalizeVec3(tiny);
    EXPECT_EQ(tiny.x, 1e-13);
    Vec3 out;
    // The caller's length is used as it stands, sign included: 4 / -2 = -2.
    NormalizeVec3ByLength(out, {2, 4, 6}, -2.0);
    EXPECT_EQ(out.y, -2.0);
    // With a length this close to zero the result is the zero vector, unlike NormalizeVec3, which
    // keeps its input.
    NormalizeVec3ByLength(out, {2, 4, 6}, 1e-9);
    EXPECT_EQ(out.x, 0.0);
    EXPECT_EQ(out.z, 0.0);
    EXPECT_EQ(MaxAbsComponentVec3({1, -3, 2}), 3.0);
    EXPECT_EQ(MaxAbsComponentVec2({-5, 4}), 5.0);
}

TEST(Vectors, SphericalAnglesRoundTrip) {
    Rng rng(51);
    for (int k = 0; k < 100; ++k) {
        // The polar angle stays away from 0 and pi, where the azimuth is undefined, and the
        // azimuth away from the jump at pi.
        const double az = rng.Uniform(-3.1, 3.1), polar = rng.Uniform(0.01, 3.13), r = rng.Uniform(0.1, 10);
        const Vec3 v = {r * std::sin(polar) * std::cos(az), r * std::sin(polar) * std::sin(az),
                        r * std::cos(polar)};
        double a, p;
        SphericalAnglesOfVec3(v, a, p);
        EXPECT_NEAR(a, az, 1e-14);
        EXPECT_NEAR(p, polar, 1e-7);    // asin loses digits near the equator
    }
    double a, p;
    SphericalAnglesOfVec3({0, 0, -2}, a, p);
    // Only the polar angle is checked, since a vertical vector has no azimuth.
    EXPECT_EQ(p, kPi);
}

TEST(Vectors, SignedAngleBetweenPlanarVectors) {
    Rng rng(52);
    for (int k = 0; k < 100; ++k) {
        const double alpha = rng.Uniform(-3, 3), delta = rng.Uniform(-3.1, 3.1);
        // The vectors have lengths 2 and 0.5, so the angle must not depend on length.
        const Vec2 a = {2 * std::cos(alpha), 2 * std::sin(alpha)};
        const Vec2 b = {0.5 * std::cos(alpha + delta), 0.5 * std::sin(alpha + delta)};
        EXPECT_NEAR(SignedAngleBetweenVec2(a, b), delta, 1e-7);
    }
    EXPECT_EQ(SignedAngleBetweenVec2({1, 0}, {0, 1}), kPi / 2);
    EXPECT_EQ(SignedAngleBetweenVec2({0, 1}, {1, 0}), -kPi / 2);
    // Opposite vectors could give either sign, and the result is fixed as +pi. A zero vector,
    // below, counts as angle 0.
    EXPECT_EQ(SignedAngleBetweenVec2({1, 0}, {-1, 0}), kPi);
    EXPECT_EQ(SignedAngleBetweenVec2({1, 0}, {3, 0}), 0.0);
    EXPECT_EQ(SignedAngleBetweenVec2({0, 0}, {1, 0}), 0.0);
}

// ---- Comparisons ---------------------------------------------------------------------

TEST(NearlyEqual, Cases) {
    // Each case gives two values, a relative and an absolute tolerance, and the verdict. With rel
    // = 1e-6 at 1e6 the limit is about 1, so a gap of 1 passes and 1.01 fails. Equal infinities
    // pass with no tolerance, while an infinity against a finite value fails even with an infinite
    // one.
    struct Case {
        double a, b, rel, abs;
        bool equal;
    } cases[] = {
        {1, 1 + 1e-10, 0, 1e-9, true},
        {1, 1 + 2e-9, 0, 1e-9, false},
        {1e6, 1e6 + 1, 1e-6, 0, true},
        {1e6, 1e6 + 1.01, 1e-6, 0, false},
        {-1e6, -1e6 - 1, 1e-6, 0, true},    // relative to the magnitude, whatever the sign
        {0, 0, 0, 0, true},
        {kNaN, kNaN, 1, 1, false},
        {kNaN, 1, 1, 1e300, false},
        {1, kNaN, 1, 1e300, false},
        {kInf, kInf, 0, 0, true},
        {-kInf, -kInf, 0, 0, true},
        {kInf, -kInf, 1, 1, false},
        {kInf, DBL_MAX, 1, kInf, false},
        {DBL_MAX, kInf, 1, kInf, false},
        // Near the top of the range the mean must not overflow into a pass.
        {1.7e308, 1.6e308, 1e-12, 0, false},
        {DBL_MAX, DBL_MAX * (1 - 1e-15), 1e-12, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNearlyEqual(c.a, c.b, c.rel, c.abs), c.equal) << c.a << " " << c.b << " " << c.rel << " " << c.abs;
}

TEST(NearlyEqual, VectorsAndFrames) {
    // The components are tested one by one, so a single one out of range is enough to fail.
    EXPECT_TRUE(IsNearlyEqualVec3({1, 2, 3}, {1, 2, 3 + 1e-13}, 0, 1e-12));
    EXPECT_FALSE(IsNearlyEqualVec3({1, 2, 3}, {1, 2 + 1e-11, 3}, 0, 1e-12));
    Rng rng(61);
    const Frame3x4 a = rng.Frame();
    const double rel = 1e-9, abs = 1e-12;
    for (int k = 0; k < 12; ++k) {
        Frame3x4 b = a;
        // Indices 0 to 8 address the rotation and 9 to 11 the translation, so each of the twelve
        // entries is disturbed once.
        double* e = k < 9 ? &b.R.m[k] : &(&b.t.x)[k - 9];
        EXPECT_TRUE(IsNearlyEqualFrame(a, b, rel, abs));
        *e += 1e-6;
        EXPECT_FALSE(IsNearlyEqualFrame(a, b, rel, abs)) << k;
    }
}

TEST(FramePredicates, IdentityAndPlanarTranslation) {
    Frame3x4 f = kIdentityFrame;
    EXPECT_TRUE(IsIdentityFrame(f));
    f.R(0, 1) = 0.5;    // off-diagonal entries are not looked at
    EXPECT_TRUE(IsIdentityFrame(f));
    // The tolerance here is tight: 2e-12 on the diagonal or on the translation already fails.
    f.R(1, 1) = 1 + 2e-12;
    EXPECT_FALSE(IsIdentityFrame(f));
    f = kIdentityFrame;
    f.t.y = 2e-12;
    EXPECT_FALSE(IsIdentityFrame(f));
    EXPECT_TRUE(HasUnitDiagonal(kIdentityRotation, 0.0));
    // cos(1e-3) is about 1 - 5e-7, so this diagonal fails a tolerance of 1e-9 and passes one of
    // 1e-6.
    EXPECT_FALSE(HasUnitDiagonal(ToRotation(Rot(2, 1e-3)), 1e-9));
    EXPECT_TRUE(HasUnitDiagonal(ToRotation(Rot(2, 1e-3)), 1e-6));

    f = kIdentityFrame;
    // x and y may be anything, while z must be zero to within a bound that admits 1e-8 and not
    // 2e-8.
    f.t = {5, -3, 1e-8};
    EXPECT_TRUE(IsXYTranslationFrame(f));
    f.t.z = 2e-8;
    EXPECT_FALSE(IsXYTranslationFrame(f));
    f.t.z = 0;
    // A turn of 1e-5 changes the diagonal by only 5e-11 but must still be rejected.
    f.R = ToRotation(Rot(2, 1e-5));
    EXPECT_FALSE(IsXYTranslationFrame(f));
}

// ---- Twists and wrenches -----------------------------------------------------------

TEST(Twists, AdjointMapsTheVelocityField) {
    Rng rng(71);
    for (int k = 0; k < 100; ++k) {
        const Frame3x4 f = rng.Frame();
        const Twist x = rng.TwistValue();
        const Twist y = TransformTwist(f, x);
        // The velocity of any body point agrees in both frames.
        const Vec3 p = rng.Vector(2);
        Vec3 q = p;
        TransformPoint(f, q);
        // A twist's linear part is the velocity at the origin of its frame, so it changes with the
        // frame even for the same motion. Comparing velocities at one body point removes that
        // dependence.
        EXPECT_LT(MaxDiff(y.v + Cross(y.w, q), Rotate(f.R, x.v + Cross(x.w, p))), 1e-14);
        EXPECT_LT(MaxDiff(InverseTransformTwist(f, y), x), 1e-14);
        // Twist matrices transform by conjugation.
        const H4 F = ToH4(f);
        EXPECT_LT(MaxDiff(TwistMatrix(y), F * TwistMatrix(x) * Inverse(F)), 1e-14);

        const Twist wrench = rng.TwistValue();
        const Twist w2 = TransformWrench(f, wrench);
        // Power, force times velocity plus moment times angular velocity, must not depend on the
        // frame. This ties TransformWrench to TransformTwist, so changing the convention of one
        // breaks the other. In a wrench, v is the force and w the moment.
        EXPECT_NEAR(Dot(y.w, w2.w) + Dot(y.v, w2.v), Dot(x.w, wrench.w) + Dot(x.v, wrench.v), 1e-13);
        EXPECT_LT(MaxDiff(InverseTransformWrench(f, w2), wrench), 1e-14);
    }
}

TEST(Twists, BracketIsTheMatrixCommutator) {
    Rng rng(72);
    for (int k = 0; k < 50; ++k) {
        const Twist a = rng.TwistValue(), b = rng.TwistValue();
        const H4 A = TwistMatrix(a), B = TwistMatrix(b);
        // The order matters: swapping a and b flips the sign of the result.
        EXPECT_LT(MaxDiff(TwistCrossProduct(a, b), TwistOfMatrix(A * B - B * A)), 1e-15);
    }
}

TEST(Twists, JointTwistsKeepTheFrameOriginAtRest) {
    Rng rng(73);
    const Frame3x4 f = rng.Frame();
    // The axes are the second and third columns of f.R, and the second argument is the signed rate
    // about them.
    const Twist y = JointTwistAboutLocalY(f, 2.0), z = JointTwistAboutLocalZ(f, -0.5);
    EXPECT_LT(MaxDiff(y.w, 2.0 * Column(f.R, 1)), 1e-15);
    EXPECT_LT(MaxDiff(z.w, -0.5 * Column(f.R, 2)), 1e-15);
    // The joint axis passes through f.t, so that point must not move. This fixes v as -w x f.t.
    EXPECT_LT(MaxDiff(y.v + Cross(y.w, f.t), {0, 0, 0}), 1e-15);
    EXPECT_LT(MaxDiff(z.v + Cross(z.w, f.t), {0, 0, 0}), 1e-15);
}

TEST(Twists, AxialVectorsUseTheCofactorMatrix) {
    // cof(M) (a x b) = (M a) x (M b) for every 3x3 matrix M.
    const RotationMatrix m = {{1, 2, 0.5, -1, 3, 2, 0.25, -2, 1}};
    Rng rng(74);
    const Vec3 a = rng.Vector(1), b = rng.Vector(1);
    Vec3 out;
    RotateAxialVector(m, Cross(a, b), out);
    EXPECT_LT(MaxDiff(out, Cross(Rotate(m, a), Rotate(m, b))), 1e-14);
    // A proper rotation maps axial vectors like any other.
    const RotationMatrix r = rng.Rotation();
    Vec3 v = a;
    // Source and result are the same vector, so the routine must read all of v before writing.
    RotateAxialVector(r, v, v);
    EXPECT_LT(MaxDiff(v, Rotate(r, a)), 1e-15);
}

TEST(Twists, OriginMotionOfAFrameState) {
    // A frame at radius 2 on a disc turning at 3 rad/s about z, with angular
    // acceleration 0 and jerk 0: uniform circular motion of its origin.
    FrameState s = {};
    s.pose = {kIdentityRotation, {2, 0, 0}};
    // The linear part of the twist stays zero, because it refers to the fixed origin at the centre
    // of the disc. The motion of the frame's origin comes from w alone.
    s.vel.w = {0, 0, 3};
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(s, v, a, j);
    // With radius 2 and rate 3 the magnitudes are 2 * 3 = 6, 2 * 9 = 18 and 2 * 27 = 54, and each
    // derivative is turned a quarter turn from the one before.
    EXPECT_LT(MaxDiff(v, {0, 6, 0}), 1e-15);
    EXPECT_LT(MaxDiff(a, {-18, 0, 0}), 1e-15);
    EXPECT_LT(MaxDiff(j, {0, -54, 0}), 1e-15);
    Vec3 v2, a2;
    // The shorter form leaves out the jerk and must agree with the full one on the rest.
    OriginVelAccOfFrameState(s, v2, a2);
    EXPECT_LT(MaxDiff(v2, v), 1e-15);
    EXPECT_LT(MaxDiff(a2, a), 1e-15);
}
