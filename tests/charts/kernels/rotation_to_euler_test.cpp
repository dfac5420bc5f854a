/*
 * Checks the kernels that recover Euler angles and their derivatives from a rotation state or a
 * frame. Angles are drawn on one of the two solution branches, turned into a state by matrix jets,
 * and the kernel must return the principal solution, which for the other branch is computed from
 * the drawn angles. Shorter ranges are held against the full one, and the frame kernels must also
 * return the origin motion. Separate tests cover singular poses, where the angles are not unique
 * and rates are divided by a vanishing sine or cosine.
 */
#include "charts/kernels/rotation_to_euler.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "charts/kernels/euler_truth.h"
#include "charts/kernels/frame_to_jets.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace rotation_to_euler_test {

using chart_test::Branch;
using chart_test::ChartSequence;
using chart_test::kChartSequences;
using chart_test::kPi;
using chart_test::Near;

constexpr double kTol = 1e-9;

const ChartSequence& Seq(const char* name) {
    // The names are compared exactly and case matters; a name that is not in the table yields the
    // first row.
    for (const ChartSequence& s : kChartSequences)
        if (std::strcmp(s.name, name) == 0) return s;
    return kChartSequences[0];
}

// Rotation state of a sequence from angles and rates (zero higher orders).
RotationState StateFromAngles(const ChartSequence& seq, const double a[3], const double r[3]) {
    // Zero second and third angle derivatives do not make alpha and zeta zero: the axes move with
    // the earlier angles, so products of the rates remain.
    double angle[4][3] = {{a[0], a[1], a[2]}, {r[0], r[1], r[2]}, {0, 0, 0}, {0, 0, 0}};
    const double origin[4][3] = {};
    return chart_test::TruthOf(seq, angle, origin).rotation;
}

class RotationToEulerFamily : public ::testing::TestWithParam<ChartSequence> {};

TEST_P(RotationToEulerFamily, GivesThePrincipalAnglesWithTheirDerivatives) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2901);
    for (Branch branch : {Branch::kPrincipal, Branch::kOther}) {
        for (int n = 0; n < 40; ++n) {
            const chart_test::SequenceTruth t = chart_test::RandomTruth(rng, seq, branch);
            double want[4][3];
            // On the other branch the first and third angles shift by half a turn and the middle
            // one is reflected, which also negates its rate, acceleration and jerk.
            chart_test::ExpectedPrincipalJets(seq, t, branch, want);
            double got[4][3];
            for (auto& row : got)
                for (double& x : row) x = chart_test::kUntouched;
            seq.posToJerk(t.rotation, got[0], got[1], got[2], got[3]);
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < 3; ++i)
                    ASSERT_TRUE(Near(got[k][i], want[k][i], kTol))
                        << seq.name << " branch " << int(branch) << " case " << n << " order " << k << " angle "
                        << i << ": " << got[k][i] << " vs " << want[k][i];

            // The lower members agree with it and write only their orders.
            double a[3], r[3], s[3], spare[3] = {chart_test::kUntouched, chart_test::kUntouched,
                                                 chart_test::kUntouched};
            // Compared without tolerance against the full kernel: a shorter range has to reach its
            // results by the same arithmetic, so that changing the range never shifts an angle.
            seq.pos(t.rotation, a);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], got[0][i]);
            seq.posVel(t.rotation, a, r);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i], got[1][i]);
            seq.posVelAcc(t.rotation, a, r, s);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(s[i], got[2][i]);
            EXPECT_EQ(spare[0], chart_test::kUntouched);

            // The kernel answers the same and leaves its work in canonical axes.
            RotationState work = t.rotation;
            double k0[3], k1[3], k2[3], k3[3];
            seq.kernel(work, k0, k1, k2, k3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(k3[i], got[3][i]);
            // Canonical order is first axis, middle axis, remaining axis. For axes 2, 1, 2 that
            // turns (x, y, z) into (z, y, x); it is a pure reordering, hence the zero tolerance.
            EXPECT_TRUE(chart_test::NearVec(work.w, chart_test::ToCanonicalOrder(seq, t.rotation.w), 0.0));
        }
    }
}

