// CBtoBA, CBtoBAi, CBtoAB, CBtoABi and CBtoAB_legacy: the worked head
// angles, both frames of a direction and their branch, the choice between
// the two head solutions, the commit, round trips of every range and finite
// differences of both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/classes/five_axis_checks.h"
#include "charts/classes/head_angle_charts.h"
#include "charts/kernels/axis_turns.h"
#include "ortelia/ortelia.h"

namespace {
namespace head_angle_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kPi;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeLow;
using chart_test::kRangeName;
using chart_test::NearRotation;
using chart_test::Product;
using chart_test::RequestOfRange;

// Matches the reference angles below, which are written with nine decimals.
constexpr double kTol = 1e-9;
// The order matters: the parameter of HeadAngleCharts is an index into this table and also enters
// the random seeds.
constexpr McsChartType kHeadTypes[5] = {kMcsChartCBtoBA, kMcsChartCBtoBAi, kMcsChartCBtoAB, kMcsChartCBtoABi,
                                        kMcsChartCBtoABLegacy};

// Going from coordinates to a frame, the branch selects which of the two frames of a tool
// direction is built.
McsConfiguration HeadBranch(int32_t b) {
    McsConfiguration c = MakeMcsConfiguration();
    c.branch = b;
    return c;
}
// Going from a frame to coordinates, half[0] selects the head solution: in the tests below 1 gives
// the C beyond a quarter turn from zero and 2 the C within it.
McsConfiguration HeadHalf(int32_t h) {
    McsConfiguration c = MakeMcsConfiguration();
    c.half[0] = h;
    return c;
}

// The origin is fixed at (1, 2, 3). The return code is checked with EXPECT because the ASSERT
// macros need a function that returns void.
Frame3x4 HeadFrame(CMcsChart& c, double cAngle, double bAngle, int32_t branch) {
    const double p[5] = {1, 2, 3, cAngle, bAngle};
    const McsConfiguration b = HeadBranch(branch);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    Frame3x4 f = {};
    EXPECT_EQ(c.ConvertToPose(&pos, p, &b, &f), 0);
    return f;
}

// out needs room for five coordinates, with C at index 3 and B at index 4.
void ReadHead(CMcsChart& c, const Frame3x4& f, const McsConfiguration* config, double* out,
              int32_t mode = kMcsModeZero) {
    McsChartRequest pos = MakeMcsChartRequest(mode, 0, kMcsOrdersPos);
    EXPECT_EQ(c.ConvertFromPose(&pos, &f, config, out), 0);
}

// C = 0.3 and B = 0.5 point the tool axis along (sin B cos C, sin B sin C, cos B) = (0.4580,
// 0.1417, 0.8776). The angle about x is then -asin(0.1417) = -0.14216 and the one about y is
// atan2(0.4580, 0.8776) = 0.48102, the values expected below.
TEST(ChartCBtoBA, BothFramesOfADirectionAndTheChoiceOfHeadAngles) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartCBtoBA);
    ASSERT_TRUE(c.Get());
    const Frame3x4 first = HeadFrame(*c, 0.3, 0.5, 2), second = HeadFrame(*c, 0.3, 0.5, 1);
    EXPECT_TRUE(NearRotation(first.R, Product(Elementary(1, 0.481015845), Elementary(0, -0.142158263), Elementary(2, 0)),
                             1e-9));
    // Branch 0, the one of a default configuration, has to give exactly the frame of branch 2.
    EXPECT_TRUE(NearRotation(HeadFrame(*c, 0.3, 0.5, 0).R, first.R, 0.0));
    // The second frame: the first turned by pi about its own z axis.
    EXPECT_TRUE(NearRotation(second.R, Product(first.R, Elementary(2, kPi), Elementary(2, 0)), 1e-12));
    McsConfiguration branch = MakeMcsConfiguration();
    EXPECT_EQ(c->GetConfigurationFromPose(&first, &branch), 0);
    EXPECT_EQ(branch.branch, 2);
    EXPECT_EQ(c->GetConfigurationFromPose(&second, &branch), 0);
    EXPECT_EQ(branch.branch, 1);
    const double p[5] = {1, 2, 3, 0.3, 0.5};
    McsConfiguration config = MakeMcsConfiguration();
    // Records which head solution p belongs to, so that the reads below return (0.3, 0.5) and not
    // its twin (0.3 - pi, -0.5).
    EXPECT_EQ(c->GetConfigurationFromPositions(p, &config), 0);
    double v[5];
    // The two frames share their tool axis, so both lead to the same head angles.
    for (const Frame3x4* f : {&first, &second}) {
        ReadHead(*c, *f, &config, v);
        EXPECT_EQ(v[0], 1.0);
        EXPECT_NEAR(v[3], 0.3, kTol);
        EXPECT_NEAR(v[4], 0.5, kTol);
    }
    // C turned by pi together with -B gives the same tool axis, so each direction has two
    // solutions. Code 1 turns (0, 0.5) into (pi, -0.5), where C may come out as pi or -pi, hence
    // the fabs. Code 2 turns (2.5, 0.7) into (-0.642, -0.7).
    const McsConfiguration one = HeadHalf(1), two = HeadHalf(2);
    ReadHead(*c, HeadFrame(*c, 0.0, 0.5, 2), &one, v);
    EXPECT_NEAR(std::fabs(v[3]), kPi, kTol);
    EXPECT_NEAR(v[4], -0.5, kTol);
    ReadHead(*c, HeadFrame(*c, 2.5, 0.7, 2), &two, v);
    EXPECT_NEAR(v[3], 2.5 - kPi, kTol);
    EXPECT_NEAR(v[4], -0.7, kTol);

    // CBtoBAi: the same frames turned by pi about their own x axis.
    RtSharedPtr<CMcsChart> ci = CreateMcsChart(kMcsChartCBtoBAi);
    // The half turn only flips signs, so the frames have to agree with zero tolerance. The reads
    // reuse the configuration obtained from CBtoBA.
    for (const int32_t b : {1, 2}) {
        Frame3x4 want = HeadFrame(*c, 0.3, 0.5, b);
        RotateAxesAboutFirstByPi(want.R);
        const Frame3x4 got = HeadFrame(*ci, 0.3, 0.5, b);
        EXPECT_TRUE(NearRotation(got.R, want.R, 0.0));
        EXPECT_EQ(ci->GetConfigurationFromPose(&got, &branch), 0);
        EXPECT_EQ(branch.branch, b);
        ReadHead(*ci, got, &config, v);
        EXPECT_NEAR(v[3], 0.3, kTol);
        EXPECT_NEAR(v[4], 0.5, kTol);
    }
}

