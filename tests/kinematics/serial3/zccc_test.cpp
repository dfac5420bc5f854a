// The lifted two-link arm with its passive end joint: closed forms, the
// workspace test of the inverse, the check and its trace, the configuration,
// the link frames with the passive joint, every order against the product of
// the machine's transforms, the chart determinant and the absent dynamics.
#include "kinematics/serial3/three_axis_support.h"

#include <cmath>

namespace {

namespace tat = three_axis_test;
using tat::kPi;

// The literal has its top bit set, so the cast yields a negative number; the tests below read code
// < 0 as a refusal and 0 as success.
constexpr int32_t kOutOfReach = static_cast<int32_t>(0x98118159u);

// Goes through the claim protocol, which expects Commit to answer 0. On a core not yet started
// this holds even for lengths the class check refuses: the check test below commits 0, -1 and NaN
// this way and sees the failure first at Start.
void SetLengths(CTrafoCore<KyS3D_ZCCc>& core, double l1, double l2) {
    tat::EditModel(core, [&](CZcccModel& m) { m.armLength[0] = l1, m.armLength[1] = l2; });
}

CoordinateJet Pos(double q) { return {q, 0.0, 0.0, 0.0}; }

// B T(o) Tz(Z) Rz(C1) Tx(l1) Rz(C2) Tx(l2) Rz(-(C1 + C2)) T.
geotest::H4Jet ZcccProduct(const Frame3x4& base, const Vec3& offset, const Frame3x4& tool, double l1, double l2,
                           const CoordinateJet* q) {
    using namespace geotest;
    // The lift acts along z alone, so TransJet gets a zero jet for both x and y.
    double z[4], c1[4], c2[4], c[4], zero[4] = {0, 0, 0, 0};
    tat::JetArray(q[0], 1.0, z);
    tat::JetArray(q[1], 1.0, c1);
    tat::JetArray(q[2], 1.0, c2);
    // The end joint undoes the sum of both turns. The relation is linear, so it holds order by
    // order without product terms: C1 = 0.7 with rate 0.4 and C2 = -1.4 with rate -0.2 give 0.7
    // with rate -0.2. The three turns about z then cancel, and the product keeps the orientation
    // of base times tool.
    for (int k = 0; k < 4; ++k) c[k] = -(c1[k] + c2[k]);
    return tat::Fixed(ToH4(base) * Trans(offset.x, offset.y, offset.z)) * TransJet(zero, zero, z) * RotJet(2, c1) *
           tat::Fixed(Trans(l1, 0, 0)) * RotJet(2, c2) * tat::Fixed(Trans(l2, 0, 0)) * RotJet(2, c) *
           tat::Fixed(ToH4(tool));
}

}  // namespace

TEST(ThreeAxisZccc, ClosedFormsAndBothElbows) {
    CTrafoCore<KyS3D_ZCCc> core;
    SetLengths(core, 1.0, 1.0);
    ASSERT_EQ(core.Start(), 0);
    // With unit lengths the elbow stands at (1, 0) and the second link points along y, so the end
    // is at (1, 1), lifted to 0.5. The passive joint turns back by pi/2, which is why the
    // orientation below must be the identity.
    const CoordinateJet q[3] = {Pos(0.5), Pos(0.0), Pos(kPi / 2)};
    const FrameState s = tat::Forward(core, q);
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{1, 1, 0.5}), 1e-15);
    EXPECT_LT(trafo_test::MaxPoseDiff(Frame3x4{s.pose.R, {0, 0, 0}}, kIdentityFrame), 1e-15);
    struct Case {
        int32_t branch;
        double q[3];
    };
    // Branch 2 asks for the elbow with C2 positive, branch 1 for its mirror image over the same
    // point: C1 = pi/2 puts the elbow at (0, 1), and C2 = -pi/2 leads from there to (1, 1). Branch
    // 0 must give the same result as branch 2.
    for (const Case& c : {Case{2, {0.5, 0.0, kPi / 2}}, Case{1, {0.5, kPi / 2, -kPi / 2}}, Case{0, {0.5, 0.0, kPi / 2}}}) {
        CoordinateJet back[3] = {};
        ASSERT_EQ(tat::Inverse(core, s, c.branch, back), 0) << c.branch;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, c.q[i], 1e-12) << c.branch << " " << i;
    }
    // Only the position entries are written for the position order.
    {
        tat::SideContext<CTrafoCore<KyS3D_ZCCc>> side(core, {1, 0, 0, 0});
        side.context->dofJets[0] = {0.5, 9, 9, 9};
        side.context->dofJets[1] = {0.0, 9, 9, 9};
        side.context->dofJets[2] = {kPi / 2, 9, 9, 9};
        ASSERT_EQ(core.GetDofSide()->Forward(*side.context), 0);
        EXPECT_NEAR(side.context->toolFrameState.pose.t.x, 1.0, 1e-15);
        // The nines are bait. If the rates were used, the x speed at these angles would be -sin(0)
        // * 9 - sin(pi/2) * (9 + 9) = -18, so an exact 0 shows that orders switched off are not
        // read into the velocity.
        EXPECT_EQ(side.context->toolFrameState.vel.v.x, 0.0);
    }
}

