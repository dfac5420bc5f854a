// The five-joint composite arm: closed-form forward and inverse against the
// product of its joint transforms, both elbows and both sides, its
// configuration, activation, chart and link frames.
#include "kinematics/composite/composite_arm_support.h"

#include "charts/classes/mcs_chart_classes.h"
#include "math/geometry_test_support.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

namespace ct = composite_test;
using ct::ArmGeometry;
using ct::kPi;

// The code the inverse returns for a target that the arm cannot reach.
constexpr int32_t kWorkspace = static_cast<int32_t>(0x98118159u);

// A reference into the core's own block, so the core has to stay alive while it is used.
const CKyS5dCbbbcModel& ActiveModel(ct::ArmCore& core) { return core.parameters().front()->model; }

// Joints with a bent elbow, off the stretched and folded arm.
void RandomJoints(geotest::Rng& rng, double* q) {
    for (int i = 0; i < 5; ++i) q[i] = rng.Uniform(-3.0, 3.0);
    // Replaces the first draw for joint 2 by an angle between 0.3 and 2.8 of either sign. Near 0
    // and near pi the two elbow solutions run together, and the joints could not be recovered to a
    // tight tolerance.
    q[2] = (rng.Uniform(0, 1) < 0.5 ? -1.0 : 1.0) * rng.Uniform(0.3, 2.8);
}