// The same tool axis (0.4580, 0.1417, 0.8776) written as a turn about x and then y: y gets
// asin(0.4580) = 0.47576 and x gets atan2(-0.1417, 0.8776) = -0.16006.
TEST(ChartCBtoAB, HeadAnglesInAnABFrame) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartCBtoAB);
    ASSERT_TRUE(c.Get());
    const Frame3x4 first = HeadFrame(*c, 0.3, 0.5, 2), second = HeadFrame(*c, 0.3, 0.5, 1);
    EXPECT_TRUE(NearRotation(first.R, Product(Elementary(0, -0.160062340), Elementary(1, 0.475758350), Elementary(2, 0)),
                             1e-9));
    McsConfiguration branch = MakeMcsConfiguration();
    EXPECT_EQ(c->GetConfigurationFromPose(&second, &branch), 0);
    EXPECT_EQ(branch.branch, 1);
    const McsConfiguration one = HeadHalf(1), two = HeadHalf(2);
    double v[5];
    // Crosses both frames with both codes: the answer follows the code and not the frame. Code 1
    // moves C to 0.3 - pi = -2.842 and reverses the sign of B.
    for (const Frame3x4* f : {&first, &second}) {
        ReadHead(*c, *f, &two, v);
        EXPECT_NEAR(v[3], 0.3, kTol);
        EXPECT_NEAR(v[4], 0.5, kTol);
        ReadHead(*c, *f, &one, v);
        EXPECT_NEAR(v[3], 0.3 - kPi, kTol);
        EXPECT_NEAR(v[4], -0.5, kTol);
    }
    // CBtoABi and the legacy chart keep |C| <= pi/2 whatever the configuration.
    RtSharedPtr<CMcsChart> ci = CreateMcsChart(kMcsChartCBtoABi), cl = CreateMcsChart(kMcsChartCBtoABLegacy);
    // C = 2.5 is beyond pi/2, so both charts answer the twin (-0.642, -0.7), for code 1 as well as
    // for code 2.
    for (CMcsChart* k : {ci.Get(), cl.Get()})
        for (const McsConfiguration* config : {&one, &two}) {
            ReadHead(*k, HeadFrame(*k, 2.5, 0.7, 2), config, v);
            EXPECT_NEAR(v[3], 2.5 - kPi, kTol) << k->GetChartType();
            EXPECT_NEAR(v[4], -0.7, kTol) << k->GetChartType();
        }
    // CBtoABi's tool axis points against CBtoAB's; the legacy chart has one frame.
    const Frame3x4 reversed = HeadFrame(*ci, 0.3, 0.5, 2);
    // Entries 6 to 8 are the third column of the rotation, its z axis.
    for (int i = 6; i < 9; ++i) EXPECT_NEAR(reversed.R.m[i], -first.R.m[i], 1e-15) << i;
    EXPECT_TRUE(NearRotation(HeadFrame(*cl, 0.3, 0.5, 1).R, HeadFrame(*cl, 0.3, 0.5, 2).R, 0.0));
    McsConfiguration untouched = MakeMcsConfiguration();
    // The 7 is a mark: the legacy chart has no branch to report, but it still has to reset the
    // field to 0.
    untouched.branch = 7;
    EXPECT_EQ(cl->GetConfigurationFromPose(&first, &untouched), 0);
    EXPECT_EQ(untouched.branch, 0);

    // The planar rotation of CBtoAB goes through its rotation forms, which
    // write nothing: the heading of the identity with zero rates, in every
    // range. CBtoABi and the legacy chart answer nothing.
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const CoordinateJet jets[5] = {{1, 0.1, 0, 0}, {2, 0, 0.2, 0}, {3, 0, 0, 0}, {0.3, 0.2, 0.1, 0}, {0.5, 0, 0, 0}};
    for (CMcsChart* k : {c.Get(), ci.Get(), cl.Get()}) {
        const bool answered = k == c.Get();
        // The nines show whether a chart writes: the call returns 0 in either case, so the return
        // code cannot tell.
        Rotation2D r2 = {9, 9};
        EXPECT_EQ(k->ConvertToRotation2D(&pos, v, nullptr, &r2), 0);
        EXPECT_EQ(r2.s, answered ? 0.0 : 9.0);
        EXPECT_EQ(r2.c, answered ? 1.0 : 9.0);
        for (int range = 0; range < kRangeCount; ++range) {
            McsChartRequest rq = RequestOfRange(range, kMcsModeZero);
            RotationState2D rs = {9, 9, 9, 9, 9};
            EXPECT_EQ(k->ConvertToRotation2DJets(&rq, jets, nullptr, &rs), 0) << kRangeName[range];
            if (answered) {
                // Sine 0, cosine 1 and three zero rates. The bytes are compared, so a negative
                // zero would fail, and RotationState2D has to consist of doubles in this order.
                const double want[5] = {0, 1, 0, 0, 0};
                EXPECT_EQ(std::memcmp(&rs, want, sizeof want), 0) << kRangeName[range];
            } else {
                EXPECT_EQ(rs.s, 9.0) << kRangeName[range];
            }
        }
    }
}