// The arm can neither turn nor tilt its flange, so the inverse must refuse a target whose
// orientation or angular motion differs from what the base and tool frames allow, besides one out
// of radial reach. The rows bracket the limits: a rate of 0.9e-4 passes while 1e-4 is refused.
TEST(ThreeAxisZccc, WorkspaceTestOfTheInverse) {
    CTrafoCore<KyS3D_ZCCc> core;
    SetLengths(core, 1.0, 1.0);
    ASSERT_EQ(core.Start(), 0);
    FrameState inside{kIdentityFrame, {}, {}, {}};
    // The radial distance is sqrt(1 + 0.25) = 1.118, inside the reach of 1 + 1 = 2, and the elbow
    // is well bent.
    inside.pose.t = {1.0, 0.5, -300.0};  // any height
    struct Case {
        const char* name;
        double turn;     // about z
        double omega;    // angular rate about z
        double alpha;    // angular acceleration about z
        double x;        // replaces the target's x when not 0
        int32_t code;
        bool orders;     // with the orders (else none: the test alone)
    };
    // Rows with orders = false request no order at all, which separates the workspace test from
    // the kernel: a refusal there comes from the test itself. At x = 2.0 the test accepts
    // equality, but C2 would be 0, where the rates of the two joints can't be solved for. At 2.0 +
    // 1e-9 the test already refuses.
    const Case cases[] = {
        {"inside", 0, 0, 0, 0, 0, true},
        {"turned 1e-5", 1e-5, 0, 0, 0, kOutOfReach, false},
        {"rate 1e-4", 0, 1e-4, 0, 0, kOutOfReach, false},
        {"rate 0.9e-4", 0, 0.9e-4, 0, 0, 0, true},
        {"acceleration 1e-4", 0, 0, 1e-4, 0, kOutOfReach, false},
        // Full stretch passes the test, then the kernel refuses.
        {"stretched, test", 0, 0, 0, 2.0, 0, false},
        {"stretched", 0, 0, 0, 2.0, kOutOfReach, true},
        {"beyond", 0, 0, 0, 2.0 + 1e-9, kOutOfReach, false},
    };
    for (const Case& c : cases) {
        FrameState target = inside;
        if (c.x != 0) target.pose.t = {c.x, 0.0, 5.0};
        RotationAboutZ(target.pose.R, c.turn);
        target.vel.w.z = c.omega;
        target.acc.w.z = c.alpha;
        // The sevens mark the outputs: the inverse starts from them, so a refusal that had written
        // a position would show up in the comparison below.
        CoordinateJet out[3] = {Pos(7), Pos(7), Pos(7)};
        const int32_t code = c.orders ? tat::Inverse(core, target, 2, out) : tat::Inverse(core, target, 2, out, {0, 0, 0, 0});
        EXPECT_EQ(code, c.code) << c.name;
        if (code < 0) {
            for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0) << c.name;
        } else if (c.orders) {
            // With default frames the height passes straight through to the lift, hence the exact
            // comparison.
            EXPECT_EQ(out[0].pos, target.pose.t.z) << c.name;
            // Compares positions alone. The accepted row with a rate of 0.9e-4 asks for a turn the
            // machine can't make, so a full state comparison would not close.
            EXPECT_LT(geotest::MaxDiff(tat::Forward(core, out).pose.t, target.pose.t), 1e-12) << c.name;
        }
    }
    // No DOF output, no DOF input.
    tat::SideContext<CTrafoCore<KyS3D_ZCCc>> side(core, {1, 1, 0, 0});
    // The same jet array is the output of the inverse and the input of the forward, so one null
    // pointer exercises both refusals with the class's own code.
    side.context->toolFrameState = inside;
    side.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), kZcccMissingInput);
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), kZcccMissingInput);
}