TEST(FiveJointArm, ForwardPlacesTheFlangeAsTheJointsSay) {
    struct Case {
        const char* name;
        ArmGeometry g;
        double q[5];
        Vec3 position;
        double pitch;  // the flange's turn about y, after the base turn
    };
    // Positions can be worked out by hand. In "base turned" the shift (50, 20) turned by a quarter
    // becomes (-20, 50), and the height is 200 + 400 + 300 + 100 = 1000. In "shoulder down" the
    // 800 of arm lies along x, so x = 50 + 800 and z stays at the base height of 200.
    const Case cases[] = {
        {"upright", {0, 0, 400, 300, 100, 200, {1, 1, 1, 1, 1}}, {0, 0, 0, 0, 0}, {0, 0, 1000}, 0.0},
        {"base turned", {50, 20, 400, 300, 100, 200, {1, 1, 1, 1, 1}}, {kPi / 2, 0, 0, 0, 0}, {-20, 50, 1000}, 0.0},
        {"shoulder down", {50, 0, 400, 300, 100, 200, {1, 1, 1, 1, 1}}, {0, kPi / 2, 0, 0, 0}, {850, 0, 200}, kPi / 2},
        // A reversed joint turns the other way.
        {"reversed shoulder", {0, 0, 400, 300, 100, 0, {1, 0, 1, 1, 1}}, {0, -kPi / 2, 0, 0, 0}, {800, 0, 0}, kPi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtSharedPtr<ct::ArmCore> core = ct::StartedArm(c.g);
        CoordinateJet q[5];
        for (int i = 0; i < 5; ++i) q[i] = {c.q[i], 0, 0, 0};
        const FrameState s = ct::Forward(*core, q, {1, 0, 0, 0});
        EXPECT_LT(geotest::MaxDiff(s.pose.t, c.position), 1e-9);
        // Two turns are enough for the expected rotation, because joint 4 is zero in these cases
        // and the base joint is not reversed.
        const geotest::H4 r = geotest::Rot(2, c.q[0]) * geotest::Rot(1, c.pitch);
        EXPECT_LT(geotest::MaxDiff(s.pose.R, geotest::ToRotation(r)), 1e-12);
    }
}

TEST(FiveJointArm, FrontSelectorAndRefusedTargets) {
    RtSharedPtr<ct::ArmCore> core = ct::StartedArm({0, 0, 400, 300, 100, 200, {1, 1, 1, 1, 1}});
    const CKyS5dCbbbcModel& m = ActiveModel(*core);
    FrameState target = {kIdentityFrame, {}, {}, {}};
    // InverseJets is called directly here and takes the target relative to the arm's own base, so
    // the base height of 200 is not part of z. The wrist lies 100 below the flange at (500, 0,
    // 200), about 539 from the shoulder and within the reach of 700.
    target.pose.t = {500, 0, 300};
    // Without a lateral offset the automatic selector (0) takes the back branch.
    struct Front {
        int32_t selector;
        double q0;
    };
    // The back branch is expected at -pi and not at +pi, although both are the same turn.
    for (const Front f : {Front{0, -kPi}, Front{1, 0.0}, Front{2, -kPi}}) {
        McsConfiguration config = MakeMcsConfiguration();
        config.half[1] = f.selector;
        CoordinateJet q[5] = {};
        ASSERT_EQ(KyS5D_CBBBC::InverseJets(m, target, &config, 0, q), 0) << f.selector;
        EXPECT_NEAR(q[0].pos, f.q0, 1e-12) << f.selector;
    }

    // Refusals write nothing: the base axis inside the lateral offset, and a
    // wrist out of reach (after joint 0 is known).
    RtSharedPtr<ct::ArmCore> lateral = ct::StartedArm({0, 50, 400, 300, 100, 200, {1, 1, 1, 1, 1}});
    struct Refusal {
        ct::ArmCore* core;
        Vec3 point;
    };
    // The first point is exactly on the limit: hypot(30, 40) = 50 equals the lateral offset. Its
    // wrist height of 400 is within reach, so the refusal can come from the offset alone. The last
    // point is far beyond the reach of 700.
    for (const Refusal r : {Refusal{lateral.Get(), {30, 40, 500}}, Refusal{lateral.Get(), {0, 0, 900}},
                            Refusal{core.Get(), {2000, 0, 300}}}) {
        FrameState t = {kIdentityFrame, {}, {}, {}};
        t.pose.t = r.point;
        // These targets go through the whole DOF side, which counts from below the base, so the
        // base height is added.
        t.pose.t.z += 200;
        CoordinateJet q[5];
        // Values that differ from joint to joint and are nonzero at the higher orders make a
        // partial write visible.
        for (int i = 0; i < 5; ++i) q[i] = {0.1 * i, 1, 2, 3};
        CoordinateJet before[5];
        CopyCoordinateJets(before, q, 5);
        EXPECT_EQ(ct::Inverse(*r.core, t, 2, 1, q), kWorkspace);
        // Compares bytes and not values, so the jets must be left exactly as they were.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(&q[i], &before[i], sizeof q[i]), 0) << i;
    }
}

TEST(FiveJointArm, ConfigurationSelectorsAndTurns) {
    RtSharedPtr<ct::ArmCore> core = ct::StartedArm({0, 0, 400, 300, 100, 0, {1, 1, 1, 1, 1}});
    struct Case {
        double q[5];
        int32_t elbow, front, turns;
    };
    // In the second row 3.5 is taken as 3.5 - 2 pi, about -2.78, hence elbow 1. In the last row no
    // single joint goes beyond half a turn, but the pitch joints sum to 7, more than a full turn,
    // and turns is 1. The flange there is at x = 363.7 - 227.0 + 65.7, about 202, so it is in
    // front.
    const Case cases[] = {
        {{0, 0.5, 0.5, 0, 0}, 2, 1, 0},
        // 3.5 wraps below zero.
        {{0, 0.2, 3.5, 0, 0}, 1, 2, 1},
        // The flange exactly on the base axis is not in front.
        {{0, 0, 0, 0, 0}, 2, 2, 0},
        {{0, -0.5, -0.5, -0.2, 0}, 1, 2, 0},
        {{0, 2.0, 2.0, 3.0, 0}, 2, 1, 1},
    };
    for (const Case& c : cases) {
        McsConfiguration config = MakeMcsConfiguration();
        // A stale value that the call must replace by 0; without it the check on turns[0] would
        // prove nothing.
        config.turns[0] = 9;
        ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.half[0], c.elbow) << c.q[2];
        EXPECT_EQ(config.half[1], c.front) << c.q[1];
        EXPECT_EQ(config.turns[1], c.turns);
        EXPECT_EQ(config.turns[0], 0);
        EXPECT_EQ(config.kind, kMcsConfigurationKind);
    }
    // The selectors describe the turned joints of a reversed arm.
    RtSharedPtr<ct::ArmCore> reversed = ct::StartedArm({0, 0, 400, 300, 100, 0, {1, 0, 0, 1, 1}});
    // The same joints as in the first row above. With joints 1 and 2 reversed they act as -0.5 and
    // -0.5, so both selectors swap.
    const double q[5] = {0, 0.5, 0.5, 0, 0};
    McsConfiguration config = MakeMcsConfiguration();
    ASSERT_EQ(reversed->GetDofSide()->GetSolutionConfiguration(q, &config), 0);
    EXPECT_EQ(config.half[0], 1);
    EXPECT_EQ(config.half[1], 2);
}

