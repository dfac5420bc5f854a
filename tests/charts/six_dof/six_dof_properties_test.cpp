// Properties of every six-coordinate chart on seeded frame trajectories off
// the singular bands, against frame states taken by definition from the
// angle and position trajectories (tests/charts/kernels/euler_truth.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/six_dof/six_dof_cases.h"

namespace {
namespace six_dof_properties_test {

using namespace chart_test;

// Runs the same four properties on every chart type, with random trajectories whose frame states
// are known independently of the charts. The fixture finds the chart's sequence and the coordinate
// of each place from its codes; Draw makes a truth for that sequence, and JetsOf puts its angles
// in the chart's coordinate order. Helpers fill outputs with a sentinel, so the tests check both
// what a range writes and what it must leave alone. Truth comparisons use the looser kTruth, and a
// chart's own round trip uses kRoundTrip.
constexpr int kSamples = 12;
constexpr double kRoundTrip = 1e-12;
constexpr double kTruth = 1e-9;

class SixDofProperties : public ::testing::TestWithParam<uint32_t> {
protected:
    // A fatal failure here makes the framework skip the test body, so the tests can use the chart
    // and the sequence without checking them again.
    void SetUp() override {
        c_ = MakeSixDofCase(GetParam());
        ASSERT_TRUE(c_.chart.Get());
        ASSERT_TRUE(c_.sequence);
    }
    SequenceTruth Draw(geotest::Rng& rng, Branch b) const { return RandomTruth(rng, *c_.sequence, b); }
    // The truth lists angles by place in the product; the chart wants them by coordinate. For
    // codes 0x43, 0x52, 0x61 the angle at place 1 goes to coordinate 5.
    void JetsOf(const SequenceTruth& t, CoordinateJet* jets) const { ChartJetsOf(c_, t.angle, t.origin, jets); }