TEST(ThreeAxisZccc, CheckTracesTheFirstFailingLengthWithItsId) {
    struct Case {
        double l1, l2;
        const char* text;
    };
    // The first row has both lengths at 0 and expects a single line about the inner one: the check
    // stops at its first failure. NaN must fail as well, which a test written as "refuse if <= 0"
    // would let through, because a comparison with NaN is false.
    const Case cases[] = {
        {0.0, 0.0, "Invalid parameter in CC-component (OID: 0x0000abcd)! Inner arm length (pid: 0x5010020) must be > 0!"},
        {std::nan(""), 1.0,
         "Invalid parameter in CC-component (OID: 0x0000abcd)! Inner arm length (pid: 0x5010020) must be > 0!"},
        {1.0, -1.0, "Invalid parameter in CC-component (OID: 0x0000abcd)! Outer arm length (pid: 0x5010021) must be > 0!"},
    };
    for (const Case& c : cases) {
        CTrafoCore<KyS3D_ZCCc> core;
        trafo_test::RecordingSink sink;
        core.SetObjectId(0x0000ABCD);
        core.SetMessageSink(&sink);
        SetLengths(core, c.l1, c.l2);
        EXPECT_EQ(core.Start(), static_cast<int32_t>(0x98118156u));
        EXPECT_EQ(sink.lines, 1);
        EXPECT_EQ(sink.lastTrace, 148u);
        EXPECT_STREQ(sink.lastText, c.text);
        const CoordinateJet q[3] = {};
        // After the failed Start a context can still be acquired; it is the evaluation that
        // refuses, since no valid model was taken over.
        tat::SideContext<CTrafoCore<KyS3D_ZCCc>> side(core, {1, 0, 0, 0});
        for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
        EXPECT_EQ(core.GetDofSide()->Forward(*side.context), kParamNoValidModel);
    }
    // The coupling parameters answer with their defaults.
    CTrafoCore<KyS3D_ZCCc> core;
    SetLengths(core, 1.0, 2.0);
    ASSERT_EQ(core.Start(), 0);
    // Both variables start at values other than the expected defaults, so a read that returned 0
    // without writing would fail the comparisons.
    double factor = 0.0;
    int32_t enabled = 0;
    ASSERT_EQ(core.GetCoreParameter(kPidAxisCouplingFactor, sizeof factor, &factor), 0);
    ASSERT_EQ(core.GetCoreParameter(kPidAxisCouplingEnable, sizeof enabled, &enabled), 0);
    EXPECT_EQ(factor, -1.0);
    EXPECT_EQ(enabled, 1);
}

TEST(ThreeAxisZccc, ConfigurationOfTheElbowAndTheTurns) {
    CTrafoCore<KyS3D_ZCCc> core;
    SetLengths(core, 1.0, 1.0);
    ASSERT_EQ(core.Start(), 0);
    struct Case {
        double q[3];
        int32_t branch, turns;
    };
    // The expected turns follow floor((C1 + C2 + pi) / (2 pi)): for C1 = 3, C2 = 1 the sum 4 gives
    // floor(1.137) = 1, and for -4 and 0.5 the sum -3.5 gives -1. A sum of exactly pi already
    // counts as the next turn. C2 = pi reads as branch 1, as if wrapped to -pi. NaN falls back to
    // branch 2 with 0 turns, and a huge angle saturates at the largest int32 instead of
    // overflowing.
    const Case cases[] = {
        {{0, 1, -0.5}, 1, 0}, {{0, 3, 1}, 2, 1}, {{0, 0, kPi}, 1, 1}, {{0, -4, 0.5}, 2, -1},
        {{0, 0, std::nan("")}, 2, 0}, {{0, 1e300, 0}, 2, 2147483647},
    };
    for (const Case& c : cases) {
        McsConfiguration config = MakeMcsConfiguration();
        // Preset to 9 so that the zeros expected below must have been written by the call.
        config.turns[1] = 9, config.turns[2] = 9;
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.half[0], c.branch) << c.q[1] << " " << c.q[2];
        EXPECT_EQ(config.turns[0], c.turns) << c.q[1] << " " << c.q[2];
        EXPECT_EQ(config.turns[1], 0);
        EXPECT_EQ(config.turns[2], 0);
        EXPECT_EQ(config.kind, 5);
    }
}