// A refused Start must name the first bad length, leave the core open to edits and succeed once
// the lengths are right.
TEST(FiveJointArm, ActivationChecksTheArmLengths) {
    struct Case {
        double inner, outer;
        const char* text;
    };
    // The second row has two bad lengths and expects the text for the inner one, so that one is
    // checked first. NaN must be refused as well, which a test for "less than or equal to zero"
    // would let through, since comparisons with NaN are false.
    const Case cases[] = {
        {0, 300, "Invalid parameter in KyS5D_CBBBC (OID: 0x0000abcd)! Inner arm length must be > 0!"},
        {std::nan(""), 0, "Invalid parameter in KyS5D_CBBBC (OID: 0x0000abcd)! Inner arm length must be > 0!"},
        {400, -1, "Invalid parameter in KyS5D_CBBBC (OID: 0x0000abcd)! Outer arm length must be > 0!"},
    };
    for (const Case& c : cases) {
        RtSharedPtr<ct::ArmCore> core = KyS5D_CBBBC::CreateCore();
        trafo_test::RecordingSink sink;
        core->SetObjectId(0x0000ABCD);
        core->SetMessageSink(&sink);
        ct::EditModel(*core, [&](CKyS5dCbbbcModel& m) {
            m.innerArmLength = c.inner;
            m.outerArmLength = c.outer;
        });
        CoordinateJet q[5] = {};
        {
            // A context can be taken before Start, but evaluating on it is refused. The inner
            // scope gives the context back before Start runs.
            ct::SideContext side(*core, {1, 0, 0, 0});
            EXPECT_EQ(core->GetDofSide()->Forward(*side.context), static_cast<int32_t>(0x98110712u));
        }
        EXPECT_EQ(core->Start(), static_cast<int32_t>(0x98118156u));
        EXPECT_STREQ(sink.lastText, c.text);
        ct::EditModel(*core, [&](CKyS5dCbbbcModel& m) {
            m.innerArmLength = 400;
            m.outerArmLength = 300;
        });
        EXPECT_EQ(core->Start(), 0);
        (void)q;
    }
    // The parameter ids of the four lengths.
    CKinParamBlock<CKyS5dCbbbcModel> block;
    // Each id gets a value of its own, 10 to 13, so two ids mapped to each other's field would be
    // noticed.
    const uint32_t ids[4] = {kPidCbbbcShoulderOffset, kPidCbbbcInnerArm, kPidCbbbcOuterArm, kPidCbbbcWrist};
    for (uint32_t i = 0; i < 4; ++i) {
        const double v = 10.0 + i;
        ASSERT_EQ(block.SetParameter(ids[i], sizeof v, &v), 0);
    }
    EXPECT_EQ(block.model.shoulderOffset, 10.0);
    EXPECT_EQ(block.model.innerArmLength, 11.0);
    EXPECT_EQ(block.model.outerArmLength, 12.0);
    EXPECT_EQ(block.model.wristLength, 13.0);
    // Without an edit the joints run forward.
    for (uint8_t s : block.model.jointSign) EXPECT_EQ(s, 1);
}

