/*
 * Checks the kernels that turn Euler angles and their derivatives into a rotation with angular
 * velocity, acceleration and jerk, and the sine-cosine records beneath them. The parameterized
 * tests walk kChartSequences, draw random angles with an independently computed truth, and run
 * each existing member on a state prefilled with markers, so both wrong and surplus writes show.
 * Members that start above order 0 depend on what the state already holds, so the rotation has to
 * be put there first. The remaining tests use fixed numbers for component order, the singular
 * position and the choice of branch.
 */
#include "charts/kernels/euler_to_rotation.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "charts/kernels/euler_records.h"
#include "charts/kernels/euler_truth.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace euler_to_rotation_test {

using chart_test::Branch;
using chart_test::ChartSequence;
using chart_test::kChartSequences;
using chart_test::kPi;
using chart_test::kUntouched;
using chart_test::NearRotation;
using chart_test::NearVec;

constexpr double kTol = 1e-10;
constexpr Vec3 kUntouchedVec = {kUntouched, kUntouched, kUntouched};

// Compares bits, not values, so an untouched marker or input must come back exactly; even 0.0 and
// -0.0 would differ.
bool Same(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }
bool Same(const RotationMatrix& a, const RotationMatrix& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// An unknown name yields the first row, CBA, without any failure, so callers must spell the name
// exactly as in the table.
const ChartSequence& Seq(const char* name) {
    for (const ChartSequence& s : kChartSequences)
        if (std::strcmp(s.name, name) == 0) return s;
    return kChartSequences[0];
}

// Calls a member the way its callers do: arrays above its range are null;
// a member without the position finds R (and from Acc on, w) in the state.
RotationState RunMember(chart_test::EulerToRotationFn fn, int lo, int hi, const chart_test::SequenceTruth& t,
                  const RotationState& prefill) {
    RotationState st = prefill;
    if (lo >= 1) st.R = t.rotation.R;
    // Only ranges starting at Acc get w. The Jerk member, with lo 3, finds the marker there, and
    // the range test expects it to be still in place.
    if (lo == 2) st.w = t.rotation.w;
    // Orders below lo are still passed, because higher vectors depend on the lower derivatives.
    // Null above hi means that a member reading beyond its range cannot go unnoticed.
    fn(t.angle[0], hi >= 1 ? t.angle[1] : nullptr, hi >= 2 ? t.angle[2] : nullptr, hi >= 3 ? t.angle[3] : nullptr,
       st);
    return st;
}

// Each table row becomes one instance, so a failure names its sequence.
class EulerToRotationFamily : public ::testing::TestWithParam<ChartSequence> {};

TEST_P(EulerToRotationFamily, EveryMemberGivesTheTrueVectorsOfItsRangeAndLeavesTheRest) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2911);
    const RotationState prefill = {{{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                     kUntouched, kUntouched, kUntouched}},
                                   kUntouchedVec,
                                   kUntouchedVec,
                                   kUntouchedVec};
    for (int n = 0; n < 40; ++n) {
        const chart_test::SequenceTruth t =
            chart_test::RandomTruth(rng, seq, n % 2 ? Branch::kOther : Branch::kPrincipal);
        for (int range = 0; range < chart_test::kRangeCount; ++range) {
            const int lo = chart_test::kRangeLow[range], hi = chart_test::kRangeHigh[range];
            // Variant 0 is the table's member for the range; variant 1 exists only for kVelToJerk,
            // where BCA and BCB have a second member in canonical order.
            for (int variant = 0; variant < 2; ++variant) {
                chart_test::EulerToRotationFn fn = variant == 0 ? seq.toRotation[range] : nullptr;
                bool base = variant == 0 && seq.toRotationBase[range];
                if (variant == 1 && range == chart_test::kVelToJerk) {
                    fn = seq.velToJerkBase;
                    base = true;
                }
                if (!fn) continue;
                SCOPED_TRACE(::testing::Message() << seq.name << " " << chart_test::kRangeName[range]
                                                  << (variant ? " base" : "") << " case " << n);
                const RotationState st = RunMember(fn, lo, hi, t, prefill);
                // The truth is in x, y, z, so it is the expected value that gets reordered, not
                // the result.
                auto order = [&](const Vec3& v) { return base ? chart_test::ToCanonicalOrder(seq, v) : v; };
                if (lo == 0) {
                    EXPECT_TRUE(NearRotation(st.R, t.rotation.R, kTol));
                } else {
                    EXPECT_TRUE(Same(st.R, t.rotation.R));
                }
                const Vec3* got[3] = {&st.w, &st.alpha, &st.zeta};
                const Vec3* want[3] = {&t.rotation.w, &t.rotation.alpha, &t.rotation.zeta};
                for (int k = 1; k <= 3; ++k) {
                    // For kAccJerk, with lo 2 and hi 3, alpha and zeta are compared with the
                    // truth, w must still be the input bit for bit, and R was checked above. For
                    // kVelAcc the marker must survive in zeta.
                    if (k >= lo && k <= hi) {
                        EXPECT_TRUE(NearVec(*got[k - 1], order(*want[k - 1]), kTol)) << "order " << k;
                    } else if (lo == 2 && k == 1) {
                        EXPECT_TRUE(Same(*got[0], t.rotation.w));
                    } else {
                        EXPECT_TRUE(Same(*got[k - 1], kUntouchedVec)) << "order " << k;
                    }
                }
            }
        }
    }
}

TEST_P(EulerToRotationFamily, AngleMemberThenRotationMemberEqualsTheWholeRange) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2912);
    // Each pair covers orders 0 to 3 without overlap, so the second member starts exactly where
    // the first one stops.
    const int pairs[3][2] = {{chart_test::kPos, chart_test::kVelToJerk},
                             {chart_test::kPosVel, chart_test::kAccJerk},
                             {chart_test::kPosVelAcc, chart_test::kJerk}};
    for (int n = 0; n < 20; ++n) {
        const chart_test::SequenceTruth t =
            chart_test::RandomTruth(rng, seq, n % 2 ? Branch::kOther : Branch::kPrincipal);
        RotationState whole = kIdentityRotationState;
        seq.toRotation[chart_test::kPosToJerk](t.angle[0], t.angle[1], t.angle[2], t.angle[3], whole);
        for (const auto& pair : pairs) {
            // CAB, ABC, CAC and ABA have no kPos member, so the first pair drops out for them.
            if (!seq.toRotation[pair[0]] || !seq.toRotation[pair[1]]) continue;
            RotationState st = kIdentityRotationState;
            seq.toRotation[pair[0]](t.angle[0], t.angle[1], t.angle[2], t.angle[3], st);
            // Relies on the R, and for kAccJerk the w, that the call above left in st; swapping
            // the calls would feed it the identity state.
            seq.toRotation[pair[1]](t.angle[0], t.angle[1], t.angle[2], t.angle[3], st);
            // The flag of the second member is enough, since ranges starting at order 0 are not
            // marked in any row.
            const bool base = seq.toRotationBase[pair[1]];
            auto order = [&](const Vec3& v) { return base ? chart_test::ToCanonicalOrder(seq, v) : v; };
            SCOPED_TRACE(::testing::Message() << seq.name << " " << chart_test::kRangeName[pair[0]] << " + "
                                              << chart_test::kRangeName[pair[1]]);
            EXPECT_TRUE(Same(st.R, whole.R));
            EXPECT_TRUE(NearVec(st.zeta, order(whole.zeta), 1e-12));
            // After kJerk, alpha is still the first member's work, which the range test already
            // covers.
            if (pair[1] != chart_test::kJerk) {
                EXPECT_TRUE(NearVec(st.alpha, order(whole.alpha), 1e-12));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSequences, EulerToRotationFamily, ::testing::ValuesIn(kChartSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EulerToRotationValues, BaseOrderKernelsWriteCanonicalComponents) {
    const double a[3] = {0.3, 0.4, -0.6}, r[3] = {0.2, -0.1, 0.5}, s[3] = {0.3, 0.1, -0.2}, u[3] = {0.1, 0.2, 0.3};
    RotationState whole = kIdentityRotationState;
    ConvertEulerToRotationPosToJerk_CBA(a, r, s, u, whole);
    // AccJerk needs R and w as inputs, hence both are taken from the full conversion and only its
    // two outputs start as markers.
    RotationState st = {whole.R, whole.w, kUntouchedVec, kUntouchedVec};
    ConvertEulerToRotationAccJerk_CBA(a, r, s, u, st);
    // The canonical axes of CBA are z, y, x, so x and z trade places; for BCA below they are y, z,
    // x.
    EXPECT_NEAR(st.alpha.x, whole.alpha.z, 1e-14);
    EXPECT_NEAR(st.alpha.y, whole.alpha.y, 1e-14);
    EXPECT_NEAR(st.alpha.z, whole.alpha.x, 1e-14);

    ConvertEulerToRotationPosToJerk_BCA(a, r, s, u, whole);
    st = {whole.R, kUntouchedVec, kUntouchedVec, kUntouchedVec};
    ConvertEulerToRotationVelToJerkBase_BCA(a, r, s, u, st);
    EXPECT_NEAR(st.w.x, whole.w.y, 1e-14);
    EXPECT_NEAR(st.w.y, whole.w.z, 1e-14);
    EXPECT_NEAR(st.w.z, whole.w.x, 1e-14);
    // The member without Base overwrites the same state in x, y, z order, so it matches without
    // reordering.
    ConvertEulerToRotationVelToJerk_BCA(a, r, s, u, st);
    EXPECT_TRUE(NearVec(st.w, whole.w, 1e-14));
}

TEST(EulerToRotationValues, InsideTheSingularBandTheRotationMembersSeeTheCombinedAngle) {
    const double a[3] = {0.5, kPi / 2 - 1e-9, -0.7}, r[3] = {0.1, 0.2, 0.3};
    RotationState st = kIdentityRotationState;
    // The position member still knows the first angle, 0.5, and gives w = (-0.2 sin 0.5, 0.2 cos
    // 0.5, 0.1 - 0.3). The first and third axes are almost parallel here, so only the difference
    // of their rates remains in z.
    ConvertEulerToRotationPosVel_CBA(a, r, nullptr, nullptr, st);
    EXPECT_NEAR(st.w.x, -0.095885, 1e-6);
    EXPECT_NEAR(st.w.y, 0.175517, 1e-6);
    EXPECT_NEAR(st.w.z, -0.2, 1e-6);
    // This member works from R, which near the singularity fixes only the combined angle 0.5 -
    // (-0.7) = 1.2. Hence w = (-0.2 sin 1.2, 0.2 cos 1.2, -0.2): x and y differ from the call
    // above although the inputs are the same.
    ConvertEulerToRotationVel_CBA(a, r, nullptr, nullptr, st);
    EXPECT_NEAR(st.w.x, -0.186408, 1e-6);
    EXPECT_NEAR(st.w.y, 0.072472, 1e-6);
    EXPECT_NEAR(st.w.z, -0.2, 1e-6);
}

TEST(EulerToRotationValues, PositionOnlyMemberReadsOnlyTheAngles) {
    const double a[3] = {0.3, -0.2, 1.1};
    RotationState st = {kIdentityRotation, kUntouchedVec, kUntouchedVec, kUntouchedVec};
    ConvertEulerToRotationPos_CBC(a, nullptr, nullptr, nullptr, st);
    EXPECT_TRUE(Same(st.w, kUntouchedVec));
    const double origin[4][3] = {};
    // Only the angles are filled in; zero derivatives are enough because just the truth's R is
    // used.
    const double angle[4][3] = {{a[0], a[1], a[2]}, {}, {}, {}};
    EXPECT_TRUE(NearRotation(st.R, chart_test::TruthOf(Seq("CBC"), angle, origin).rotation.R, 1e-15));
}

// ---- Records and their third-order terms ----------------------------------------

TEST(EulerRecords, BranchFollowsTheWrappedReferenceMiddleAngle) {
    // Rx(0.3) Ry(0.4) Rz(0.5): canonical for ABC; its sine of b is positive.
    SinCos3 cache;
    RotationMatrix m;
    RotationFromAnglesXYZ({0.3, 0.4, 0.5}, cache, m);
    struct Case {
        double reference;
        bool switched;
    } cases[] = {{0.4, false}, {0.0, false}, {-0.4, true}, {2.5, true}, {-2.5, false},
                 {0.4 + 2 * kPi, false}, {3.5, false}};    // 3.5 is 3.5 - 2 pi
    for (const Case& c : cases) {
        // The outer entries are absurd on purpose: the result must depend on the middle reference
        // alone.
        const double ref[3] = {99.0, c.reference, 99.0};
        SinCos3 q = {0, 1, 0, 1, 0, 1};
        EulerSinCosTaitBryanCyclic(m, ref, q);
        EXPECT_NEAR(q.sb, cache.sb, 1e-15) << c.reference;
        // The other solution is a + pi, pi - b, c + pi. It leaves the sine of b alone and negates
        // its cosine as well as the sines and cosines of a and c. Of the references tried, -0.4
        // and 2.5 select it; 3.5 wraps to about -2.78 and, like -2.5, does not.
        EXPECT_NEAR(q.cb, c.switched ? -cache.cb : cache.cb, 1e-15) << c.reference;
        EXPECT_NEAR(q.sa, c.switched ? -cache.sa : cache.sa, 1e-15) << c.reference;
        EXPECT_NEAR(q.cc, c.switched ? -cache.cc : cache.cc, 1e-15) << c.reference;
    }
    // Proper Euler: the middle sine takes the reference's sign; 0 keeps it.
    RotationFromAnglesXYX({0.3, 0.4, 0.5}, cache, m);
    for (double reference : {0.4, 0.0, -0.4}) {
        const double ref[3] = {0, reference, 0};
        SinCos3 q = {0, 1, 0, 1, 0, 1};
        EulerSinCosProperCyclic(m, ref, q);
        // Here the other solution negates b, so its cosine stays and only the sine changes sign.
        EXPECT_NEAR(q.sb, reference < 0 ? -cache.sb : cache.sb, 1e-15);
        EXPECT_NEAR(q.cb, cache.cb, 1e-15);
    }
    // Anticyclic: the record holds the negated angles.
    RotationFromNegatedAnglesXYX({0.3, 0.4, 0.5}, cache, m);
    // The reference is given as the plain angle 0.4, not negated, although the record then holds
    // the sine of -0.4.
    const double ref[3] = {0, 0.4, 0};
    SinCos3 q = {0, 1, 0, 1, 0, 1};
    EulerSinCosProperAnticyclic(m, ref, q);
    EXPECT_NEAR(q.sa, std::sin(-0.3), 1e-15);
    EXPECT_NEAR(q.sb, std::sin(-0.4), 1e-15);
    EXPECT_NEAR(q.sc, std::sin(-0.5), 1e-15);
}

TEST(EulerRecords, JerkTermsCompleteTheCanonicalAngularJerk) {
    struct Kind {
        const char* seq;
        void (*terms)(const SinCos3&, const double*, const double*, double*);
        void (*build)(const Vec3&, SinCos3&, RotationMatrix&);
    } kinds[] = {{"ABC", EulerJerkTermsTaitBryanCyclic, RotationFromAnglesXYZ},
                 {"CBA", EulerJerkTermsTaitBryanAnticyclic, RotationFromNegatedAnglesXYZ},
                 {"ABA", EulerJerkTermsProperCyclic, RotationFromAnglesXYX},
                 {"CBC", EulerJerkTermsProperAnticyclic, RotationFromNegatedAnglesXYX}};
    geotest::Rng rng(2913);
    for (const Kind& kind : kinds) {
        const ChartSequence& seq = Seq(kind.seq);
        for (int n = 0; n < 10; ++n) {
            const chart_test::SequenceTruth t = chart_test::RandomTruth(rng, seq, Branch::kPrincipal);
            SinCos3 q;
            RotationMatrix m;
            kind.build({t.angle[0][0], t.angle[0][1], t.angle[0][2]}, q, m);
            // J u with the columns (1, 0, 0), (0, C1, S1) and the matrix column of the third axis.
            const double* u = t.angle[3];
            // In canonical axes the third rotation is about x again for a proper sequence and
            // about z otherwise.
            const Vec3 b3 = seq.proper ? Column(m, 0) : Column(m, 2);
            double z[3] = {u[0] + u[2] * b3.x, q.ca * u[1] + u[2] * b3.y, q.sa * u[1] + u[2] * b3.z};
            // z is input and output: it enters with the part linear in the third derivatives, and
            // the kernel adds what depends on the first and second.
            kind.terms(q, t.angle[1], t.angle[2], z);
            EXPECT_TRUE(NearVec({z[0], z[1], z[2]}, chart_test::ToCanonicalOrder(seq, t.rotation.zeta), 1e-10))
                << kind.seq;
        }
    }
}

TEST(EulerRecords, AlternateSolutions) {
    double a = 0, b = 0, c = 0;
    AlternateEulerSolutionTaitBryan(&a, &b, &c);
    // Outer angles of 0 or more move down by pi and negative ones up, so 0.5 becomes 0.5 - pi and
    // -0.5 becomes -0.5 + pi. This keeps them within -pi to pi.
    EXPECT_DOUBLE_EQ(a, -kPi);
    EXPECT_DOUBLE_EQ(b, kPi);
    EXPECT_DOUBLE_EQ(c, -kPi);
    a = 0.5, b = 0.4, c = -0.5;
    AlternateEulerSolutionProper(&a, &b, &c);
    EXPECT_DOUBLE_EQ(a, 0.5 - kPi);
    // The proper form negates the middle angle, whereas the form above turns a middle angle of 0
    // into pi.
    EXPECT_DOUBLE_EQ(b, -0.4);
    EXPECT_DOUBLE_EQ(c, -0.5 + kPi);
}

}  // namespace euler_to_rotation_test
}  // namespace