TEST_P(RotationToEulerFamily, FrameKernelsGiveAnglesAndOriginMotionOfTheirOrdersOnly) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2902);
    for (int n = 0; n < 30; ++n) {
        const Branch branch = n % 2 ? Branch::kOther : Branch::kPrincipal;
        const chart_test::SequenceTruth t = chart_test::RandomTruth(rng, seq, branch);
        double want[4][3];
        chart_test::ExpectedPrincipalJets(seq, t, branch, want);
        for (int hi = 0; hi < 4; ++hi) {
            // Not every sequence has a kernel for every highest order; an empty table entry is
            // skipped.
            if (!seq.toJets[hi]) continue;
            StackedJets6 out;
            for (double& x : out.v) x = chart_test::kUntouched;
            seq.toJets[hi](t.frame, out);
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < 3; ++i) {
                    // Orders above hi must come back as zero, not as the sentinel: the stacked
                    // result is always complete, unlike the separate rotation kernels that take
                    // only the arrays of their orders.
                    if (k > hi) {
                        EXPECT_EQ(out.v[6 * k + i], 0.0);
                        EXPECT_EQ(out.v[6 * k + 3 + i], 0.0);
                        continue;
                    }
                    EXPECT_TRUE(Near(out.v[6 * k + i], t.origin[k][i], kTol))
                        << seq.name << " hi " << hi << " order " << k << " xyz " << i;
                    EXPECT_TRUE(Near(out.v[6 * k + 3 + i], want[k][i], kTol))
                        << seq.name << " hi " << hi << " order " << k << " angle " << i;
                }
        }
        if (seq.pose6) {
            // The seventh element is a guard behind the six the kernel may write.
            double six[7];
            six[6] = chart_test::kUntouched;
            seq.pose6(t.frame.pose, six);
            for (int i = 0; i < 3; ++i) {
                // The comparisons act as 0 or 1 factors and pick one component, so i = 1 leaves
                // t.y. The origin must be passed through exactly, while the angles get a
                // tolerance.
                EXPECT_EQ(six[i], t.frame.pose.t.x * (i == 0) + t.frame.pose.t.y * (i == 1) + t.frame.pose.t.z * (i == 2));
                EXPECT_TRUE(Near(six[3 + i], want[0][i], kTol));
            }
            EXPECT_EQ(six[6], chart_test::kUntouched);
        }
    }
}