TEST(FiveJointArm, ChartTakesTheArmsFramesAndOffsets) {
    RtSharedPtr<ct::ArmCore> core = ct::StartedArm({30, 25, 400, 300, 100, 200, {1, 1, 1, 1, 1}});
    // Without a model the chart is still created, but it carries no left frame.
    RtSharedPtr<CMcsChart> unconfigured = KyS5D_CBBBC::CreateChart(nullptr, kIdentityFrame, kIdentityFrame);
    ASSERT_TRUE(unconfigured);
    EXPECT_EQ(unconfigured->GetChartType(), 1294u);
    EXPECT_EQ(static_cast<CMcsFramedParameterChart&>(*unconfigured).left.present, 0);

    struct Case {
        const char* name;
        Frame3x4 first;
        bool identityRotation;
    };
    // Half a turn about x points the frame's z axis straight down. For this frame the chart is
    // expected to keep the identity rotation and take up the frame in its offsets; for the tilted
    // one it keeps the rotation as given.
    Frame3x4 down = kIdentityFrame;
    RotationAboutX(down.R, kPi);
    down.t = {10, 20, 30};
    Frame3x4 tilted = geotest::ToFrame(geotest::Trans(5, -7, 9) * geotest::Rot(0, 0.4) * geotest::Rot(2, 0.3));
    const Frame3x4 second = geotest::ToFrame(geotest::Trans(1, 2, 3) * geotest::Rot(2, 0.2));
    for (const Case& c : {Case{"z down", down, true}, Case{"tilted", tilted, false}}) {
        SCOPED_TRACE(c.name);
        RtSharedPtr<CMcsChart> chart = CreateCbbbcChart(*core, c.first, second);
        ASSERT_TRUE(chart);
        auto& framed = static_cast<CMcsFramedParameterChart&>(*chart);
        const RotationMatrix r1 = c.identityRotation ? kIdentityFrame.R : c.first.R;
        EXPECT_EQ(framed.left.present, 1);
        EXPECT_LT(geotest::MaxDiff(framed.left.frame.R, r1), 1e-15);
        // The part along z is dropped from the left frame, and further down from the right frame,
        // while x of the right frame stays.
        EXPECT_EQ(framed.left.frame.t.z, 0.0);
        // The base axis: the first frame applied to the base offset.
        const Vec3 pivot = c.first.t + Rotate(c.first.R, Vec3{0, 0, 200});
        // The lateral offset enters with its sign reversed, 25 as -25.
        EXPECT_EQ(framed.parameters[0], -25.0);
        // The base axis point is expressed along the x and y axes of the left frame. For "z down"
        // it is (10, 20, 30) + (0, 0, -200) = (10, 20, -170), which gives 10 here and 20 in the
        // next line.
        EXPECT_NEAR(framed.parameters[1], Dot(Column(r1, 0), pivot), 1e-12);
        EXPECT_NEAR(framed.parameters[2], Dot(Column(r1, 1), pivot), 1e-12);
        EXPECT_EQ(framed.right.present, 1);
        EXPECT_LT(geotest::MaxDiff(framed.right.frame.R, second.R), 1e-15);
        EXPECT_EQ(framed.right.frame.t.z, 0.0);
        EXPECT_EQ(framed.right.frame.t.x, 1.0);
    }
}

