// The four-axis classes with a linear first axis: the Cartesian machine
// with a radial arm (closed forms, its check, the orientation guard, every
// order against the product of the machine's transforms on seeded quartic
// joint trajectories, the slot charts' conversions without allocation and
// the link frames' product).
#include "kinematics/serial4/four_axis_support.h"
#include "kinematics/serial4/four_axes_linear.h"

#include "charts/classes/chart_factory.h"
#include "math/frames/coordinate_jet.h"
#include "ortelia/ortelia.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

namespace fat = four_axis_test;
using fat::kPi;

constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
constexpr int32_t kOutOfReach = static_cast<int32_t>(0x98118159u);

CoordinateJet Pos(double q) { return {q, 0.0, 0.0, 0.0}; }

void SetXyzc(CTrafoCore<KyS4D_XYZC>& core, double l) {
    fat::EditModel(core, [&](CS4dXyzcModel& m) { m.armLength = l; });
}

// The flange pose's heading about z.
double Heading(const Frame3x4& f) { return std::atan2(f.R(1, 0), f.R(0, 0)); }

bool SameBits(const FrameState& a, const FrameState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(FourAxisXyzc, ClosedFormsAndTheRoundTrip) {
    struct Case {
        double l;
        double q[4];
        double x, y, z;
    };
    const Case cases[] = {
        {40, {5, -3, 12, 2.0}, -11.645873, 33.371897, 12},
        {0, {7, -2, 3, 1.0}, 7, -2, 3},
        {50, {0, 0, 200, 0}, 50, 0, 200},
        {10, {1, 2, 3, -kPi / 2}, 1, -8, 3},
    };
    for (const Case& c : cases) {
        CTrafoCore<KyS4D_XYZC> core;
        SetXyzc(core, c.l);
        ASSERT_EQ(core.Start(), 0);
        EXPECT_EQ(core.GetMcsChartType(), 1024u);
        const CoordinateJet q[4] = {Pos(c.q[0]), Pos(c.q[1]), Pos(c.q[2]), Pos(c.q[3])};
        const FrameState s = fat::Forward(core, q);
        EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{c.x, c.y, c.z}), 5e-7) << c.l;
        // The closed form itself, beyond the printed digits.
        const Vec3 exact = {c.q[0] + c.l * std::cos(c.q[3]), c.q[1] + c.l * std::sin(c.q[3]), c.q[2]};
        EXPECT_LT(geotest::MaxDiff(s.pose.t, exact), 1e-12) << c.l;
        EXPECT_NEAR(Heading(s.pose), c.q[3], 1e-15);
        EXPECT_NEAR(s.pose.R(2, 2), 1.0, 1e-15);
        CoordinateJet back[4] = {};
        ASSERT_EQ(fat::Inverse(core, s, 2, back), 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, c.q[i], 1e-12) << c.l << " " << i;
    }
    // Acceleration only, at rest at C = 0: y'' = L C''.
    CTrafoCore<KyS4D_XYZC> core;
    SetXyzc(core, 50);
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[4] = {{}, {}, {}, {0, 0, 2, 0}};
    const FrameState s = fat::Forward(core, q);
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(s, v, a, j);
    EXPECT_LT(geotest::MaxDiff(a, Vec3{0, 100, 0}), 1e-12);
    EXPECT_NEAR(s.acc.w.z, 2.0, 1e-15);
    // No order flag: nothing computed, nothing written.
    CoordinateJet untouched[4] = {Pos(9), Pos(9), Pos(9), Pos(9)};
    EXPECT_EQ(fat::Inverse(core, s, 2, untouched, {0, 0, 0, 0}), 0);
    for (const CoordinateJet& u : untouched) EXPECT_EQ(u.pos, 9.0);
}