// The reference of C placed three turns away from the frame's 0.3, the
// cache filled with a mark: what a conversion from a frame commits.
void PlaceFarReference(CMcsChart& c) {
    McsChartReference* ref = c.Reference();
    // A failing ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(ref);
    // The other references become zero, so a later value in them can only come from the
    // conversion.
    for (uint64_t i = 0; i < ref->descriptors.Count(); ++i) ref->descriptors[i]->reference = {};
    // Index 3 is C. 0.3 + 6 pi = 19.15 is the same heading as 0.3, so wrapping next to the
    // reference gives 19.15 and leaving the answer alone gives 0.3.
    ref->descriptors[3]->reference.pos = 0.3 + 6 * kPi;
    ref->valid = 1;
    // A chart may have no cache. In that case there is nothing to mark, and CacheMarked returns
    // true.
    if (McsJetCache* cache = c.JetCache())
        for (auto& set : cache->sets)
            for (CoordinateJet& j : set) j = {77.0, 77.0, 77.0, 77.0};
}
// Compares exactly: one order of one jet that differs from 77 in either set of the cache is enough
// to report a write.
bool CacheMarked(const CMcsChart& c) {
    const McsJetCache* cache = c.JetCache();
    if (!cache) return true;
    for (const auto& set : cache->sets)
        for (const CoordinateJet& j : set)
            if (j.pos != 77.0 || j.vel != 77.0 || j.acc != 77.0 || j.jerk != 77.0) return false;
    return true;
}

// CBtoAB, CBtoABi and CBtoAB_legacy make every answer from a frame their
// reference, in every mode, and touch neither the cache nor the wrap word:
// the answer is not wrapped next to the reference. CBtoBA keeps the rule of
// the other charts: mode 2 caches and sets the reference, the wrap word
// moves the answer next to it.
TEST(ChartCBtoAB, EveryReadOfAFrameSetsTheReferenceWithoutCacheOrWrap) {
    const McsConfiguration two = HeadHalf(2);
    for (const McsChartType type : {kMcsChartCBtoAB, kMcsChartCBtoABi, kMcsChartCBtoABLegacy}) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(type);
        ASSERT_TRUE(c.Get());
        const Frame3x4 f = HeadFrame(*c, 0.3, 0.5, 2);
        FrameState state = {};
        state.pose = f;
        for (const int32_t mode : {kMcsModeZero, kMcsModeCached, kMcsModeCommit}) {
            SCOPED_TRACE(testing::Message() << type << " mode " << mode);
            // Placed again before each conversion, since the one before has overwritten the
            // reference.
            PlaceFarReference(*c);
            McsChartRequest pos = MakeMcsChartRequest(mode, kMcsWrapOnce, kMcsOrdersPos);
            double v[5] = {};
            ASSERT_EQ(c->ConvertFromPose(&pos, &f, &two, v), 0);
            EXPECT_NEAR(v[3], 0.3, kTol);
            // The wrap word stays as it was requested; CBtoBA below resets it when it uses it.
            EXPECT_EQ(pos.wrap, kMcsWrapOnce);
            EXPECT_EQ(c->Reference()->valid, 1);
            // The reference has to hold the very doubles that were returned, in every mode.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(c->Reference()->descriptors[i]->reference.pos, v[i]) << i;
            EXPECT_TRUE(CacheMarked(*c));

            PlaceFarReference(*c);
            McsChartRequest jets = MakeMcsChartRequest(mode, kMcsWrapOnce, kMcsOrdersPos);
            CoordinateJet o[5] = {};
            ASSERT_EQ(c->ConvertFromFrameState(&jets, &state, &two, o), 0);
            EXPECT_NEAR(o[3].pos, 0.3, kTol);
            EXPECT_EQ(jets.wrap, kMcsWrapOnce);
            EXPECT_EQ(c->Reference()->valid, 1);
            for (int i = 0; i < 5; ++i) {
                const CoordinateJet& r = c->Reference()->descriptors[i]->reference;
                // Compares whole jets, so the rates have to reach the reference along with the
                // position.
                EXPECT_EQ(std::memcmp(&r, &o[i], sizeof r), 0) << i;
            }
            EXPECT_TRUE(CacheMarked(*c));
        }
    }
    RtSharedPtr<CMcsChart> ba = CreateMcsChart(kMcsChartCBtoBA);
    const Frame3x4 f = HeadFrame(*ba, 0.3, 0.5, 2);
    for (const int32_t mode : {kMcsModeZero, kMcsModeCommit}) {
        SCOPED_TRACE(mode);
        PlaceFarReference(*ba);
        McsChartRequest pos = MakeMcsChartRequest(mode, kMcsWrapOnce, kMcsOrdersPos);
        double v[5] = {};
        ASSERT_EQ(ba->ConvertFromPose(&pos, &f, &two, v), 0);
        // Wrapped in both modes: C comes out as 19.15 next to the reference, and the wrap word has
        // been used up and reads none.
        EXPECT_NEAR(v[3], 0.3 + 6 * kPi, kTol);
        EXPECT_EQ(pos.wrap, kMcsWrapNone);
        // Mode zero leaves the marked cache and the zero reference of B alone; the commit replaces
        // both.
        EXPECT_EQ(CacheMarked(*ba), mode != kMcsModeCommit);
        EXPECT_EQ(ba->Reference()->descriptors[4]->reference.pos, mode == kMcsModeCommit ? v[4] : 0.0);
    }
}