// The workspace grid is sampled in the arm's own chart, set up for identity
// frames: each sample's chart values are that chart's of the sample's pose.
TEST(FiveJointArm, WorkspaceSamplesInTheArmsSetUpChart) {
    RtSharedPtr<ct::ArmCore> core = ct::StartedArm({30, 25, 400, 300, 100, 200, {1, 1, 1, 1, 1}});
    // Each axis gives its lower limit, upper limit and step. Joint 0 has two values, joint 2 has
    // 0.9 and 1.3, and the others have one, so 2 * 2 = 4 samples are expected.
    const GridAxisRange grid[5] = {{-0.5, 0.5, 1.0}, {0.2, 0.2, 1.0}, {0.9, 1.3, 0.4}, {-0.3, -0.3, 1.0}, {0.4, 0.4, 1.0}};
    RtVector<GridSample> samples;
    core->SampleJointSpace(samples, grid, 5);
    ASSERT_EQ(samples.Count(), 4u);
    RtSharedPtr<CMcsChart> configured = CreateCbbbcChart(*core, kIdentityFrame, kIdentityFrame);
    RtSharedPtr<CMcsChart> bare = KyS5D_CBBBC::CreateChart(nullptr, kIdentityFrame, kIdentityFrame);
    // The largest gap between the set-up chart and a bare one on the same poses. It has to be
    // clearly above the 1e-9 tolerance, or a sampler that used the bare chart would pass too.
    double apart = 0.0;
    for (uint32_t k = 0; k < samples.Count(); ++k) {
        const GridSample& s = samples[k];
        CoordinateJet q[5];
        for (int i = 0; i < 5; ++i) q[i] = {s.dofPositions[i], 0, 0, 0};
        const FrameState pose = ct::Forward(*core, q, {1, 0, 0, 0});
        EXPECT_LT(geotest::MaxDiff(s.pose, pose.pose), 1e-9) << k;
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVelAcc);
        McsConfiguration status = MakeMcsConfiguration();
        CoordinateJet want[kTrafoMaxCoordinates] = {}, plain[kTrafoMaxCoordinates] = {};
        ASSERT_EQ(configured->ConvertFromFrameState(&request, &pose, &status, want), 0);
        (void)bare->ConvertFromFrameState(&request, &pose, &status, plain);
        for (uint32_t i = 0; i < configured->GetDofCount(); ++i) {
            EXPECT_NEAR(s.chartValues[i], want[i].pos, 1e-9) << k << " " << i;
            apart = std::fmax(apart, std::fabs(want[i].pos - plain[i].pos));
        }
    }
    // The set-up is what the values depend on.
    EXPECT_GT(apart, 1e-3);
}

// Random geometry, directions and frames: forward, configuration, inverse
// on that configuration gives the joints back, over both elbows and sides.
TEST(FiveJointArm, SeededRoundTripsOverBothBranchesAndSides) {
    // Counts trials by elbow and front selector. The selectors are 1 or 2, hence the minus one
    // when indexing.
    int seen[2][2] = {};
    int automaticTrials = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        geotest::Rng rng(seed);
        const ArmGeometry g = ct::RandomGeometry(rng);
        RtSharedPtr<ct::ArmCore> core = KyS5D_CBBBC::CreateCore();
        ct::EditModel(*core, [&](CKyS5dCbbbcModel& m) {
            ct::SetGeometry(m, g);
            // Base and tool frames are random as well, so the inverse has to take both off before
            // it solves the arm.
            m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
            m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
        });
        ASSERT_EQ(core->Start(), 0);
        for (int trial = 0; trial < 8; ++trial) {
            double q[5];
            RandomJoints(rng, q);
            // Every fourth trial holds the flange's z axis vertical, up or down.
            if (trial % 4 == 3) q[3] = (trial % 8 == 3 ? 0.0 : kPi) - q[1] - q[2];
            CoordinateJet jets[5];
            for (int i = 0; i < 5; ++i) jets[i] = {q[i], 0, 0, 0};
            const FrameState target = ct::Forward(*core, jets, {1, 0, 0, 0});
            McsConfiguration config = MakeMcsConfiguration();
            // The selectors come from the joints that made the target, and the inverse is then
            // asked for that very branch. Only so can the joints themselves be compared and not
            // just the poses.
            ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(q, &config), 0);
            CoordinateJet back[5] = {};
            ASSERT_EQ(ct::Inverse(*core, target, config.half[0], config.half[1], back, {1, 0, 0, 0}), 0)
                << seed << " " << trial;
            ++seen[config.half[0] - 1][config.half[1] - 1];
            for (int i = 0; i < 5; ++i) {
                // Joints are compared without whole turns: the vertical trials can put q[3]
                // outside the range of -pi to pi that the inverse returns.
                EXPECT_LT(ct::AngleDiff(back[i].pos, q[i]), 1e-9) << seed << " " << trial << " joint " << i;
                EXPECT_GE(back[i].pos, -kPi - 1e-12);
                EXPECT_LE(back[i].pos, kPi);
            }
            // With a lateral offset the automatic front selector finds the
            // side from the tilt of the flange axis (none when it is vertical).
            double pitch = 0.0;
            // The tilt of the flange axis is the sum of the three pitch joints as they really
            // turn, so reversed joints count negative.
            for (int i = 1; i <= 3; ++i) pitch += g.signs[i] != 0 ? q[i] : -q[i];
            // Without a lateral offset, or with the axis close to vertical, the automatic selector
            // has nothing to tell the sides apart by, so such trials are skipped.
            if (std::fabs(g.lateral) < 1.0 || std::fabs(std::sin(pitch)) < 0.05) continue;
            CoordinateJet automatic[5] = {};
            ASSERT_EQ(ct::Inverse(*core, target, config.half[0], 0, automatic, {1, 0, 0, 0}), 0);
            for (int i = 0; i < 5; ++i)
                EXPECT_LT(ct::AngleDiff(automatic[i].pos, q[i]), 1e-9) << seed << " " << trial << " joint " << i;
            ++automaticTrials;
        }
    }
    // Guards against a lopsided draw: 40 seeds with 8 trials give 320 round trips, and each of the
    // four branches needs more than 10 of them.
    for (auto& row : seen)
        for (int n : row) EXPECT_GT(n, 10);
    // Keeps the skip above from silently removing the automatic check.
    EXPECT_GT(automaticTrials, 100);
}