TEST(FourAxisXyzc, TheCheckKeepsTheOldLengthAndTheGuardRefusesAPoseNotUp) {
    CTrafoCore<KyS4D_XYZC> core;
    trafo_test::RecordingSink sink;
    core.SetObjectId(0x0000ABCD);
    core.SetMessageSink(&sink);
    SetXyzc(core, 40);
    ASSERT_EQ(core.Start(), 0);
    {
        auto handle = core.parameters().BeginParameterEdit();
        ASSERT_NE(handle.block(), nullptr);
        handle.block()->model.armLength = -0.5;
        EXPECT_EQ(handle.Commit(), kInvalid);
    }
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS3D_XYZC (OID: 0x0000abcd)! ArmLength must be >= 0!");
    const CoordinateJet home[4] = {Pos(0), Pos(0), Pos(0), Pos(0)};
    EXPECT_LT(geotest::MaxDiff(fat::Forward(core, home).pose.t, Vec3{40, 0, 0}), 1e-12);
    // No dynamics model, even with mass on every body.
    fat::EditModel(core, [](CS4dXyzcModel& m) {
        for (RigidBodyRecord& b : m.linkBody) b.values[9] = 5, b.values[0] = b.values[1] = b.values[2] = 2;
    });
    EXPECT_FALSE(core.HasDynamicsModel());

    struct Turn {
        int axis;
        double angle;
        int32_t code;
    };
    const Turn turns[] = {
        {0, kPi, kOutOfReach}, {0, 0.01, kOutOfReach}, {1, 1e-3, kOutOfReach},
        // The guard reads R22 only: a small tilt passes.
        {1, 1e-4, 0},          {2, 2.5, 0},             {0, std::nan(""), kOutOfReach},
    };
    for (const Turn& t : turns) {
        FrameState target;
        IdentityFrameState(target);
        target.pose.t = {3, 4, 5};
        if (t.axis == 0) RotationAboutX(target.pose.R, t.angle);
        else if (t.axis == 1) RotationAboutY(target.pose.R, t.angle);
        else RotationAboutZ(target.pose.R, t.angle);
        CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(fat::Inverse(core, target, 2, out), t.code) << t.axis << " " << t.angle;
        if (t.code < 0) {
            for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);
        }
    }
}

// Every order against the product and the inverse of it back to the jets.
TEST(FourAxisXyzc, EveryOrderEqualsTheProductAndTheInverseReturnsTheJets) {
    for (uint64_t seed : {21, 22, 23}) {
        geotest::Rng rng(seed);
        CTrafoCore<KyS4D_XYZC> core;
        const double l = rng.Uniform(10, 80);
        fat::EditModel(core, [&](CS4dXyzcModel& m) {
            fat::RandomUprightFrames(rng, m);
            m.armLength = l;
        });
        ASSERT_EQ(core.Start(), 0);
        Frame3x4 base, tool;
        core.GetBaseFrame(base);
        core.GetToolFrame(tool);
        Vec3 o;
        core.GetOffsetVector(o);
        geotest::Poly4 poly[4];
        for (auto& p : poly)
            for (double& c : p.c) c = rng.Uniform(-1.0, 1.0);
        for (double t : {-0.6, 0.2, 0.8}) {
            CoordinateJet q[4];
            for (int i = 0; i < 4; ++i) poly[i].At(t, &q[i].pos);
            for (int i = 0; i < 3; ++i) q[i] = fat::Scaled100(q[i]);
            const geotest::H4Jet chain = fat::Slide(0, q[0]) * fat::Slide(1, q[1]) * fat::Slide(2, q[2]) *
                                         fat::Rot(2, q[3]) * fat::Fixed(geotest::Trans(l, 0, 0));
            using geotest::ToH4;
            const geotest::H4Jet product =
                fat::Fixed(ToH4(base) * geotest::Trans(o.x, o.y, o.z)) * chain * fat::Fixed(ToH4(tool));
            const FrameState truth = geotest::StateOf(product);
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;
            CoordinateJet back[4] = {};
            ASSERT_EQ(fat::Inverse(core, truth, 2, back), 0) << seed << " " << t;
            back[3].pos += 2 * kPi * std::round((q[3].pos - back[3].pos) / (2 * kPi));
            double jetScale = 1.0;
            for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
            EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
        }
    }
}

// The slot chart's conversion at every order allocates nothing and equals,
// bit for bit, the conversion through a chart made for the call.
TEST(FourAxisXyzc, TheSlotChartsConvertWithoutAllocationAsAFreshChart) {
    CTrafoCore<KyS4D_XYZC> core;
    const double l = 35.0;
    SetXyzc(core, l);
    ASSERT_EQ(core.Start(), 0);
    const uint32_t words[4] = {kMcsOrdersPos, kMcsOrdersPosVel, kMcsOrdersPosVelAcc, kMcsOrdersPosToJerk};
    geotest::Rng rng(31);
    for (int top = 0; top < 4; ++top) {
        std::initializer_list<uint8_t> orders[4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};
        fat::SideContext<CTrafoCore<KyS4D_XYZC>> side(core, orders[top]);
        ASSERT_NE(side.context, nullptr);
        CoordinateJet q[4];
        for (CoordinateJet& j : q) j = {rng.Uniform(-50, 50), rng.Uniform(-5, 5), rng.Uniform(-5, 5), rng.Uniform(-5, 5)};
        for (int i = 0; i < 4; ++i) side.context->dofJets[i] = q[i];
        const OrteliaMemStats before = OrteliaGetMemStats();
        ASSERT_EQ(core.GetDofSide()->Forward(*side.context), 0);
        EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations) << top;

        // The chart jets as the closed form gives them, through a new chart.
        CoordinateJet sn, cs, rc, rs;
        SinCosOfCoordinateJet(sn, cs, q[3]);
        const CoordinateJet arm = {l, 0.0, 0.0, 0.0};
        MultiplyCoordinateJets(rc, arm, cs);
        MultiplyCoordinateJets(rs, arm, sn);
        CoordinateJet x[4] = {};
        for (int k = 0; k <= top; ++k) {
            (&x[0].pos)[k] = (&q[0].pos)[k] + (&rc.pos)[k];
            (&x[1].pos)[k] = (&q[1].pos)[k] + (&rs.pos)[k];
            (&x[2].pos)[k] = (&q[2].pos)[k];
            (&x[3].pos)[k] = (&q[3].pos)[k];
        }
        RtSharedPtr<CMcsChart> fresh = CreateXyzcChart();
        ASSERT_TRUE(fresh);
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, words[top]);
        const McsConfiguration config = MakeMcsConfiguration();
        FrameState truth = side.context->mechanismFrameState;
        ASSERT_EQ(fresh->ConvertToFrameState(&request, x, &config, &truth), 0);
        EXPECT_TRUE(SameBits(side.context->mechanismFrameState, truth)) << top;
    }
}

TEST(FourAxisXyzc, LinkFramesMultiplyToTheForwardAtAnyOffset) {
    for (uint64_t seed : {1, 2, 3}) {
        geotest::Rng rng(seed);
        CTrafoCore<KyS4D_XYZC> core;
        fat::EditModel(core, [&](CS4dXyzcModel& m) {
            fat::RandomFrames(rng, m);
            m.baseOffset = rng.Vector(500);
            m.armLength = 75;
        });
        ASSERT_EQ(core.Start(), 0);
        ASSERT_EQ(core.GetLinkCount(), 6u);
        const double q0[4] = {rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-3, 3)};
        CoordinateJet q[4];
        for (int i = 0; i < 4; ++i) q[i] = {q0[i], rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        const FrameState truth = fat::Forward(core, q);
        KinEvalRequest request = KinematicDefaultRequest();
        Frame3x4 links[6];
        ASSERT_EQ(core.EvaluateLinkFrames(request, q0, links), 0);
        Frame3x4 product = links[0];
        for (int i = 1; i < 6; ++i) PostMultiplyFrame(product, links[i]);
        EXPECT_LT(trafo_test::MaxPoseDiff(product, truth.pose), 1e-12 * (1.0 + geotest::MaxDiff(truth.pose.t, Vec3{})))
            << seed;
        for (uint8_t& o : request.orders) o = 1;
        FrameState states[6];
        ASSERT_EQ(core.EvaluateLinkStates(request, q, states), 0);
        EXPECT_LT(trafo_test::MaxFrameStateDiff(states[5], truth),
                  1e-9 * (1.0 + trafo_test::MaxFrameStateDiff(truth, {})))
            << seed;
    }
}

TEST(FourAxisLinearCreators, EachClassIdMakesItsCore) {
    RtSharedPtr<CTrafoCoreBase> core = CreateLinearFourAxisCore(kXyzcClassId);
    ASSERT_TRUE(core);
    EXPECT_EQ(core->GetDofSide()->GetCount(), 4u);
    ASSERT_TRUE(CreateLinearFourAxisCore(kXzcxClassId));
    EXPECT_FALSE(CreateLinearFourAxisCore(0x0501015D));
}