    SixDofCase c_;
};

bool NearTwist(const Twist& a, const Twist& b, double tol) {
    return NearVec(a.v, b.v, tol) && NearVec(a.w, b.w, tol);
}

// The orders of the frame state in [lo, hi] near those of the truth, the
// pose when lo is 0; every other order as the sentinel left it.
::testing::AssertionResult FrameOrdersMatch(const FrameState& got, const FrameState& truth, const FrameState& before,
                                            int lo, int hi, double tol) {
    // Order k sits at index k - 1, as the pose is handled apart from the twists.
    const Twist* g[3] = {&got.vel, &got.acc, &got.jerk};
    const Twist* t[3] = {&truth.vel, &truth.acc, &truth.jerk};
    const Twist* b[3] = {&before.vel, &before.acc, &before.jerk};
    if (lo == 0) {
        if (!NearRotation(got.pose.R, truth.pose.R, tol) || !NearVec(got.pose.t, truth.pose.t, tol))
            return ::testing::AssertionFailure() << "pose";
    } else if (std::memcmp(&got.pose, &before.pose, sizeof got.pose) != 0) {
        return ::testing::AssertionFailure() << "pose written";
    }
    for (int k = 1; k <= 3; ++k) {
        if (k >= lo && k <= hi) {
            if (!NearTwist(*g[k - 1], *t[k - 1], tol)) return ::testing::AssertionFailure() << "order " << k;
        } else if (std::memcmp(g[k - 1], b[k - 1], sizeof(Twist)) != 0) {
            return ::testing::AssertionFailure() << "order " << k << " written";
        }
    }
    return ::testing::AssertionSuccess();
}

// The state a range of the To direction starts from: the truth below the
// range, a sentinel from it on.
FrameState Prefilled(const FrameState& truth, int lo) {
    FrameState f;
    double* d = reinterpret_cast<double*>(&f);
    for (size_t i = 0; i < sizeof f / sizeof(double); ++i) d[i] = kUntouched;
    if (lo >= 1) f.pose = truth.pose;
    if (lo >= 2) f.vel = truth.vel;
    if (lo >= 3) f.acc = truth.acc;
    return f;
}

TEST_P(SixDofProperties, FromFrameStateThenToFrameStateInEveryRange) {
    // Seeding with the type gives each chart its own draws and makes a failure repeatable. The
    // other random tests add an offset to get different trajectories.
    geotest::Rng rng(GetParam());
    for (int n = 0; n < kSamples; ++n) {
        const SequenceTruth t = Draw(rng, n % 2 ? Branch::kOther : Branch::kPrincipal);
        // The jets are extracted once with all orders and then fed to every range. On odd samples
        // they are not the drawn angles but the other solution, which must still compose to the
        // same frame.
        McsChartRequest all = RequestOfRange(kPosToJerk);
        CoordinateJet jets[6];
        ASSERT_EQ(c_.chart->ConvertFromFrameState(&all, &t.frame, nullptr, jets), 0);
        for (int range = 0; range < kRangeCount; ++range) {
            McsChartRequest r = RequestOfRange(range);
            const FrameState before = Prefilled(t.frame, kRangeLow[range]);
            FrameState got = before;
            ASSERT_EQ(c_.chart->ConvertToFrameState(&r, jets, nullptr, &got), 0);
            EXPECT_TRUE(FrameOrdersMatch(got, t.frame, before, kRangeLow[range], kRangeHigh[range], kRoundTrip))
                << kRangeName[range] << " sample " << n;
        }
    }
}

TEST_P(SixDofProperties, ConversionsAgreeWithTheTrajectoryTruth) {
    geotest::Rng rng(GetParam() + 100);
    for (int n = 0; n < kSamples; ++n) {
        const Branch branch = n % 2 ? Branch::kOther : Branch::kPrincipal;
        const SequenceTruth t = Draw(rng, branch);
        CoordinateJet drawn[6];
        // These jets come straight from the trajectory and not from the chart. An error made alike
        // in both directions would cancel in a round trip, but it shows here.
        JetsOf(t, drawn);
        for (int range = 0; range < kRangeCount; ++range) {
            McsChartRequest r = RequestOfRange(range);
            const int lo = kRangeLow[range], hi = kRangeHigh[range];
            const FrameState before = Prefilled(t.frame, lo);
            FrameState got = before;
            ASSERT_EQ(c_.chart->ConvertToFrameState(&r, drawn, nullptr, &got), 0);
            EXPECT_TRUE(FrameOrdersMatch(got, t.frame, before, lo, hi, kTruth)) << kRangeName[range];

            // R is supplied for every range and w only from acceleration on, so a range starting
            // at position or velocity has to produce w itself. R is therefore checked in every
            // range, whether computed or passed through.
            RotationState rs = {t.rotation.R, lo >= 2 ? t.rotation.w : Vec3{}, {}, {}};
            ASSERT_EQ(c_.chart->ConvertToRotationJets(&r, drawn, nullptr, &rs), 0);
            EXPECT_TRUE(NearRotation(rs.R, t.rotation.R, kTruth)) << kRangeName[range];
            if (lo <= 1 && hi >= 1) {
                EXPECT_TRUE(NearVec(rs.w, t.rotation.w, kTruth)) << kRangeName[range];
            }
            if (lo <= 2 && hi >= 2) {
                EXPECT_TRUE(NearVec(rs.alpha, t.rotation.alpha, kTruth)) << kRangeName[range];
            }
            if (hi >= 3) {
                EXPECT_TRUE(NearVec(rs.zeta, t.rotation.zeta, kTruth)) << kRangeName[range];
            }
        }
        // From the frame and from the rotation: the principal solution.
        double expected[4][3];
        // The extraction returns the principal solution whichever branch was drawn, so the
        // expected jets are those of that solution, derivatives included.
        ExpectedPrincipalJets(*c_.sequence, t, branch, expected);
        McsChartRequest all = RequestOfRange(kPosToJerk);
        CoordinateJet fromFrame[6], fromRotation[6];
        ASSERT_EQ(c_.chart->ConvertFromFrameState(&all, &t.frame, nullptr, fromFrame), 0);
        // A rotation says nothing about the origin, so X, Y and Z must keep the sentinel exactly
        // in every order.
        for (CoordinateJet& j : fromRotation) j = {kUntouched, kUntouched, kUntouched, kUntouched};
        ASSERT_EQ(c_.chart->ConvertFromRotationJets(&all, &t.rotation, nullptr, fromRotation), 0);
        for (int k = 0; k < 4; ++k) {
            for (int p = 0; p < 3; ++p) {
                EXPECT_TRUE(Near(JetOrder(fromFrame[c_.place[p]], k), expected[k][p], kTruth)) << k << p;
                EXPECT_TRUE(Near(JetOrder(fromRotation[c_.place[p]], k), expected[k][p], kTruth)) << k << p;
            }
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(Near(JetOrder(fromFrame[i], k), t.origin[k][i], kTruth));
                EXPECT_EQ(JetOrder(fromRotation[i], k), kUntouched);
            }
        }
    }
}

TEST_P(SixDofProperties, SecondSolutionBySnapAndSelection) {
    geotest::Rng rng(GetParam() + 200);
    for (int n = 0; n < kSamples; ++n) {
        // Drawn on the other branch: the extraction gives the principal one.
        const SequenceTruth t = Draw(rng, Branch::kOther);
        CoordinateJet other[6];
        JetsOf(t, other);
        // The wrap word is 0 here, so the reference committed by the previous sample cannot pull
        // the extraction away from the principal solution.
        McsChartRequest all = RequestOfRange(kPosToJerk);
        CoordinateJet principal[6];
        ASSERT_EQ(c_.chart->ConvertFromFrameState(&all, &t.frame, nullptr, principal), 0);

        // Selection with the drawn triple as reference gives it back; with
        // the principal one as reference it turns the drawn one back.
        double values[6], reference[6];
        for (int i = 0; i < 6; ++i) values[i] = principal[i].pos, reference[i] = other[i].pos;
        ASSERT_EQ(c_.chart->SelectPositionsNearReference(reference, values), 0);
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(values[i], reference[i], 1e-9) << i;
        McsChartRequest pos = RequestOfRange(kPos);
        Frame3x4 composed;
        // Choosing the other solution must not change the rotation, so the selected angles have to
        // compose to the original pose.
        c_.chart->ConvertToPose(&pos, values, nullptr, &composed);
        EXPECT_TRUE(NearRotation(composed.R, t.frame.pose.R, 1e-12));
        CoordinateJet back[6];
        std::memcpy(back, other, sizeof back);
        // The reverse switch is run on jets because the middle angle's derivatives must change
        // sign along with its value, which the position check above cannot show.
        ASSERT_EQ(c_.chart->SelectJetsNearReference(principal, back), 0);
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(Near(JetOrder(back[i], k), JetOrder(principal[i], k), kTruth)) << i << " " << k;

        // The snap to a reference at the drawn triple: the same solution.
        McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
        FrameState scratch = {};
        // Committing the drawn jets sets the reference; the frame state is discarded. The
        // extraction below then starts from the principal solution and has to reach the drawn one
        // through the snap.
        c_.chart->ConvertToFrameState(&commit, other, nullptr, &scratch);
        McsChartRequest wrap = MakeMcsChartRequest(kMcsModeCached, kMcsWrapAlways, kMcsOrdersPosToJerk);
        CoordinateJet snapped[6];
        ASSERT_EQ(c_.chart->ConvertFromFrameState(&wrap, &t.frame, nullptr, snapped), 0);
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(Near(JetOrder(snapped[i], k), JetOrder(other[i], k), kTruth)) << i << " " << k;
    }
}

TEST_P(SixDofProperties, IdentityPoseGivesZeroAnglesAndBack) {
    McsChartRequest pos = RequestOfRange(kPos);
    double values[6] = {1, 1, 1, 1, 1, 1};
    // For sequences that repeat an axis the identity is singular: only the sum of the outer angles
    // is fixed. Both must come back as exactly zero, not as a pair that cancels.
    ASSERT_EQ(c_.chart->ConvertFromPose(&pos, &kIdentityFrame, nullptr, values), 0);
    for (double v : values) EXPECT_EQ(v, 0.0);
    Frame3x4 back = {};
    ASSERT_EQ(c_.chart->ConvertToPose(&pos, values, nullptr, &back), 0);
    // With a tolerance of zero, the composition of zero angles must give the identity without any
    // rounding.
    EXPECT_TRUE(NearRotation(back.R, kIdentityRotation, 0.0));
}

// Eighteen types times four properties make 72 tests, each named after its chart's index in the
// list.
INSTANTIATE_TEST_SUITE_P(EighteenCharts, SixDofProperties, ::testing::ValuesIn(kSixDofTypes));

}  // namespace six_dof_properties_test
}  // namespace