TEST(FiveJointArm, ForwardJetsEqualTheProductAtEveryOrder) {
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        geotest::Rng rng(seed);
        const ArmGeometry g = ct::RandomGeometry(rng);
        RtSharedPtr<ct::ArmCore> core = ct::StartedArm(g);
        CoordinateJet q[5];
        for (CoordinateJet& j : q) j = {rng.Uniform(-3, 3), rng.Uniform(-2, 2), rng.Uniform(-2, 2), rng.Uniform(-2, 2)};
        const FrameState truth = geotest::StateOf(ct::ArmChain(g, q));
        const FrameState s = ct::Forward(*core, q);
        // 2e-6 for pose and velocity, and 10 and 100 times that for acceleration and jerk, whose
        // terms contain more products of rates and lengths.
        const double scale = 1e-9 * 2000;
        EXPECT_LT(geotest::MaxDiff(s.pose, truth.pose), scale) << seed;
        EXPECT_LT(geotest::MaxDiff(s.vel, truth.vel), scale) << seed;
        EXPECT_LT(geotest::MaxDiff(s.acc, truth.acc), 10 * scale) << seed;
        EXPECT_LT(geotest::MaxDiff(s.jerk, truth.jerk), 100 * scale) << seed;
        // Lower orders leave the higher twists as they were.
        const FrameState pv = ct::Forward(*core, q, {1, 1, 0, 0});
        EXPECT_LT(geotest::MaxDiff(pv.vel, truth.vel), scale) << seed;
        // A tolerance of 1e-300 asks for exact zeros in practice.
        EXPECT_LT(geotest::MaxDiff(pv.acc, Twist{}), 1e-300) << seed;
        const FrameState pva = ct::Forward(*core, q, {1, 1, 1, 0});
        EXPECT_LT(geotest::MaxDiff(pva.acc, truth.acc), 10 * scale) << seed;
        EXPECT_LT(geotest::MaxDiff(pva.pose, truth.pose), scale) << seed;
    }
}