TEST(ThreeAxisZccc, LinkFramesCarryThePassiveJoint) {
    CTrafoCore<KyS3D_ZCCc> core;
    SetLengths(core, 1.0, 2.0);
    ASSERT_EQ(core.Start(), 0);
    const double q[3] = {0.5, 0.0, 0.0};
    // Four links, six frames: the tool end on the passive joint.
    EXPECT_EQ(core.GetLinkDofCount(), 4u);
    EXPECT_EQ(core.GetLinkCount(), 6u);
    EXPECT_EQ(core.GetLinkFrameCount(), 6u);
    Frame3x4 links[6];
    ASSERT_EQ(core.EvaluateLinkFrames(KinematicDefaultRequest(), q, links), 0);
    // Expected positions relative to the preceding link: the lift of 0.5, C1 on the same axis, the
    // first length 1, the second length 2, and the tool end on the passive joint. Link 0 is left
    // out here and compared further down, once a random base frame and offset are set.
    const Vec3 t[5] = {{0, 0, 0.5}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    for (int k = 0; k < 5; ++k) EXPECT_LT(geotest::MaxDiff(links[k + 1].t, t[k]), 1e-15) << k + 1;

    // The link states: the flange's orientation is constant and its motion
    // is the machine's.
    geotest::Rng rng(11);
    // Edits a core that is already started. No second Start follows, and the comparisons below
    // rely on the new frames being in use.
    tat::EditModel(core, [&](CZcccModel& m) { tat::RandomFrames(rng, m); });
    const CoordinateJet jets[3] = {{20, 1, -2, 3}, {0.7, 0.4, -0.3, 1.1}, {-1.4, -0.2, 0.9, -0.5}};
    FrameState states[6];
    ASSERT_EQ(core.EvaluateLinkStates(KinematicDefaultRequest(), jets, states), 0);
    const FrameState tool = tat::Forward(core, jets);
    // Link 0: the base frame with the offset vector behind it.
    Frame3x4 base;
    core.GetBaseFrame(base);
    Vec3 offset;
    core.GetOffsetVector(offset);
    // The offset is multiplied on the right, so it is measured along the axes of the base frame,
    // not of the world.
    PostMultiplyFrame(base, Frame3x4{kIdentityFrame.R, offset});
    EXPECT_LT(trafo_test::MaxPoseDiff(states[0].pose, base), 1e-12);
    // Without a parent, the tool end is the tool in the world, the passive
    // joint's frame that without the tool frame.
    EXPECT_LT(trafo_test::MaxFrameStateDiff(states[5], tool), 1e-9 * (1.0 + trafo_test::MaxFrameStateDiff(tool, {})));
    Frame3x4 toolFrame;
    core.GetToolFrame(toolFrame);
    Frame3x4 passive = states[4].pose;
    PostMultiplyFrame(passive, toolFrame);
    EXPECT_LT(trafo_test::MaxPoseDiff(passive, states[5].pose), 1e-9 * (1.0 + std::fabs(states[5].pose.t.x)));
    // Link 3 turns with C1' + C2' = 0.4 - 0.2 = 0.2, and the passive joint adds -0.2. The two
    // cancel up to rounding, so the bound grows with the rate of link 3.
    EXPECT_LT(geotest::MaxDiff(states[4].vel.w, Vec3{0, 0, 0}), 1e-15 + 1e-15 * std::fabs(states[3].vel.w.z));
}

// The passive joint is the core's one internal joint: a committed forward
// or inverse stores its position, and link 4 turns against link 3 by it
// (position, rate and acceleration of the link states).
TEST(ThreeAxisZccc, PassiveJointIsTheInternalJoint) {
    geotest::Rng rng(16103);
    CTrafoCore<KyS3D_ZCCc> core;
    const double l1 = rng.Uniform(100, 300), l2 = rng.Uniform(80, 250);
    tat::EditModel(core, [&](CZcccModel& m) {
        tat::RandomFrames(rng, m);
        m.armLength[0] = l1, m.armLength[1] = l2;
    });
    ASSERT_EQ(core.Start(), 0);
    ASSERT_EQ(core.extraEntries().Count(), 1u);
    ASSERT_TRUE(core.extraEntries()[0]);
    EXPECT_EQ(core.extraEntries()[0]->chart.code, 0x64);
    DofDescriptor& passive = *core.extraEntries()[0];
    Frame3x4 tool;
    core.GetToolFrame(tool);
    // Set through the returned reference, so the flag stays in force for each pass of the loop
    // below.
    core.GetDefaultRequest().stateFlag = 1;
    geotest::Poly4 poly[3];
    for (auto& p : poly)
        for (double& c : p.c) c = rng.Uniform(-1.5, 1.5);
    for (double t : {-0.8, -0.3, 0.2, 0.6, 1.1}) {
        CoordinateJet q[3];
        // At fills the four consecutive doubles of the jet from the position on: position, rate,
        // acceleration and jerk of one polynomial at t.
        for (int i = 0; i < 3; ++i) poly[i].At(t, &q[i].pos);
        // The lift is a length, so it is scaled up to the size of the arm. Using one factor for
        // the four orders keeps them derivatives of one motion.
        q[0] = {100 * q[0].pos, 100 * q[0].vel, 100 * q[0].acc, 100 * q[0].jerk};
        if (std::fabs(std::sin(q[2].pos)) < 0.3) q[2].pos += 0.6;  // away from stretch and fold
        // Position, rate and acceleration of the passive joint, computed here from the joint jets
        // and not taken from the core.
        const double c[3] = {-(q[1].pos + q[2].pos), -(q[1].vel + q[2].vel), -(q[1].acc + q[2].acc)};

        // A marker the joint values of this test can't produce, so a commit that stored nothing
        // would be noticed.
        passive.current.pos = 99.0;
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0) << t;
        EXPECT_NEAR(passive.current.pos, c[0], 1e-15 * (1.0 + std::fabs(c[0]))) << t;
        // The inverse's angles come wrapped: c up to whole turns.
        passive.current.pos = 99.0;
        ASSERT_EQ(core.GetFrameStore()->ApplyFrameState(tat::Forward(core, q)), 0) << t;
        // The remainder drops whole turns: if the sum gives 4.0 and the stored angle is 4.0 - 2 pi
        // = -2.283, the difference is exactly one turn and counts as 0.
        EXPECT_NEAR(std::remainder(passive.current.pos - c[0], 2 * kPi), 0.0, 1e-9) << t;

        FrameState links[6];
        ASSERT_EQ(core.EvaluateLinkStates(KinematicDefaultRequest(), q, links), 0) << t;
        const RotationMatrix& r3 = links[3].pose.R;
        // The passive joint turns about the z axis of link 3, taken here in world coordinates
        // because the twists below are expressed there.
        const Vec3 axis = Column(r3, 2);
        RotationMatrix rz;
        RotationAboutZ(rz, c[0]);
        RotationMatrix local = r3;
        // Multiplied on the right, since the turn happens in the frame of link 3. Multiplying on
        // the left would turn about the world's z axis, which differs once the base is tilted.
        PostMultiplyRotation(local, rz);
        EXPECT_LT(geotest::MaxDiff(links[4].pose.R, local), 1e-12) << t;
        PostMultiplyRotation(local, tool.R);  // the tool end carries the tool
        EXPECT_LT(geotest::MaxDiff(links[5].pose.R, local), 1e-12) << t;
        // Spatial twists: w4 - w3 = c' z3, and its derivative c'' z3 + c' w3 x z3.
        const Vec3 w = links[4].vel.w - links[3].vel.w;
        EXPECT_LT(geotest::MaxDiff(w, c[1] * axis), 1e-12 * (1.0 + std::fabs(c[1]))) << t;
        const Vec3 a = links[4].acc.w - links[3].acc.w;
        const Vec3 wantA = c[2] * axis + c[1] * Cross(links[3].vel.w, axis);
        EXPECT_LT(geotest::MaxDiff(a, wantA), 1e-11 * (1.0 + std::fabs(c[2]) + c[1] * c[1])) << t;
    }
}

