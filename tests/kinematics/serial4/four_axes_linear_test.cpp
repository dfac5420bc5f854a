// The four-axis classes with a linear first axis: the Cartesian machine
// with a radial arm (closed forms, its check, the orientation guard), the X
// carriage with a radial X (closed forms, singular angles, turns) and the
// two arms on an X carriage (both arm sides, pre-checks and reach, branch
// and turns, the arm check, coupling and the empty factor); for each every
// order against the product of the machine's transforms on seeded quartic
// joint trajectories and the inverse of it, the link frames' product, and
// the slot charts' conversions without allocation.
#include "kinematics/serial4/four_axis_support.h"
#include "kinematics/serial4/four_axes_linear.h"

#include "charts/classes/chart_factory.h"
#include "math/frames/coordinate_jet.h"
#include "ortelia/ortelia.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

namespace fat = four_axis_test;
using fat::kPi;

// Both codes are negative as int32. In the tests below kInvalid answers a commit with a bad
// parameter, kOutOfReach an inverse with a target the machine can't take.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
constexpr int32_t kOutOfReach = static_cast<int32_t>(0x98118159u);

CoordinateJet Pos(double q) { return {q, 0.0, 0.0, 0.0}; }

void SetXyzc(CTrafoCore<KyS4D_XYZC>& core, double l) {
    fat::EditModel(core, [&](CS4dXyzcModel& m) { m.armLength = l; });
}

// The flange pose's heading about z.
double Heading(const Frame3x4& f) { return std::atan2(f.R(1, 0), f.R(0, 0)); }

// Compares the bytes, which is stricter than a numeric comparison: 0.0 and -0.0 count as
// different.
bool SameBits(const FrameState& a, const FrameState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(FourAxisXyzc, ClosedFormsAndTheRoundTrip) {
    struct Case {
        double l;
        double q[4];
        double x, y, z;
    };
    // First row: x = 5 + 40 cos(2) = -11.645873 and y = -3 + 40 sin(2) = 33.371897. A length of 0
    // is valid for this class and leaves C as a pure turn. At C = -pi/2 the arm points along -y,
    // so y = 2 - 10 = -8.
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
        // The table has six decimals, so half a unit of the last digit is the tightest bound it
        // supports.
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
    // C is at rest at 0 with C'' = 2. The centripetal part L * C'^2 vanishes, and 50 * 2 = 100
    // remains along y.
    const CoordinateJet q[4] = {{}, {}, {}, {0, 0, 2, 0}};
    const FrameState s = fat::Forward(core, q);
    Vec3 v, a, j;
    // The frame state holds twists, so the acceleration of the tool point must be extracted before
    // it can be compared with the closed form.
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
        // The braces end the life of the refused edit's handle before the next edit below begins.
        auto handle = core.parameters().BeginParameterEdit();
        ASSERT_NE(handle.block(), nullptr);
        handle.block()->model.armLength = -0.5;
        // The core is running here, so the check already answers at Commit and not first at a
        // Start.
        EXPECT_EQ(handle.Commit(), kInvalid);
    }
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS3D_XYZC (OID: 0x0000abcd)! ArmLength must be >= 0!");
    const CoordinateJet home[4] = {Pos(0), Pos(0), Pos(0), Pos(0)};
    // An arm of 40 at home proves that the refused -0.5 did not replace the model in use.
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
    // The cosine of the tilt decides: 1e-3 leaves R22 = 1 - 5e-7 and is refused, 1e-4 leaves 1 -
    // 5e-9 and passes. A turn by pi about x gives R22 = -1, so the sign matters too. A turn about
    // z leaves R22 at 1, and NaN has to end in the refusal.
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
            // Upright frames keep the z axis of the flange vertical; with freely tilted ones the
            // orientation guard would refuse the truth before the inverse could be compared.
            fat::RandomUprightFrames(rng, m);
            m.armLength = l;
        });
        ASSERT_EQ(core.Start(), 0);
        geotest::Poly4 poly[4];
        for (auto& p : poly)
            for (double& c : p.c) c = rng.Uniform(-1.0, 1.0);
        for (double t : {-0.6, 0.2, 0.8}) {
            CoordinateJet q[4];
            for (int i = 0; i < 4; ++i) poly[i].At(t, &q[i].pos);
            // Scales the three slides to the size of the arm and leaves C in radians.
            for (int i = 0; i < 3; ++i) q[i] = fat::Scaled100(q[i]);
            // The chain is written in the mechanical order: the three slides, the turn, then the
            // fixed arm, which therefore turns with C.
            const geotest::H4Jet chain = fat::Slide(0, q[0]) * fat::Slide(1, q[1]) * fat::Slide(2, q[2]) *
                                         fat::Rot(2, q[3]) * fat::Fixed(geotest::Trans(l, 0, 0));
            const FrameState truth = geotest::StateOf(fat::Mounted(core, chain));
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;
            CoordinateJet back[4] = {};
            ASSERT_EQ(fat::Inverse(core, truth, 2, back), 0) << seed << " " << t;
            // Undoes the wrapping of C by the nearest whole number of turns. The slides need no
            // such step.
            back[3].pos += 2 * kPi * std::round((q[3].pos - back[3].pos) / (2 * kPi));
            double jetScale = 1.0;
            for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
            EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
        }
    }
}