TEST(FourAxisXzcx, ClosedFormsSingularitiesAndTurns) {
    CTrafoCore<KyS4D_XZCX> core;
    fat::EditModel(core, [](CS4dXzcxModel& m) { m.armLength = -50; });
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[4] = {{100, 1, 0, 0}, {20, 0, 0, 0}, {0.7, 0.5, 0, 0}, {30, 2, 0, 0}};
    const FrameState s = fat::Forward(core, q);
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{122.945266, -30.673469, 20}), 5e-7);
    const Vec3 exact = {100 + 30 * std::cos(0.7), -50 + 30 * std::sin(0.7), 20};
    EXPECT_LT(geotest::MaxDiff(s.pose.t, exact), 1e-12);
    EXPECT_NEAR(Heading(s.pose), 0.7, 1e-15);
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(s, v, a, j);
    EXPECT_LT(geotest::MaxDiff(v, Vec3{-7.133581, 12.761068, 0}), 5e-7);
    CoordinateJet back[4] = {};
    ASSERT_EQ(fat::Inverse(core, s, 2, back), 0);
    EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9);

    for (double c : {0.0, kPi, -kPi, 1e-8, -1e-8}) {
        const CoordinateJet at[4] = {Pos(10), Pos(5), Pos(c), Pos(40)};
        CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(fat::Inverse(core, fat::Forward(core, at), 2, out), static_cast<int32_t>(0x9811815Cu)) << c;
        for (const CoordinateJet& o : out) EXPECT_EQ(o.pos, 7.0);
    }
    FrameState rolling = s;
    rolling.vel.w.x = 1e-8;
    CoordinateJet out[4] = {};
    EXPECT_EQ(fat::Inverse(core, rolling, 2, out), kOutOfReach);

    struct Turn {
        double c;
        int32_t turns;
    };
    for (const Turn& t : {Turn{kPi, 1}, Turn{-kPi, 0}, Turn{-kPi - 0.1, -1}, Turn{3 * kPi, 2}}) {
        const double positions[4] = {0, 0, t.c, 0};
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        EXPECT_EQ(config.turns[0], t.turns) << t.c;
        EXPECT_EQ(config.kind, 5);
    }
    auto handle = core.parameters().BeginParameterEdit();
    ASSERT_NE(handle.block(), nullptr);
    const uint32_t on = 1;
    EXPECT_EQ(handle.block()->SetParameter(kPidFourAxisCouplingEnable, sizeof on, &on), static_cast<int32_t>(0x98110703u));
}

TEST(FourAxisXzcx, EveryOrderEqualsTheProductAndTheInverseReturnsTheJets) {
    for (uint64_t seed : {41, 42, 43}) {
        geotest::Rng rng(seed);
        CTrafoCore<KyS4D_XZCX> core;
        const double p = rng.Uniform(-80, 80);
        fat::EditModel(core, [&](CS4dXzcxModel& m) {
            fat::RandomUprightFrames(rng, m);
            m.armLength = p;
        });
        ASSERT_EQ(core.Start(), 0);
        Frame3x4 base, tool;
        core.GetBaseFrame(base);
        core.GetToolFrame(tool);
        Vec3 o;
        core.GetOffsetVector(o);
        geotest::Poly4 poly[4];
        for (auto& poly1 : poly)
            for (double& c : poly1.c) c = rng.Uniform(-1.0, 1.0);
        for (double t : {-0.6, 0.2, 0.8}) {
            CoordinateJet q[4];
            for (int i = 0; i < 4; ++i) poly[i].At(t, &q[i].pos);
            // C away from 0 and pi, where X2 is undetermined.
            q[2].pos = 0.5 + 0.4 * q[2].pos;
            q[0] = fat::Scaled100(q[0]);
            q[1] = fat::Scaled100(q[1]);
            q[3] = fat::Scaled100(q[3]);
            const geotest::H4Jet chain = fat::Slide(0, q[0]) * fat::Slide(2, q[1]) * fat::Fixed(geotest::Trans(0, p, 0)) *
                                         fat::Rot(2, q[2]) * fat::Slide(0, q[3]);
            using geotest::ToH4;
            const geotest::H4Jet product =
                fat::Fixed(ToH4(base) * geotest::Trans(o.x, o.y, o.z)) * chain * fat::Fixed(ToH4(tool));
            const FrameState truth = geotest::StateOf(product);
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;
            CoordinateJet back[4] = {};
            ASSERT_EQ(fat::Inverse(core, truth, 2, back), 0) << seed << " " << t;
            double jetScale = 1.0;
            for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
            EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
        }
    }
}