// Compares a velocity request with the full one for the five types, using no configuration at all.
// Despite the narrow range most types also write the pose, and the inverse also delivers the
// positions.
TEST(ChartCBtoBA, StateFormsWriteEveryOrderUpToTheHighest) {
    const CoordinateJet jets[5] = {{1, 0.1, 0, 0}, {2, 0, 0.2, 0}, {3, 0, 0, 0}, {0.3, 0.2, 0.1, 0}, {0.5, -0.1, 0, 0.1}};
    McsChartRequest vel = RequestOfRange(chart_test::kVel, kMcsModeZero);
    McsChartRequest full = RequestOfRange(chart_test::kPosToJerk, kMcsModeZero);
    for (const McsChartType type : kHeadTypes) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(type);
        FrameState all = {}, part = {};
        ASSERT_EQ(c->ConvertToFrameState(&full, jets, nullptr, &all), 0);
        ASSERT_EQ(c->ConvertToFrameState(&vel, jets, nullptr, &part), 0);
        // CBtoABi and the legacy chart leave the pose alone in a range without the position, so
        // part keeps its zero translation. The other three write it, which gives x = 1.
        const bool pose = type != kMcsChartCBtoABi && type != kMcsChartCBtoABLegacy;
        EXPECT_EQ(part.pose.t.x, pose ? 1.0 : 0.0) << type;
        EXPECT_TRUE(chart_test::NearVec(part.vel.w, all.vel.w, 0.0)) << type;
        // Back with the velocity alone: the positions come too.
        CoordinateJet back[5] = {};
        ASSERT_EQ(c->ConvertFromFrameState(&vel, &all, nullptr, back), 0);
        EXPECT_NEAR(back[3].pos, 0.3, kTol) << type;
        EXPECT_NEAR(back[4].vel, -0.1, kTol) << type;
        EXPECT_EQ(back[4].acc, 0.0);
    }
}

// ---- Seeded head angles ---------------------------------------------------------------------

class HeadAngleCharts : public ::testing::TestWithParam<int> {
protected:
    McsChartType Type() const { return kHeadTypes[GetParam()]; }
    // CBtoABi and the legacy chart give back C within a quarter turn.
    bool Confined() const { return Type() == kMcsChartCBtoABi || Type() == kMcsChartCBtoABLegacy; }
};

// Seeded jets go to a frame state and back in every range. Where C is confined, the expected
// answer is the twin solution worked out in the test.
TEST_P(HeadAngleCharts, HeadAnglesComeBackOnBothBranchesInEveryRange) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(Type());
    geotest::Rng rng(701 + GetParam());
    for (int trial = 0; trial < 16; ++trial) {
        // The sign of B alternates and the branch changes every two trials, so four trials in a
        // row cover the four combinations.
        const double side = trial % 2 ? -1.0 : 1.0;
        CoordinateJet truth[5];
        for (CoordinateJet& j : truth) j = {rng.Uniform(-2, 2), rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        truth[3].pos = rng.Uniform(-kPi, kPi);
        // Keeps |B| at least 0.2 away from 0 and pi. There sin B vanishes, the tool axis lies
        // along z and C no longer follows from the frame.
        truth[4].pos = side * rng.Uniform(0.2, kPi - 0.2);
        const int32_t branch = trial % 4 < 2 ? 1 : 2;
        const McsConfiguration b = HeadBranch(branch);
        const double p[5] = {truth[0].pos, truth[1].pos, truth[2].pos, truth[3].pos, truth[4].pos};
        McsConfiguration config = MakeMcsConfiguration();
        EXPECT_EQ(c->GetConfigurationFromPositions(p, &config), 0);
        // What comes back: the head angles, or the other solution where C is confined.
        CoordinateJet want[5] = {truth[0], truth[1], truth[2], truth[3], truth[4]};
        if (Confined() && std::fabs(truth[3].pos) > kPi / 2) {
            // C = 2.5 becomes 2.5 - pi = -0.642 and C = -2 becomes 1.142. The shift is constant,
            // so the rates of C stay, while B changes sign in every order.
            want[3].pos -= (truth[3].pos < 0 ? -1.0 : 1.0) * kPi;
            want[4] = {-truth[4].pos, -truth[4].vel, -truth[4].acc, -truth[4].jerk};
        }
        McsChartRequest full = RequestOfRange(chart_test::kPosToJerk, kMcsModeZero);
        FrameState built = {};
        ASSERT_EQ(c->ConvertToFrameState(&full, truth, &b, &built), 0);
        McsConfiguration got = MakeMcsConfiguration();
        EXPECT_EQ(c->GetConfigurationFromPose(&built.pose, &got), 0);
        // The legacy chart builds one frame for both branches, so the frame cannot tell which one
        // was asked for.
        if (Type() != kMcsChartCBtoABLegacy) {
            EXPECT_EQ(got.branch, branch) << trial;
        }
        double v[5];
        ReadHead(*c, built.pose, &config, v);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], want[i].pos, 1e-12) << trial << " " << i;
        for (int range = 0; range < kRangeCount; ++range) {
            McsChartRequest r = RequestOfRange(range, kMcsModeZero);
            FrameState part = built;
            ASSERT_EQ(c->ConvertToFrameState(&r, truth, &b, &part), 0);
            // part starts as a copy of built, so an order that the call writes has to have the
            // same bits as in the full conversion, and the remaining orders have to be left alone.
            EXPECT_EQ(0, std::memcmp(&part, &built, sizeof part)) << kRangeName[range];
            CoordinateJet out[5];
            for (CoordinateJet& o : out) o = {chart_test::kUntouched, chart_test::kUntouched, chart_test::kUntouched,
                                              chart_test::kUntouched};
            ASSERT_EQ(c->ConvertFromFrameState(&r, &built, &config, out), 0);
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < 4; ++k) {
                    // Above the highest order of the range, x, y and z stay untouched while C and
                    // B are set to zero. Up to the highest order everything is delivered,
                    // including the orders below the start of the range.
                    const double expected = k > kRangeHigh[range] ? (i < 3 ? chart_test::kUntouched : 0.0)
                                                                  : JetOrder(want[i], k);
                    EXPECT_TRUE(chart_test::Near(JetOrder(out[i], k), expected, 1e-9))
                        << kRangeName[range] << " trial " << trial << " coordinate " << i << " order " << k << ": "
                        << JetOrder(out[i], k) << " vs " << expected;
                }
        }
        (void)kRangeLow;
    }
}

TEST_P(HeadAngleCharts, JetsAreFiniteDifferencesOfThePositionForms) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(Type());
    geotest::Rng rng(809 + GetParam());
    for (int trial = 0; trial < 6; ++trial) {
        // B has a size between 0.4 and 2.7, away from 0 and pi, so C is determined along the
        // sampled piece.
        const double centre[5] = {1, 2, 3, rng.Uniform(-3.0, 3.0), (trial % 2 ? -1 : 1) * rng.Uniform(0.4, 2.7)};
        const five_axis_checks::CoordinateTrajectory q(rng, centre, 5, 0.5);
        for (const int32_t branch : {1, 2}) {
            const McsConfiguration b = HeadBranch(branch);
            EXPECT_TRUE(five_axis_checks::ForwardMatchesDifferences(*c, q, 5, &b)) << trial << " " << branch;
        }
        // The inverse is checked on frames with freely chosen rotations, not on ones that a head
        // chart has built.
        const five_axis_checks::FrameTrajectory frames(rng);
        for (const int32_t half : {1, 2}) {
            const McsConfiguration config = HeadHalf(half);
            EXPECT_TRUE(five_axis_checks::InverseMatchesDifferences(*c, frames, 5, &config)) << trial << " " << half;
        }
    }
}

// 0 CBtoBA, 1 CBtoBAi, 2 CBtoAB, 3 CBtoABi, 4 CBtoAB_legacy.
INSTANTIATE_TEST_SUITE_P(HeadCharts, HeadAngleCharts, ::testing::Values(0, 1, 2, 3, 4));

TEST(ChartCBtoAB, ConversionsAllocateNothing) {
    RtSharedPtr<CMcsChart> charts[5];
    for (int i = 0; i < 5; ++i) charts[i] = CreateMcsChart(kHeadTypes[i]);
    const CoordinateJet jets[5] = {{1, 0.1, 0, 0}, {2, 0, 0.2, 0}, {3, 0, 0, 0}, {0.3, 0.2, 0.1, 0}, {0.5, -0.1, 0, 0.1}};
    const McsConfiguration b = HeadBranch(1);
    FrameState s = {};
    CoordinateJet back[5];
    // Taken after the charts exist. It compares the count of allocations made, so a block that was
    // allocated and freed again within a conversion would also show.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 100; ++n)
        for (RtSharedPtr<CMcsChart>& c : charts) {
            // Committing and wrapping also run the reference and cache updates. The request is
            // made anew for each chart because a conversion may write its wrap word.
            McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
            c->ConvertToFrameState(&r, jets, &b, &s);
            c->ConvertFromFrameState(&r, &s, &b, back);
        }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace head_angle_test
}  // namespace