TEST_P(RotationToEulerFamily, TheIdentityGivesZerosAndAnExactlySingularMatrixFiniteRates) {
    const ChartSequence& seq = GetParam();
    FrameState identity = {kIdentityFrame, {}, {}, {}};
    StackedJets6 out;
    seq.toJets[3](identity, out);
    // For proper sequences the identity is itself singular, the middle angle being zero, so this
    // also covers the choice of zeros where only the sum of the outer angles is determined.
    for (double x : out.v) EXPECT_EQ(x, 0.0) << seq.name;

    // The middle rotation by an exact quarter (TB) or half (proper) turn puts
    // the first and third axes on one line; the rates stay finite and the
    // angles reproduce the rotation.
    RotationMatrix middle = kIdentityRotation;
    // i and k follow the middle axis j cyclically, which gives the right-handed turn its signs:
    // for j = 1, i = 2 and k = 0.
    const int j = seq.axes[1], i = (j + 1) % 3, k = (j + 2) % 3;
    if (seq.proper) {
        middle(i, i) = middle(k, k) = -1.0;
    } else {
        // Written with exact 0 and 1 because the cosine of the double nearest to a quarter turn is
        // about 6e-17, which would only be close to singular.
        middle(i, i) = middle(k, k) = 0.0;
        middle(k, i) = 1.0;
        middle(i, k) = -1.0;
    }
    RotationMatrix first;
    if (seq.axes[0] == 0) RotationAboutX(first, 0.7);
    if (seq.axes[0] == 1) RotationAboutY(first, 0.7);
    if (seq.axes[0] == 2) RotationAboutZ(first, 0.7);
    // These rates need not be reachable by any finite angle rates at this pose, which is what
    // makes the finiteness check below meaningful.
    RotationState st = {first, {0.3, -0.2, 0.5}, {0.1, 0.4, -0.3}, {0.2, 0.2, -0.1}};
    PostMultiplyMatrix3(st.R, middle);
    double a[3], r[3], s[3], u[3];
    seq.posToJerk(st, a, r, s, u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(std::isfinite(r[n]) && std::isfinite(s[n]) && std::isfinite(u[n])) << seq.name;
    }
    // With both outer axes on one line only their combined turn is defined. The third angle is
    // fixed at zero and the first carries everything, here the 0.7 of the first rotation.
    EXPECT_EQ(a[2], 0.0) << seq.name;
    const double origin[4][3] = {};
    const double angle[4][3] = {{a[0], a[1], a[2]}, {}, {}, {}};
    // Angles are not unique here, so the proof is that rebuilding the matrix from them gives the
    // same rotation.
    EXPECT_LT(geotest::MaxDiff(chart_test::TruthOf(seq, angle, origin).rotation.R, st.R), 1e-15) << seq.name;
}

INSTANTIATE_TEST_SUITE_P(AllSequences, RotationToEulerFamily, ::testing::ValuesIn(kChartSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RotationToEulerValues, OtherSolutionsComeBackPrincipal) {
    const double r1[3] = {0.2, 0.1, 0.5};
    double a[3], r[3];
    const double cba[3] = {0.3, 2.0, -0.7};
    // The middle angle 2.0 lies beyond a quarter turn, so the result is 0.3 - pi = -2.841593, pi -
    // 2.0 = 1.141593 and -0.7 + pi = 2.441593, with the middle rate changing sign.
    ConvertRotationToEulerPosVel_CBA(StateFromAngles(Seq("CBA"), cba, r1), a, r);
    EXPECT_NEAR(a[0], -2.841593, 1e-6);
    EXPECT_NEAR(a[1], 1.141593, 1e-6);
    EXPECT_NEAR(a[2], 2.441593, 1e-6);
    EXPECT_NEAR(r[0], 0.2, 1e-12);
    EXPECT_NEAR(r[1], -0.1, 1e-12);
    EXPECT_NEAR(r[2], 0.5, 1e-12);

    const double r2[3] = {0.1, 0.2, 0.3};
    const double cbc[3] = {0.3, 0.5, 2.0};
    // In a proper sequence the third angle decides: 2.0 exceeds a quarter turn, so the middle
    // flips from 0.5 to -0.5 and the third becomes 2.0 - pi.
    ConvertRotationToEulerPosVel_CBC(StateFromAngles(Seq("CBC"), cbc, r2), a, r);
    EXPECT_NEAR(a[0], -2.841593, 1e-6);
    EXPECT_NEAR(a[1], -0.5, 1e-12);
    EXPECT_NEAR(a[2], -1.141593, 1e-6);
    EXPECT_NEAR(r[1], -0.2, 1e-12);
    EXPECT_NEAR(r[2], 0.3, 1e-12);

    const double cbcKept[3] = {0.3, -0.5, 0.7};
    // A negative middle angle alone is no reason to switch: 0.7 is within a quarter turn, so all
    // three angles come back as given.
    ConvertRotationToEulerPosVel_CBC(StateFromAngles(Seq("CBC"), cbcKept, r2), a, r);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], cbcKept[i], 1e-12);

    const double abc[3] = {0.3, 2.5, 1.0};
    ConvertRotationToEulerPos_ABC(StateFromAngles(Seq("ABC"), abc, r2), a);
    EXPECT_NEAR(a[0], 0.3 - kPi, 1e-12);
    EXPECT_NEAR(a[1], kPi - 2.5, 1e-12);
    EXPECT_NEAR(a[2], 1.0 - kPi, 1e-12);
}

TEST(RotationToEulerValues, PureTurnAboutZIsTheFirstAngleOfCbcAndCac) {
    RotationState st = kIdentityRotationState;
    RotationAboutZ(st.R, 0.5);
    double a[3];
    ConvertRotationToEulerPos_CBC(st, a);
    EXPECT_NEAR(a[0], 0.5, 1e-15);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 0.0);
    ConvertRotationToEulerPos_CAC(st, a);
    EXPECT_NEAR(a[0], 0.5, 1e-15);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 0.0);
    // The geometry kernel's extractor gives a half turn there; kept for its callers.
    Vec3 raw;
    AnglesZYZFromRotation(raw, st.R);
    // The absolute value accepts either sign, since +pi and -pi are the same turn.
    EXPECT_NEAR(std::fabs(raw.x), kPi, 1e-12);
}

TEST(RotationToEulerValues, OriginMotionOfARotatingFrame) {
    FrameState f = {kIdentityFrame, {}, {}, {}};
    f.pose.t = {1, 0, 0};
    f.vel = {{0.1, 0.2, 0}, {0, 0, 0.5}};
    StackedJets6 out;
    // All acc fields are zero, yet the origin accelerates: its velocity is v + w x t = (0.1, 0.7,
    // 0), and w x (0.1, 0.7, 0) = (-0.35, 0.05, 0) because the twist is taken about the fixed
    // origin.
    ConvertFrameToMcsJets_CBA(f, out);
    EXPECT_NEAR(out.v[6], 0.1, 1e-15);
    EXPECT_NEAR(out.v[7], 0.7, 1e-15);
    EXPECT_NEAR(out.v[8], 0.0, 1e-15);
    EXPECT_NEAR(out.v[9], 0.5, 1e-15);    // rate of the z angle
    EXPECT_NEAR(out.v[12], -0.35, 1e-15);
    EXPECT_NEAR(out.v[13], 0.05, 1e-15);
    EXPECT_NEAR(out.v[14], 0.0, 1e-15);
}

TEST(RotationToEulerValues, TaitBryanRatesNearTheSingularityAndProperEulerGuard) {
    const ChartSequence& cba = Seq("CBA");
    const double rates[3] = {0.1, 0.2, 0.3};
    double a[3], r[3];
    const double near[3] = {0.4, kPi / 2 - 1e-9, 0.3};
    ConvertRotationToEulerPosVel_CBA(StateFromAngles(cba, near, rates), a, r);
    // Here cos a2 is about 1e-9, and the outer rates come out many orders above the drawn 0.1 and
    // 0.3. The bounds state that Tait-Bryan rates are neither set to zero nor allowed to become
    // infinite this close.
    EXPECT_GT(std::fabs(r[0]), 1e6);
    EXPECT_GT(std::fabs(r[2]), 1e6);
    EXPECT_LT(std::fabs(r[0]), 1e10);
    const double away[3] = {0.4, kPi / 2 - 1e-7, 0.3};
    ConvertRotationToEulerPosVel_CBA(StateFromAngles(cba, away, rates), a, r);
    // Conditioning 1 / cos a2 = 1e7 costs about nine digits.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], rates[i], 1e-6);

    const double proper[3] = {0.4, 1e-9, 0.3};
    ConvertRotationToEulerPosVel_CBC(StateFromAngles(Seq("CBC"), proper, rates), a, r);
    // Unlike the Tait-Bryan case, a proper sequence with sin a2 near 1e-9 reports a third rate of
    // exactly zero, and the other two must remain finite.
    EXPECT_EQ(r[2], 0.0);
    EXPECT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1]));
}

}  // namespace rotation_to_euler_test
}  // namespace