// Joint motions q(t) as cubics: the inverse at every order returns their
// jets, and its rates are the central differences of its position member.
TEST(FiveJointArm, InverseJetsMatchTheMotionAndCentralDifferences) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        geotest::Rng rng(seed);
        ArmGeometry g = ct::RandomGeometry(rng);
        g.height = 0.0;  // the raw target of the arm's own base
        RtSharedPtr<ct::ArmCore> core = ct::StartedArm(g);
        const CKyS5dCbbbcModel& m = ActiveModel(*core);
        double q0[5], v[5], a[5], j[5];
        RandomJoints(rng, q0);
        // Every third motion passes the vertical flange axis at t = 0.
        if (seed % 3 == 0) {
            auto s = [&](int i) { return g.signs[i] != 0 ? 1.0 : -1.0; };
            // Solves s1 q1 + s2 q2 + s3 q3 = 0 for q3. Multiplying by s3 equals dividing by it,
            // since it is 1 or -1.
            q0[3] = -s(3) * (s(1) * q0[1] + s(2) * q0[2]);
        }
        for (int i = 0; i < 5; ++i) v[i] = rng.Uniform(-1, 1), a[i] = rng.Uniform(-1, 1), j[i] = rng.Uniform(-1, 1);
        // Gives the cubic and its exact derivatives at t, so the jerk is constant and the expected
        // rates carry no approximation.
        auto jointsAt = [&](double t, CoordinateJet* q) {
            for (int i = 0; i < 5; ++i)
                q[i] = {q0[i] + t * (v[i] + t * (a[i] / 2 + t * j[i] / 6)), v[i] + t * (a[i] + t * j[i] / 2),
                        a[i] + t * j[i], j[i]};
        };
        McsConfiguration config = MakeMcsConfiguration();
        // Taken once at t = 0 and used for the whole motion. The samples reach just 0.003 to
        // either side, and the bent elbow keeps them on one branch.
        ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(q0, &config), 0);
        auto positionAt = [&](double t, double* out) {
            CoordinateJet q[5];
            jointsAt(t, q);
            FrameState target = geotest::StateOf(ct::ArmChain(g, q));
            target.vel = target.acc = target.jerk = Twist{{123, 4, 5}, {6, 7, 8}};  // never read
            CoordinateJet r[5] = {};
            EXPECT_EQ(KyS5D_CBBBC::InverseJets(m, target, &config, 0, r), 0);
            for (int i = 0; i < 5; ++i) out[i] = r[i].pos;
        };
        CoordinateJet motion[5];
        jointsAt(0.0, motion);
        const FrameState target = geotest::StateOf(ct::ArmChain(g, motion));
        const double h = 1e-3;
        double s[7][5];
        // Samples at -3h to 3h, with s[3] as the middle one that the differences are centred on.
        for (int k = -3; k <= 3; ++k) positionAt(k * h, s[k + 3]);
        for (int top = 0; top < 4; ++top) {
            SCOPED_TRACE(top);
            CoordinateJet r[5];
            // A marker in every field, so the orders above the one asked for can be checked as
            // untouched.
            for (CoordinateJet& x : r) x = {7, 7, 7, 7};
            ASSERT_EQ(KyS5D_CBBBC::InverseJets(m, target, &config, top, r), 0) << seed;
            for (int i = 0; i < 5; ++i) {
                double f[7];
                // Brings the samples to within half a turn of the middle one. A jump from pi to
                // -pi between two samples would otherwise enter the differences as 6.28 divided by
                // a small step.
                for (int k = 0; k < 7; ++k) f[k] = s[3][i] + std::remainder(s[k][i] - s[3][i], 2 * kPi);
                // Central differences over seven points: the first and second derivative are
                // accurate to the sixth power of h, the third to the fourth.
                const double d1 = ((f[6] - f[0]) - 9 * (f[5] - f[1]) + 45 * (f[4] - f[2])) / (60 * h);
                const double d2 = (2 * (f[6] + f[0]) - 27 * (f[5] + f[1]) + 270 * (f[4] + f[2]) - 490 * f[3]) /
                                  (180 * h * h);
                const double d3 = (-(f[6] - f[0]) + 8 * (f[5] - f[1]) - 13 * (f[4] - f[2])) / (8 * h * h * h);
                EXPECT_LT(ct::AngleDiff(r[i].pos, motion[i].pos), 1e-9) << seed << " " << i;
                const double rates[3] = {d1, d2, d3}, exact[3] = {motion[i].vel, motion[i].acc, motion[i].jerk};
                const double got[3] = {r[i].vel, r[i].acc, r[i].jerk};
                // Looser for higher orders, because rounding in the positions is divided by h, h
                // squared and h cubed, the last being 1e-9.
                const double fdTol[3] = {1e-6, 1e-5, 1e-3};
                for (int k = 0; k < 3; ++k) {
                    // Index k stands for derivative k + 1, so with top = 2 the velocity and
                    // acceleration are compared and the jerk must still be 7.
                    if (k < top) {
                        EXPECT_NEAR(got[k], exact[k], 1e-8 * (1 + std::fabs(exact[k]))) << seed << " " << i << " " << k;
                        EXPECT_NEAR(got[k], rates[k], fdTol[k] * (1 + std::fabs(exact[k]))) << seed << " " << i;
                    } else {
                        EXPECT_EQ(got[k], 7.0) << "order above the request written";
                    }
                }
            }
        }
    }
}