TEST(ThreeAxisZccc, EveryOrderEqualsTheProductAndTheInverseReturnsTheJets) {
    for (uint64_t seed : {21, 22, 23}) {
        geotest::Rng rng(seed);
        CTrafoCore<KyS3D_ZCCc> core;
        const double l1 = rng.Uniform(100, 300), l2 = rng.Uniform(80, 250);
        tat::EditModel(core, [&](CZcccModel& m) {
            tat::RandomFrames(rng, m);
            m.armLength[0] = l1, m.armLength[1] = l2;
        });
        ASSERT_EQ(core.Start(), 0);
        Frame3x4 base, tool;
        core.GetBaseFrame(base);
        core.GetToolFrame(tool);
        Vec3 offset;
        core.GetOffsetVector(offset);
        geotest::Poly4 poly[3];
        for (auto& p : poly)
            for (double& c : p.c) c = rng.Uniform(-1.5, 1.5);
        for (double t : {-0.7, 0.1, 0.9}) {
            CoordinateJet q[3];
            for (int i = 0; i < 3; ++i) poly[i].At(t, &q[i].pos);
            q[0] = {100 * q[0].pos, 100 * q[0].vel, 100 * q[0].acc, 100 * q[0].jerk};
            if (std::fabs(std::sin(q[2].pos)) < 0.3) q[2].pos += 0.6;  // away from stretch and fold
            const FrameState truth = geotest::StateOf(ZcccProduct(base, offset, tool, l1, l2, q));
            // Makes the tolerance relative to the largest entry of the truth: lengths of hundreds
            // and the higher derivatives would exceed a fixed bound by rounding alone.
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(tat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;
            const double positions[3] = {q[0].pos, q[1].pos, q[2].pos};
            McsConfiguration config = MakeMcsConfiguration();
            // Reads the branch from the joint positions. The random C2 takes either sign, and the
            // other branch word would return the mirrored elbow, a valid solution that doesn't
            // match q.
            ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
            CoordinateJet back[3] = {};
            ASSERT_EQ(tat::Inverse(core, truth, config.half[0], back), 0) << seed << " " << t;
            // The inverse returns wrapped angles while the trajectory may run past pi. This adds
            // the nearest whole number of turns: q = 4.0 against -2.283 gives round(6.283 / 6.283)
            // = 1 turn. The loop starts at 1 because the lift is no angle.
            for (int i = 1; i < 3; ++i) back[i].pos += 2 * kPi * std::round((q[i].pos - back[i].pos) / (2 * kPi));
            double jetScale = 1.0;
            for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
            EXPECT_LT(tat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
        }
    }
}

TEST(ThreeAxisZccc, ChartDeterminantAndNoDynamics) {
    CTrafoCore<KyS3D_ZCCc> core;
    SetLengths(core, 300, 250);
    ASSERT_EQ(core.Start(), 0);
    for (double c2 : {0.4, -2.0, 1.3}) {
        const double q[3] = {12.0, 0.7, c2};
        RtVector<double> rows;
        ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
        // The value is l1 * l2 * sin(C2), independent of Z and C1: C2 = 0.4 gives 75000 * 0.3894 =
        // 29206, and C2 = -2.0 a negative value. It vanishes at stretch and fold, the poses the
        // tests above steer away from.
        EXPECT_NEAR(rows[0], 300 * 250 * std::sin(c2), 1e-6) << c2;
    }
    EXPECT_FALSE(core.HasDynamicsModel());
    const CoordinateJet jets[3] = {{1, 0.1, 0.2, 0}, {0.3, 0.2, 0.1, 0}, {1.0, -0.1, 0.3, 0}};
    // The fives show that the refused call leaves the output array alone.
    double forces[3] = {5, 5, 5};
    EXPECT_EQ(core.InverseDynamicsFromDofs(KinematicDefaultRequest(), jets, forces), kTrafoNotAttached);
    EXPECT_EQ(forces[0], 5.0);
    RtSharedPtr<CTrafoCoreBase> made = CreateThreeAxisCore(kZcccClassId);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetDofSide()->GetCount(), 3u);
}