// The slot chart's conversion at every order allocates nothing and equals,
// bit for bit, the conversion through a chart made for the call.
template <class Class>
void CheckSlotChartsConvertAsAFreshChart(double l) {
    CTrafoCore<Class> core;
    fat::EditModel(core, [&](typename Class::Model& m) { m.armLength = l; });
    ASSERT_EQ(core.Start(), 0);
    // Indexed by top like the order flags below. The two tables must stay in step, because the
    // fresh chart is asked for exactly the orders the context has.
    const uint32_t words[4] = {kMcsOrdersPos, kMcsOrdersPosVel, kMcsOrdersPosVelAcc, kMcsOrdersPosToJerk};
    geotest::Rng rng(31);
    for (int top = 0; top < 4; ++top) {
        std::initializer_list<uint8_t> orders[4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};
        fat::SideContext<CTrafoCore<Class>> side(core, orders[top]);
        ASSERT_NE(side.context, nullptr);
        CoordinateJet q[4];
        for (CoordinateJet& j : q) j = {rng.Uniform(-50, 50), rng.Uniform(-5, 5), rng.Uniform(-5, 5), rng.Uniform(-5, 5)};
        for (int i = 0; i < 4; ++i) side.context->dofJets[i] = q[i];
        // Taken after the context has been acquired, so what that step allocates does not count
        // against the forward.
        const OrteliaMemStats before = OrteliaGetMemStats();
        ASSERT_EQ(core.GetDofSide()->Forward(*side.context), 0);
        EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations) << top;

        // The chart jets as the closed form gives them, through a new chart:
        // XYZC (X + L cos C, Y + L sin C, Z, C), XZCX (X1 + X2 cos C,
        // p + X2 sin C, Z, C).
        const bool xyzc = std::is_same_v<Class, KyS4D_XYZC>;
        // The arm as a jet with zero derivatives. It stands in as the constant radius of XYZC and
        // as the constant y offset of XZCX, which lets one formula serve both classes.
        const CoordinateJet arm = {l, 0.0, 0.0, 0.0};
        const CoordinateJet& angle = xyzc ? q[3] : q[2];
        const CoordinateJet& radius = xyzc ? arm : q[3];
        const CoordinateJet& alongY = xyzc ? q[1] : arm;
        const CoordinateJet& z = xyzc ? q[2] : q[1];
        CoordinateJet sn, cs, rc, rs;
        // The jet functions carry the product and chain rules through the derivatives, so rc and
        // rs hold the radial part at each order. The operations and their order matter here,
        // because the result is compared by bits and not within a tolerance.
        SinCosOfCoordinateJet(sn, cs, angle);
        MultiplyCoordinateJets(rc, radius, cs);
        MultiplyCoordinateJets(rs, radius, sn);
        CoordinateJet x[4] = {};
        // Fills orders 0 to top by stepping through the doubles of each jet; the higher orders
        // stay 0.
        for (int k = 0; k <= top; ++k) {
            (&x[0].pos)[k] = (&q[0].pos)[k] + (&rc.pos)[k];
            (&x[1].pos)[k] = (&alongY.pos)[k] + (&rs.pos)[k];
            (&x[2].pos)[k] = (&z.pos)[k];
            (&x[3].pos)[k] = (&angle.pos)[k];
        }
        RtSharedPtr<CMcsChart> fresh = CreateXyzcChart();
        ASSERT_TRUE(fresh);
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, words[top]);
        const McsConfiguration config = MakeMcsConfiguration();
        // Starts as a copy of the state under test. Entries the conversion doesn't write for the
        // lower orders then agree by themselves, and the byte comparison judges what was
        // converted.
        FrameState truth = side.context->mechanismFrameState;
        ASSERT_EQ(fresh->ConvertToFrameState(&request, x, &config, &truth), 0);
        EXPECT_TRUE(SameBits(side.context->mechanismFrameState, truth)) << top;
    }
}

TEST(FourAxisXyzc, TheSlotChartsConvertWithoutAllocationAsAFreshChart) {
    CheckSlotChartsConvertAsAFreshChart<KyS4D_XYZC>(35.0);
}

TEST(FourAxisXzcx, TheSlotChartsConvertWithoutAllocationAsAFreshChart) {
    CheckSlotChartsConvertAsAFreshChart<KyS4D_XZCX>(-50.0);
}

// The link frames multiply to base, forward and tool at any offset.
template <class Class>
void CheckLinkProduct(uint64_t seed) {
    geotest::Rng rng(seed);
    CTrafoCore<Class> core;
    fat::EditModel(core, [&](typename Class::Model& m) {
        fat::RandomFrames(rng, m);
        // Assigned after RandomFrames, so this larger offset is the one that stands. An offset
        // left out of a link frame or counted twice then stands out clearly.
        m.baseOffset = rng.Vector(500);
        m.armLength = 75;
    });
    ASSERT_EQ(core.Start(), 0);
    double q0[4];
    // Joints with code 0x64 are angles and stay below one turn; the others are slides and get
    // lengths.
    for (int i = 0; i < 4; ++i) q0[i] = Class::DofCodes()[i] == 0x64 ? rng.Uniform(-3, 3) : rng.Uniform(-90, 90);
    CoordinateJet q[4];
    for (int i = 0; i < 4; ++i) q[i] = {q0[i], rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
    fat::CheckLinksAgainstForward(core, q, seed);
}

TEST(FourAxisXyzc, LinkFramesMultiplyToTheForwardAtAnyOffset) {
    for (uint64_t seed : {1, 2, 3}) CheckLinkProduct<KyS4D_XYZC>(seed);
    for (uint64_t seed : {6, 7}) CheckLinkProduct<KyS4D_XZCX>(seed);
}

// The offset vector of the carriage machines places their links, not the
// tool; XYZC keeps it in its tool pose.
TEST(FourAxisLinearOffset, TheOffsetMovesOnlyTheLinks) {
    const Vec3 o = {5, 6, 7};
    const double xzcx[4] = {40, 60, 0.7, 25};
    trafo_test::ExpectOffsetMovesOnlyTheLinks<KyS4D_XZCX>([](CS4dXzcxModel& m) { m.armLength = 30; }, xzcx, o);
    // A generic lambda, because the two arm classes have different model types that share the
    // field name.
    auto arm = [](auto& m) { m.armLength = 150; };
    const double xzcc[4] = {40, 60, 0.7, -0.4};
    trafo_test::ExpectOffsetMovesOnlyTheLinks<KyS4D_XZCC>(arm, xzcc, o);
    const double xczc[4] = {40, 0.7, 60, -0.4};
    trafo_test::ExpectOffsetMovesOnlyTheLinks<KyS4D_XCZC>(arm, xczc, o);

    CTrafoCore<KyS4D_XYZC> plain, shifted;
    fat::EditModel(plain, [](CS4dXyzcModel& m) { m.armLength = 30; });
    fat::EditModel(shifted, [&](CS4dXyzcModel& m) {
        m.armLength = 30;
        m.baseOffset = o;
    });
    ASSERT_EQ(plain.Start(), 0);
    ASSERT_EQ(shifted.Start(), 0);
    const CoordinateJet q[4] = {Pos(40), Pos(-25), Pos(60), Pos(0.7)};
    // Both cores have default base frames and the same joints, so slides and arm cancel in the
    // difference and the bare offset (5, 6, 7) remains.
    const Vec3 moved = fat::Forward(shifted, q).pose.t - fat::Forward(plain, q).pose.t;
    EXPECT_LT(geotest::MaxDiff(moved, o), 1e-12);
}

// No dynamics model: the context-level forward dynamics refuses, with the
// accelerations cleared; a missing output is the class's missing input.
TEST(FourAxisXyzc, ForwardDynamicsInAContextRefuses) {
    CTrafoCore<KyS4D_XYZC> core;
    SetXyzc(core, 30);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    const KinEvalRequest request = KinematicDefaultRequest();
    // Acquired by hand and not through the scoped helper, so it has to be released at the end of
    // the test.
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    for (int i = 0; i < 4; ++i) context->dofJets[i] = {10.0 * i, 1.0, 5.0, 0.0};
    // Input and output are the context's own jets. The refusal must reset the preset acceleration
    // 5.0 to 0 but keep the rate 1.0, so that a caller who ignores the code doesn't go on with
    // stale accelerations.
    EXPECT_EQ(core.ComputeDofAccelerations(context->dofJets, *context), kXyzcNoDynamics);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(context->dofJets[i].acc, 0.0) << i;
        EXPECT_EQ(context->dofJets[i].vel, 1.0) << i;
    }
    EXPECT_EQ(core.ComputeDofAccelerations(nullptr, *context), kXyzcMissingInput);
    core.GetDofSide()->ReleaseContext(context);
}

TEST(FourAxisLinearCreators, EachClassIdMakesItsCore) {
    RtSharedPtr<CTrafoCoreBase> core = CreateLinearFourAxisCore(kXyzcClassId);
    ASSERT_TRUE(core);
    EXPECT_EQ(core->GetDofSide()->GetCount(), 4u);
    ASSERT_TRUE(CreateLinearFourAxisCore(kXzcxClassId));
    ASSERT_TRUE(CreateLinearFourAxisCore(kXzccClassId));
    ASSERT_TRUE(CreateLinearFourAxisCore(kXczcClassId));
    // An id the creator doesn't know gives an empty pointer instead of some default core.
    EXPECT_FALSE(CreateLinearFourAxisCore(0x0501015D));
}

TEST(FourAxisXzcx, ClosedFormsSingularitiesAndTurns) {
    CTrafoCore<KyS4D_XZCX> core;
    // A negative value is accepted, because here the field shifts the axis of C along y and is not
    // the length of a link.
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
    // By hand: x' = X1' + X2' cos C - X2 C' sin C = 1 + 1.529684 - 9.663265 = -7.133581, and y' =
    // X2' sin C + X2 C' cos C = 1.288435 + 11.472633 = 12.761068.
    EXPECT_LT(geotest::MaxDiff(v, Vec3{-7.133581, 12.761068, 0}), 5e-7);
    CoordinateJet back[4] = {};
    ASSERT_EQ(fat::Inverse(core, s, 2, back), 0);
    EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9);

    // The inverse needs X2 = (y - p) / sin C. At C = 0 or pi both slides move along x, so X1 and
    // X2 can't be told apart. The refusal has a band around these angles, since 1e-8 is still
    // inside it, and a code different from kOutOfReach.
    for (double c : {0.0, kPi, -kPi, 1e-8, -1e-8}) {
        const CoordinateJet at[4] = {Pos(10), Pos(5), Pos(c), Pos(40)};
        CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(fat::Inverse(core, fat::Forward(core, at), 2, out), static_cast<int32_t>(0x9811815Cu)) << c;
        for (const CoordinateJet& o : out) EXPECT_EQ(o.pos, 7.0);
    }
    FrameState rolling = s;
    // The machine turns about z alone, so even a tiny angular rate about x can't be followed. The
    // pose is the one just inverted with success, which leaves the rate as the sole cause.
    rolling.vel.w.x = 1e-8;
    CoordinateJet out[4] = {};
    EXPECT_EQ(fat::Inverse(core, rolling, 2, out), kOutOfReach);

    struct Turn {
        double c;
        int32_t turns;
    };
    // The turns follow floor((C + pi) / (2 pi)): pi gives 1, -pi gives 0, -pi - 0.1 gives -1 and 3
    // pi gives 2. The half-open range puts -pi inside turn 0 and pi into the next one.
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
    // This class has no coupling, so the parameter block itself refuses the switch, before a
    // commit.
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
            // The shift p sits ahead of the turn, so it stays along the base's y axis, while X2
            // comes after the turn and moves radially.
            const geotest::H4Jet chain = fat::Slide(0, q[0]) * fat::Slide(2, q[1]) * fat::Fixed(geotest::Trans(0, p, 0)) *
                                         fat::Rot(2, q[2]) * fat::Slide(0, q[3]);
            const FrameState truth = geotest::StateOf(fat::Mounted(core, chain, false));
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;
            CoordinateJet back[4] = {};
            ASSERT_EQ(fat::Inverse(core, truth, 2, back), 0) << seed << " " << t;
            double jetScale = 1.0;
            for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
            // C is compared without removing whole turns, because it was mapped to values around
            // 0.5 above.
            EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
        }
    }
}

namespace {

// Each arm class reports its singular pose with a code of its own, hence the parameter of the
// refusal check below.
constexpr int32_t kXzccSingular = static_cast<int32_t>(0x98118FA6u);
constexpr int32_t kXczcSingular = static_cast<int32_t>(0x98118FA7u);

template <class Class>
void SetArm(CTrafoCore<Class>& core, double l) {
    fat::EditModel(core, [&](typename Class::Model& m) { m.armLength = l; });
}

// The C1 joint of an arm class; Z is the other of joints 1 and 2.
template <class Class>
constexpr int kC1 = std::is_same_v<Class, KyS4D_XZCC> ? 2 : 1;

// The arms between B T(o) and the tool.
inline geotest::H4Jet XzccChain(double l, const CoordinateJet* q) {
    // Slide, lift, first turn, arm, second turn. The lift commutes with turns about z, so this
    // product and the next differ in the joint order of q but have the same closed form.
    return fat::Slide(0, q[0]) * fat::Slide(2, q[1]) * fat::Rot(2, q[2]) * fat::Fixed(geotest::Trans(l, 0, 0)) *
           fat::Rot(2, q[3]);
}
inline geotest::H4Jet XczcChain(double l, const CoordinateJet* q) {
    return fat::Slide(0, q[0]) * fat::Rot(2, q[1]) * fat::Fixed(geotest::Trans(l, 0, 0)) * fat::Slide(2, q[2]) *
           fat::Rot(2, q[3]);
}
template <class Class>
geotest::H4Jet ArmChain(double l, const CoordinateJet* q) {
    // The choice is made at compile time from the class, so a call can't pair a machine with the
    // other machine's chain.
    if constexpr (std::is_same_v<Class, KyS4D_XZCC>) return XzccChain(l, q);
    else return XczcChain(l, q);
}

// An upright tool point state at (x, y, z) turned by c about z.
FrameState UprightAt(double x, double y, double z, double c) {
    // The state is filled first; then the rotation and the position are replaced, and the
    // derivatives keep what IdentityFrameState gave them. The cases below add single twist entries
    // to that.
    FrameState s;
    IdentityFrameState(s);
    RotationAboutZ(s.pose.R, c);
    s.pose.t = {x, y, z};
    return s;
}

// Wraps into [-pi, pi), lower end included: 3.5 becomes 3.5 - 2 pi = -2.783, and pi becomes -pi.
double Wrapped(double a) { return a - 2 * kPi * std::floor((a + kPi) / (2 * kPi)); }

template <class Class>
void CheckArmClosedForm(const double* q0, const double* flange, const double* other) {
    CTrafoCore<Class> core;
    SetArm(core, 2.0);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1024u);
    // C1 and Z share the joints 1 and 2, so 3 - C1 is the index of Z: 2 gives 1 and 1 gives 2.
    constexpr int c1 = kC1<Class>, z = 3 - kC1<Class>;
    const CoordinateJet q[4] = {Pos(q0[0]), Pos(q0[1]), Pos(q0[2]), Pos(q0[3])};
    const FrameState s = fat::Forward(core, q);
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{flange[0], flange[1], flange[2]}), 5e-7);
    const Vec3 exact = {q0[0] + 2 * std::cos(q0[c1]), 2 * std::sin(q0[c1]), q0[z]};
    EXPECT_LT(geotest::MaxDiff(s.pose.t, exact), 1e-15);
    EXPECT_NEAR(Heading(s.pose), flange[3], 1e-15);
    EXPECT_NEAR(s.pose.R(2, 2), 1.0, 1e-15);
    CoordinateJet back[4] = {};
    // Branch 2 is the arm towards +x, the side on which both sets of test angles lie.
    ASSERT_EQ(fat::Inverse(core, s, 2, back), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q0[i], 1e-12) << i;
    // The arm towards -x: the other solution of the same flange.
    ASSERT_EQ(fat::Inverse(core, s, 1, back), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, other[i], 5e-7) << i;
    // Mirroring the arm at the y direction keeps its y share and flips its x share, so the two C1
    // angles add up to pi and the carriage moves by twice the x share to make up for it.
    EXPECT_NEAR(back[c1].pos, kPi - q0[c1], 1e-12);
    const FrameState again = fat::Forward(core, back);
    EXPECT_LT(trafo_test::MaxPoseDiff(again.pose, s.pose), 1e-12);
}

}  // namespace

TEST(FourAxisArms, ClosedFormsAndBothArmSides) {
    // The same four numbers serve both classes but mean different joints: XZCC reads Z = 0.7 and
    // C1 = 0.4, XCZC reads C1 = 0.7 and Z = 0.4.
    const double q[4] = {0.3, 0.7, 0.4, -1.1};
    {
        // Flange x = 0.3 + 2 cos(0.4) = 2.142122 with heading 0.4 - 1.1 = -0.7. On the other side
        // X = 0.3 + 4 cos(0.4) = 3.984244 and C1 = pi - 0.4 = 2.741593; C2 = -0.7 - 2.741593 =
        // -3.441593 is wrapped to 2.841593.
        const double flange[4] = {2.142122, 0.778837, 0.7, -0.7}, other[4] = {3.984244, 0.7, 2.741593, 2.841593};
        CheckArmClosedForm<KyS4D_XZCC>(q, flange, other);
    }
    {
        // Here the second C2 is -0.4 - 2.441593 = -2.841593, which already lies in the range and
        // needs no wrapping.
        const double flange[4] = {1.829684, 1.288435, 0.4, -0.4}, other[4] = {3.359369, 2.441593, 0.4, -2.841593};
        CheckArmClosedForm<KyS4D_XCZC>(q, flange, other);
    }
}

template <class Class>
void CheckArmRefusals(int32_t singular) {
    CTrafoCore<Class> core;
    SetArm(core, 2.0);
    ASSERT_EQ(core.Start(), 0);
    struct Case {
        FrameState target;
        int32_t code;
    };
    // The states that follow change one thing each against a reachable target, so every refusal
    // has a single cause: a tilt, the flange upside down, an angular rate, an angular
    // acceleration, a NaN position.
    FrameState tilted = UprightAt(1, 0.5, 0, 0.3);
    RotationAboutX(tilted.pose.R, 0.01);
    FrameState down = UprightAt(1, 0.5, 0, 0);
    RotationAboutX(down.pose.R, kPi);
    FrameState rolling = UprightAt(1, 0.5, 0, 0.3);
    rolling.vel.w.y = 1e-8;
    FrameState tipping = UprightAt(1, 0.5, 0, 0.3);
    tipping.acc.w.x = -2e-8;
    FrameState nan = UprightAt(1, std::nan(""), 0, 0.3);
    // With length 2 the x share of the arm is sqrt(4 - y^2). At y = 2 it is 0 and C1 has no usable
    // side. In the third row it is sqrt(5e-7) = 7.1e-4: XZCC still solves this, while XCZC already
    // calls it singular, so the two guards have different widths. The tipping row uses a negative
    // value, which a test without the absolute value would let pass.
    const Case cases[] = {
        {UprightAt(1, 2.0, 0, 0.3), singular},                       // at the reach: no arm direction
        {UprightAt(1, 2.0 + 1e-9, 0, 0.3), kOutOfReach},             // beyond it
        {UprightAt(1, std::sqrt(4.0 - 5e-7), 0, 0.3),                // inside, near the reach
         std::is_same_v<Class, KyS4D_XCZC> ? singular : 0},
        {tilted, kOutOfReach}, {down, kOutOfReach}, {rolling, kOutOfReach}, {tipping, kOutOfReach},
        {nan, kOutOfReach},
    };
    for (const Case& c : cases) {
        CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(fat::Inverse(core, c.target, 2, out), c.code) << c.target.pose.t.y;
        if (c.code < 0) {
            for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);
        }
    }
    // The jerk twist is not examined.
    FrameState jerking = UprightAt(1, 0.5, 0, 0.3);
    jerking.jerk.w.x = 1.0;
    CoordinateJet out[4] = {};
    EXPECT_EQ(fat::Inverse(core, jerking, 2, out), 0);
    // y = 0 towards -x: C1 = pi wraps to -pi, C2 into [-pi, pi).
    constexpr int c1 = kC1<Class>;
    ASSERT_EQ(fat::Inverse(core, UprightAt(1, 0, 0.25, 0.5), 1, out), 0);
    EXPECT_EQ(out[c1].pos, -kPi);
    EXPECT_NEAR(out[3].pos, Wrapped(0.5 - kPi), 1e-15);
    // The arm points to -x, so the carriage has to stand at 1 + 2 = 3.
    EXPECT_NEAR(out[0].pos, 3.0, 1e-15);
    EXPECT_EQ(out[3 - c1].pos, 0.25);
    // No order flag: nothing computed, nothing written.
    CoordinateJet untouched[4] = {Pos(9), Pos(9), Pos(9), Pos(9)};
    EXPECT_EQ(fat::Inverse(core, UprightAt(1, 0.5, 0, 0), 2, untouched, {0, 0, 0, 0}), 0);
    for (const CoordinateJet& u : untouched) EXPECT_EQ(u.pos, 9.0);
    // Starts at -1 so that the expected 0 must come from the call.
    int32_t code = -1;
    const CoordinateJet q[4] = {Pos(1), Pos(1), Pos(1), Pos(1)};
    fat::Forward(core, q, {0, 0, 0, 0}, &code);
    EXPECT_EQ(code, 0);
}

TEST(FourAxisArms, PreChecksAndTheArmsReach) {
    CheckArmRefusals<KyS4D_XZCC>(kXzccSingular);
    CheckArmRefusals<KyS4D_XCZC>(kXczcSingular);
}

TEST(FourAxisArms, ConfigurationBranchAndTurns) {
    struct Case {
        bool xczc;
        double c1, c2;
        int32_t branch, turns;
    };
    // The cosine of C1 decides the branch: pi/2 as a double still has a tiny positive cosine and
    // gives 2, while 1e-12 more gives 1. NaN falls back to 2. The turns count C1 + C2 and not the
    // joints singly: 0.5 and -pi - 0.6 sum to -pi - 0.1, turn -1, and -3.0 with 3 pi + 3.5 sums to
    // 3 pi + 0.5, turn 2.
    const Case cases[] = {
        {false, kPi / 2, 0, 2, 0},          {false, kPi / 2 + 1e-12, 0, 1, 0}, {false, std::nan(""), 0, 2, 0},
        {false, 2.0, kPi - 2.0, 1, 1},       {false, -1.0, 1.0 - kPi, 2, 0},   {true, -kPi / 2, 0, 2, 0},
        {true, 2.0, 0, 1, 0},                {true, 0.5, -kPi - 0.6, 2, -1},   {true, -3.0, 3 * kPi + 3.5, 1, 2},
    };
    CTrafoCore<KyS4D_XZCC> xzcc;
    SetArm(xzcc, 2.0);
    ASSERT_EQ(xzcc.Start(), 0);
    CTrafoCore<KyS4D_XCZC> xczc;
    SetArm(xczc, 2.0);
    ASSERT_EQ(xczc.Start(), 0);
    for (const Case& c : cases) {
        McsConfiguration config = MakeMcsConfiguration();
        // The same pair of angles goes to joints 2 and 3 for one class and to joints 1 and 3 for
        // the other; the slides get 1 and must not influence the result.
        const double xzccQ[4] = {1, 1, c.c1, c.c2}, xczcQ[4] = {1, c.c1, 1, c.c2};
        ASSERT_EQ(c.xczc ? xczc.GetDofSide()->GetSolutionConfiguration(xczcQ, &config)
                         : xzcc.GetDofSide()->GetSolutionConfiguration(xzccQ, &config),
                  0);
        EXPECT_EQ(config.kind, 5);
        EXPECT_EQ(config.half[0], c.branch) << c.xczc << " " << c.c1;
        EXPECT_EQ(config.turns[0], c.turns) << c.xczc << " " << c.c1;
    }
}

template <class Class>
void CheckArmLengthRefused(const char* text) {
    CTrafoCore<Class> core;
    trafo_test::RecordingSink sink;
    core.SetObjectId(0x0000ABCD);
    core.SetMessageSink(&sink);
    SetArm(core, 2.0);
    ASSERT_EQ(core.Start(), 0);
    // Unlike XYZC, these classes refuse 0 as well: without an arm the y position could not be
    // reached by any C1. The core was started with a valid length, so each refusal comes from
    // Commit.
    for (double l : {0.0, -1.0, std::nan("")}) {
        auto handle = core.parameters().BeginParameterEdit();
        ASSERT_NE(handle.block(), nullptr);
        handle.block()->model.armLength = l;
        EXPECT_EQ(handle.Commit(), kInvalid) << l;
        EXPECT_STREQ(sink.lastText, text);
    }
    const CoordinateJet home[4] = {Pos(0), Pos(0), Pos(0), Pos(0)};
    // Three refused edits later the arm still measures 2, so the last accepted model stays in use.
    EXPECT_LT(geotest::MaxDiff(fat::Forward(core, home).pose.t, Vec3{2, 0, 0}), 1e-15);
}

TEST(FourAxisArms, ArmLengthCheckCouplingAndTheEmptyFactor) {
    CheckArmLengthRefused<KyS4D_XZCC>("Invalid parameter in KyS4D_XZCC (OID: 0x0000abcd)! Arm length must be > 0!");
    CheckArmLengthRefused<KyS4D_XCZC>("Invalid parameter in KyS4D_XCZC (OID: 0x0000abcd)! Arm length must be > 0!");

    // XZCC couples C1 and C2 by entry (2, 3) with the factor.
    for (uint32_t mode : {1u, 0u}) {
        RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(9, kKinNodeKindKinematic, 4);
        CTrafoCore<KyS4D_XZCC> core;
        // Attached before the parameters are set and before Start, because Start is the call that
        // has to hand the coupling record to the graph.
        core.AttachToGraph(graph, 9);
        SetArm(core, 2.0);
        const double factor = -0.25;
        ASSERT_EQ(core.SetCoreParameter(kPidFourAxisCouplingEnable, sizeof mode, &mode), 0);
        ASSERT_EQ(core.SetCoreParameter(kPidFourAxisCouplingFactor, sizeof factor, &factor), 0);
        // Cleared right before Start, so the count below covers what Start itself records.
        graph->linkRecords = 0;
        ASSERT_EQ(core.Start(), 0);
        // One record when the coupling is on and none when it is off.
        EXPECT_EQ(graph->linkRecords, mode == 1 ? 1 : 0) << mode;
        if (mode == 1) {
            EXPECT_EQ(graph->lastRecord.nodeId, 9u);
            EXPECT_EQ(graph->lastRecord.link, 2u);
            EXPECT_EQ(graph->lastRecord.dofIndex, 3u);
            EXPECT_EQ(graph->lastRecord.value, factor);
        }
        double back = 0.0;
        ASSERT_EQ(core.GetCoreParameter(kPidFourAxisCouplingFactor, sizeof back, &back), 0);
        // The factor reads back in both modes: switching the coupling off suppresses the record
        // but keeps the value. -0.25 is exact in binary, so equality is a fair test.
        EXPECT_EQ(back, factor);
    }
    {
        // The refresh decides.
        RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(9, kKinNodeKindKinematic, 4);
        CTrafoCore<KyS4D_XZCC> core;
        core.AttachToGraph(graph, 9);
        SetArm(core, 2.0);
        // Makes the graph's refresh fail while the arm length is valid, so the negative result of
        // Start can be traced to the graph.
        graph->refreshResult = static_cast<int32_t>(0x98118F87u);
        EXPECT_LT(core.Start(), 0);
    }

    // XCZC takes the factor and keeps nothing: a read writes no byte.
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(9, kKinNodeKindKinematic, 4);
    CTrafoCore<KyS4D_XCZC> core;
    core.AttachToGraph(graph, 9);
    SetArm(core, 2.0);
    const double factor = 3.0;
    // Accepted with 0 although the class has no coupling, whereas the enable switch right below is
    // refused with the same code as in XZCX.
    EXPECT_EQ(core.SetCoreParameter(kPidFourAxisCouplingFactor, sizeof factor, &factor), 0);
    const uint32_t on = 1;
    EXPECT_EQ(core.SetCoreParameter(kPidFourAxisCouplingEnable, sizeof on, &on), static_cast<int32_t>(0x98110703u));
    graph->linkRecords = 0;
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(graph->linkRecords, 0);
    unsigned char bytes[8];
    // Fills the buffer with a pattern, because a read that answers 0 without writing can't be
    // recognised from the code alone.
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_EQ(core.GetCoreParameter(kPidFourAxisCouplingFactor, sizeof bytes, bytes), 0);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0xAB);
}

// Every order against the product and the inverse back to the jets on the
// side of the arm the trajectory keeps.
template <class Class>
void CheckArmTrajectories(uint64_t seed) {
    geotest::Rng rng(seed);
    CTrafoCore<Class> core;
    const double l = rng.Uniform(50, 300);
    fat::EditModel(core, [&](typename Class::Model& m) {
        // These arms can't tilt either, so the random frames have to be upright for the inverse to
        // accept the truth.
        fat::RandomUprightFrames(rng, m);
        m.armLength = l;
    });
    ASSERT_EQ(core.Start(), 0);
    constexpr int c1 = kC1<Class>, z = 3 - kC1<Class>;
    // The trajectory stays on one side of the arm within a pass, so the branch word can be fixed
    // from the flag and need not be read from the configuration.
    for (bool towardsMinusX : {false, true}) {
        geotest::Poly4 poly[4];
        for (auto& p : poly)
            for (double& c : p.c) c = rng.Uniform(-1.0, 1.0);
        for (double t : {-0.6, 0.2, 0.8}) {
            CoordinateJet q[4];
            for (int i = 0; i < 4; ++i) poly[i].At(t, &q[i].pos);
            q[0] = fat::Scaled100(q[0]);
            q[z] = fat::Scaled100(q[z]);
            // C1 away from +-pi/2, where the arm's reach along x vanishes.
            CoordinateJet& a = q[c1];
            // The factor 0.3 applies to the four orders and the shift 0.1 to the position alone,
            // so the jet still belongs to one motion.
            a = {0.1 + 0.3 * a.pos, 0.3 * a.vel, 0.3 * a.acc, 0.3 * a.jerk};
            // Mirrors the arm to the -x side: 0.4 becomes pi - 0.4 = 2.742. The derivative of pi -
            // a is -a', so the three higher orders change sign along with it.
            if (towardsMinusX) a = {kPi - a.pos, -a.vel, -a.acc, -a.jerk};
            const FrameState truth = geotest::StateOf(fat::Mounted(core, ArmChain<Class>(l, q), false));
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;
            CoordinateJet back[4] = {};
            ASSERT_EQ(fat::Inverse(core, truth, towardsMinusX ? 1 : 2, back), 0) << seed << " " << t;
            // Checks the range of the two angles before whole turns are added back; the other
            // order would hide an angle returned outside [-pi, pi). Slide and lift are left out.
            for (int i : {c1, 3}) {
                EXPECT_GE(back[i].pos, -kPi);
                EXPECT_LT(back[i].pos, kPi);
                back[i].pos += 2 * kPi * std::round((q[i].pos - back[i].pos) / (2 * kPi));
            }
            double jetScale = 1.0;
            for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
            EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t << " " << towardsMinusX;
        }
    }
}

TEST(FourAxisArms, EveryOrderEqualsTheProductAndBothSidesReturnTheJets) {
    for (uint64_t seed : {51, 52, 53}) {
        // Each call runs both sides of the arm, so three seeds and two classes give twelve
        // trajectories with three sample times each.
        CheckArmTrajectories<KyS4D_XZCC>(seed);
        CheckArmTrajectories<KyS4D_XCZC>(seed);
    }
}

TEST(FourAxisArms, LinkFramesMultiplyToTheForwardAtAnyOffset) {
    for (uint64_t seed : {4, 5}) {
        // The joint ranges inside the check come from the class's own codes, so the different
        // places of C1 and Z need no handling here.
        CheckLinkProduct<KyS4D_XZCC>(seed);
        CheckLinkProduct<KyS4D_XCZC>(seed);
    }
}