TEST(FiveJointArm, LinkFramesMultiplyToBaseForwardAndTool) {
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        geotest::Rng rng(seed);
        const ArmGeometry g = ct::RandomGeometry(rng);
        RtSharedPtr<ct::ArmCore> core = KyS5D_CBBBC::CreateCore();
        ct::EditModel(*core, [&](CKyS5dCbbbcModel& m) {
            ct::SetGeometry(m, g);
            m.baseCoords = ChartCoords6{{10, -20, 30, 40, 20, -60}, 1541};
            m.toolCoords = ChartCoords6{{5, 6, 7, -30, 10, 80}, 1541};
        });
        ASSERT_EQ(core->Start(), 0);
        double q[5];
        RandomJoints(rng, q);
        // Seven frames for five joints: the base comes first, then one link per joint, then the
        // tool.
        Frame3x4 links[7];
        const KinEvalRequest request = KinematicDefaultRequest();
        ASSERT_EQ(core->EvaluateNodeLinkFrames(request, q, links), 0);
        Frame3x4 product = links[0];
        for (int k = 1; k < 7; ++k) PostMultiplyFrame(product, links[k]);
        CoordinateJet jets[5];
        for (int i = 0; i < 5; ++i) jets[i] = {q[i], 0, 0, 0};
        const FrameState forward = ct::Forward(*core, jets, {1, 0, 0, 0});
        EXPECT_LT(geotest::MaxDiff(product, forward.pose), 1e-9) << seed;
        // Each joint's axis runs along its link's own axis of the joint kind.
        Frame3x4 at = links[0];
        const int axis[5] = {2, 1, 1, 1, 2};
        for (int k = 1; k <= 5; ++k) {
            Frame3x4 before = at;
            PostMultiplyFrame(at, links[k]);
            // A turn leaves its own axis in place, so the axis has the same direction before and
            // after the link. A link that turned about another axis as well would fail here.
            EXPECT_LT(geotest::MaxDiff(Column(at.R, axis[k - 1]), Column(before.R, axis[k - 1])), 1e-12) << k;
        }
    }
}

TEST(FiveJointArm, EvaluationsAllocateNothing) {
    RtSharedPtr<ct::ArmCore> core = ct::StartedArm({30, 20, 400, 300, 100, 200, {1, 0, 1, 1, 1}});
    CoordinateJet q[5] = {{0.3, 0.1, 0.2, 0.3}, {0.4, 0.1, 0, 0}, {1.1, 0, 0.1, 0}, {-0.5, 0, 0, 0.2}, {0.2, 1, 0, 0}};
    // Runs before the counter is read, so that what the first evaluation may allocate is not
    // counted.
    const FrameState target = ct::Forward(*core, q);
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int k = 0; k < 4; ++k) {
        (void)ct::Forward(*core, q);
        CoordinateJet back[5] = {};
        // Selectors 2 and 1 are the branch of these joints: joint 2 is positive, and with joint 1
        // reversed to -0.4 the flange is at 30 - 155.8 + 193.3 + 19.9, about 87 in front of the
        // axis.
        EXPECT_EQ(ct::Inverse(*core, target, 2, 1, back), 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace
