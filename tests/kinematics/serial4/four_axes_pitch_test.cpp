// The pitch-joint four-axis arms: the level-flange palletiser and the arm
// with three pitch joints. Closed forms, refusals that write nothing, the
// parameter checks, configurations, the XYZcB chart's set-up, and every
// order of the frame state, the inverse's jets and the link frames against
// the product of the machines' transforms; the arm's joint torques against
// a Newton-Euler written here.
#include "kinematics/serial4/four_axis_support.h"
#include "kinematics/serial4/four_axes_pitch.h"

#include "charts/classes/mcs_chart_classes.h"
#include "kinematics/models/rigid_body_reference.h"
#include "runtime/container_test_support.h"

#include <bit>
#include <cmath>

namespace {

namespace fat = four_axis_test;
using fat::kPi;
using geotest::H4Jet;
using geotest::Trans;

// The three codes separate the kinds of refusal checked below: a parameter the model rejects at
// Start or Commit, a target the inverse can't reach, and a configuration asked of a core that has
// no active model.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
constexpr int32_t kNoModel = static_cast<int32_t>(0x98110712u);

// A joint at rest: with zero rates in the jet, a test built on it exercises positions alone.
CoordinateJet Pos(double q) { return {q, 0.0, 0.0, 0.0}; }

// Adding order by order is exact here because differentiation is linear, so the velocity of q1 +
// q2 is simply the sum of the two velocities, and likewise up to the jerk.
CoordinateJet SumJet(const CoordinateJet& a, const CoordinateJet& b) {
    return {a.pos + b.pos, a.vel + b.vel, a.acc + b.acc, a.jerk + b.jerk};
}

// Both arms lie along x at zero angles, and a positive pitch lowers them. The last rotation about
// y runs by -(q1 + q2) and cancels both pitch joints, which leaves the flange level with the
// heading q0 + q3. With arms of 500 and 400 and pitches 0.3 and -0.3, x is 500 cos 0.3 + 400 =
// 877.668 and z is -500 sin 0.3 = -147.760.
H4Jet CbbbcChain(const CS4dCbbbcModel& m, const CoordinateJet* q) {
    return fat::Rot(2, q[0]) * fat::Fixed(Trans(m.offset[0], m.offset[1], m.offset[2])) * fat::Rot(1, q[1]) *
           fat::Fixed(Trans(m.armLength[0], 0, 0)) * fat::Rot(1, q[2]) * fat::Fixed(Trans(m.armLength[1], 0, 0)) *
           fat::Rot(1, SumJet(q[1], q[2]), -1.0) * fat::Rot(2, q[3]);
}

// Here the arms stand along z at zero angles, so a pitch p moves an arm's end by l sin p outwards
// and l cos p upwards. Nothing cancels the pitches: the flange leans by the sum of the three
// signed joint angles. The shoulder and lateral offsets turn with C because they come after its
// rotation.
H4Jet CbbbChain(const CS4dCbbbModel& m, const CoordinateJet* q) {
    return fat::Rot(2, q[0], m.Sign(0)) * fat::Fixed(Trans(m.shoulderOffset, m.lateralOffset, 0)) *
           fat::Rot(1, q[1], m.Sign(1)) * fat::Fixed(Trans(0, 0, m.armLength[0])) * fat::Rot(1, q[2], m.Sign(2)) *
           fat::Fixed(Trans(0, 0, m.armLength[1])) * fat::Rot(1, q[3], m.Sign(3)) *
           fat::Fixed(Trans(0, 0, m.handLength));
}

// The mechanism's frame state (before base and tool) of a forward.
template <class Core>
FrameState Mechanism(Core& core, const CoordinateJet* q) {
    fat::SideContext<Core> side(core, {1, 1, 1, 1});
    for (int i = 0; i < 4; ++i) side.context->dofJets[i] = q[i];
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    return side.context->mechanismFrameState;
}

// The inverse with both selectors of the record.
template <class Core>
int32_t InverseWith(Core& core, const FrameState& target, int32_t elbow, int32_t side, CoordinateJet* out) {
    fat::SideContext<Core> s(core, {1, 1, 1, 1});
    s.context->toolFrameState = target;
    s.context->configRecord->half[0] = elbow;
    s.context->configRecord->half[1] = side;
    // The caller's values go in before the call and come back after it whatever the return code
    // is. A refused inverse can thus be shown to have written nothing: the values the caller put
    // in are still there.
    for (int i = 0; i < 4; ++i) s.context->dofJets[i] = out[i];
    const int32_t code = core.GetDofSide()->Inverse(*s.context);
    for (int i = 0; i < 4; ++i) out[i] = s.context->dofJets[i];
    return code;
}

// The rates stay those of the identity state, so a target made here asks for a pose at rest.
FrameState PoseState(const RotationMatrix& r, const Vec3& t) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.R = r;
    s.pose.t = t;
    return s;
}

// The comparison is element by element, so it needs no angle extraction and has no singular pose.
// A tolerance of 0.0 demands exact equality.
void ExpectRotation(const RotationMatrix& a, const RotationMatrix& b, double tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << i << j;
}

// The turn about z stands on the left, matching a C axis that carries the pitch joints. For the
// CBBB arm c is the base angle and b the sum of the three pitches: joints 0.2, 0.9 and -0.4 give b
// = 0.7.
RotationMatrix RzRy(double c, double b) {
    RotationMatrix z, y;
    RotationAboutZ(z, c);
    RotationAboutY(y, b);
    return geotest::ToRotation(geotest::ToH4(Frame3x4{z, {}}) * geotest::ToH4(Frame3x4{y, {}}));
}

void SetCbbbc(CTrafoCore<KyS4D_CBBbC>& core, double l1, double l2, double d1 = 0.0) {
    fat::EditModel(core, [&](CS4dCbbbcModel& m) {
        m.armLength[0] = l1, m.armLength[1] = l2, m.offset[1] = d1;
        // The tool's default half turn is taken out so that the forward returns the bare flange.
        // With it left in, the heading checks and the targets with an identity rotation would not
        // fit.
        m.toolCoords.values[3] = 0.0;
    });
}

void SetCbbb(CTrafoCore<KyS4D_CBBB>& core, double a, double l1, double l2, double l3, double d = 0.0) {
    fat::EditModel(core, [&](CS4dCbbbModel& m) {
        m.shoulderOffset = a, m.armLength[0] = l1, m.armLength[1] = l2, m.handLength = l3, m.lateralOffset = d;
    });
}

// Adds the whole number of turns that brings value closest to reference, since an inverse may
// return an angle one turn away from the one that went in. For value -3.0 and reference 3.2 the
// quotient 6.2 / 6.283 rounds to 1 and the result is 3.283.
double WrapNear(double value, double reference) {
    return value + 2 * kPi * std::round((reference - value) / (2 * kPi));
}

}  // namespace

// ---- KyS4D_CBBbC ----

TEST(FourAxisCbbbc, ClosedFormsTheLevelFlangeAndRefusalsThatWriteNothing) {
    CTrafoCore<KyS4D_CBBbC> core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    SetCbbbc(core, 500, 400);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1024u);
    struct Case {
        double q[4];
        Vec3 t;
        double heading;
    };
    // The heading expected is q0 + q3, as in the last row with 0.4 - 1.1 = -0.7. That row has
    // pitches that don't cancel and tests the level flange; its position is a placeholder which
    // the loop skips by the value of q0.
    const Case cases[] = {
        {{0, 0, 0, 0}, {900, 0, 0}, 0.0},
        {{kPi / 2, 0, 0, 0}, {0, 900, 0}, kPi / 2},
        {{0, 0.3, -0.3, 0}, {877.668244562803, 0, -147.76010333066978}, 0.0},
        {{0.4, 0.7, -2.0, -1.1}, {0, 0, 0}, -0.7},
    };
    for (const Case& c : cases) {
        const CoordinateJet q[4] = {Pos(c.q[0]), Pos(c.q[1]), Pos(c.q[2]), Pos(c.q[3])};
        const FrameState s = fat::Forward(core, q);
        if (c.q[0] != 0.4) {
            EXPECT_LT(geotest::MaxDiff(s.pose.t, c.t), 1e-9) << c.q[0];
        }
        // Whatever the pitch joints do, the flange turns about z only.
        RotationMatrix r;
        RotationAboutZ(r, c.heading);
        ExpectRotation(s.pose.R, r, 1e-14);
    }

    // The tool frame's first angle is half a turn by default.
    CKinParamBlock<CS4dCbbbcModel> block;
    // A default-constructed block is read instead of the core's, because SetCbbbc has already
    // cleared this angle in the core. The parameter interface reports it in degrees.
    double angle = 0.0;
    ASSERT_EQ(block.GetParameter(0x0501006D, sizeof angle, &angle), 0);
    EXPECT_EQ(angle, 180.0);

    // The second pitch joint is negative, which is elbow 2 on this arm. The refusals below ask for
    // elbow 2 and side 1, so the selectors fit this target and the refusals come from what each
    // row changes or replaces.
    const CoordinateJet home[4] = {Pos(0.3), Pos(0.5), Pos(-1.2), Pos(0.2)};
    const FrameState target = fat::Forward(core, home);
    struct Refused {
        FrameState target;
        const char* what;
    };
    RotationMatrix tilt, down;
    RotationAboutX(tilt, 1e-6);
    RotationAboutX(down, kPi);
    FrameState tilting = target;
    // The pose stays level and reachable; just the angular velocity leaves the z axis. The
    // level-flange condition therefore has to be tested on the rates as well as on the pose.
    tilting.vel.w.y = 1e-6;
    // With q2 = 0 the two arms are in line and both elbow solutions fall together. The forward
    // still has an answer there, but the inverse treats the pose as out of reach. The row after it
    // asks for 1000 where the arms reach 500 + 400 = 900.
    const CoordinateJet stretched[4] = {Pos(0.1), Pos(0.2), Pos(0.0), Pos(0.0)};
    const Refused refused[] = {
        {PoseState(tilt, target.pose.t), "tilted by 1e-6"},
        {PoseState(down, target.pose.t), "z axis down"},
        {tilting, "tilting rate"},
        {fat::Forward(core, stretched), "stretched arm"},
        {PoseState(kIdentityFrame.R, {1000, 0, 0}), "beyond the reach"},
    };
    for (const Refused& r : refused) {
        CoordinateJet kept[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(InverseWith(core, r.target, 2, 1, kept), kOutside) << r.what;
        for (const CoordinateJet& j : kept) EXPECT_EQ(j.pos, 7.0) << r.what;
    }
    // The refusals are reported by return code alone; the sink must have received no line from the
    // start or from the five inverse calls.
    EXPECT_EQ(sink.lines, 0);

    // The lateral offset: a target not outside its circle has no base turn.
    CTrafoCore<KyS4D_CBBbC> offset;
    SetCbbbc(offset, 500, 400, 100);
    ASSERT_EQ(offset.Start(), 0);
    // The arm plane runs 100 beside the C axis, so the flange can't come closer to that axis than
    // 100. The radius of exactly 100 is refused too, which fixes the comparison as inclusive. The
    // second joint starts with nonzero rates to show that these are left alone as well.
    for (double radius : {100.0, 60.0, 0.0}) {
        CoordinateJet kept[4] = {Pos(7), {7, 7, 7, 7}, Pos(7), Pos(7)};
        EXPECT_EQ(InverseWith(offset, PoseState(kIdentityFrame.R, {0, radius, -50}), 2, 1, kept), kOutside) << radius;
        EXPECT_EQ(kept[0].pos, 7.0);
        EXPECT_EQ(kept[1].vel, 7.0);
    }
    // Without an offset the radius test is skipped.
    CoordinateJet q[4] = {};
    // The target lies almost on the C axis at height 700, within the reach of 900. With a zero
    // offset an inclusive radius test would still have to refuse the axis itself, so this case
    // guards the rule that the test applies just to arms with an offset.
    EXPECT_EQ(InverseWith(core, PoseState(kIdentityFrame.R, {1e-7, 0, 700}), 2, 1, q), 0);
}

TEST(FourAxisCbbbc, ParameterChecksConfigurationAndCoupling) {
    struct Check {
        double l1, l2;
        const char* text;
    };
    // With both lengths zero the message names the inner arm, so that check comes first. The NaN
    // row needs a condition that fails when the length is not greater than zero: a test for length
    // <= 0 would let NaN through, because every ordered comparison with NaN is false.
    const Check checks[] = {
        {0, 0, "Invalid parameter in KyS4D_CBBbC (OID: 0x00001234)! Inner arm length must be > 0!"},
        {std::nan(""), 200, "Invalid parameter in KyS4D_CBBbC (OID: 0x00001234)! Inner arm length must be > 0!"},
        {300, 0, "Invalid parameter in KyS4D_CBBbC (OID: 0x00001234)! Outer arm length must be > 0!"},
    };
    for (const Check& c : checks) {
        CTrafoCore<KyS4D_CBBbC> core;
        trafo_test::RecordingSink sink;
        core.SetObjectId(0x1234);
        core.SetMessageSink(&sink);
        SetCbbbc(core, c.l1, c.l2);
        EXPECT_EQ(core.Start(), kInvalid);
        EXPECT_STREQ(sink.lastText, c.text);
        // A failed start leaves no active model. The missing model has to be detected before the
        // configuration pointer is used, since null is passed for it here.
        CoordinateJet q[4] = {};
        EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(&q[0].pos, nullptr), kNoModel);
    }
    // Once started, a commit without an outer arm is refused and the old
    // lengths stay active.
    CTrafoCore<KyS4D_CBBbC> core;
    SetCbbbc(core, 500, 400);
    ASSERT_EQ(core.Start(), 0);
    {
        // The handle lives in its own scope, so the edit is over before the forward runs. At zero
        // angles the forward then gives x = 500 + 400 = 900; had the refused length of 0 become
        // active, it would be 500.
        auto handle = core.parameters().BeginParameterEdit();
        ASSERT_NE(handle.block(), nullptr);
        handle.block()->model.armLength[1] = 0.0;
        EXPECT_EQ(handle.Commit(), kInvalid);
    }
    const CoordinateJet zero[4] = {};
    EXPECT_LT(geotest::MaxDiff(fat::Forward(core, zero).pose.t, Vec3{900, 0, 0}), 1e-12);

    struct Config {
        double q[4];
        int32_t elbow, side;
    };
    // On this arm a bent elbow is 1 for a positive second pitch and 2 for a negative one, with the
    // stretched arm counted as 2. The angle counts modulo a turn: 6.0 is the same as -0.283, hence
    // elbow 2. Side 2 is an arm that reaches behind the base: at 2.9 and 0.3 the reach is 500 cos
    // 2.9 + 400 cos 3.2, about -885.
    const Config configs[] = {
        {{0, 0.2, 0.5, 0}, 1, 1}, {{0, 0.2, -0.5, 0}, 2, 1}, {{0, 0.2, 0, 0}, 2, 1},
        {{0, 2.9, 0.3, 0}, 1, 2}, {{0, 0, 6.0, 0}, 2, 1},    {{0, kPi, 0.1, 0}, 1, 2},
    };
    for (const Config& c : configs) {
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.half[0], c.elbow) << c.q[1] << " " << c.q[2];
        EXPECT_EQ(config.half[1], c.side) << c.q[1] << " " << c.q[2];
    }

    // The factor couples DOF 1 to DOF 2 unless disabled.
    for (uint32_t mode : {1u, 0u}) {
        // The coupling is observed through the node graph, so the core must be attached to the
        // node added under the same id. Both parameters are set before Start, which is where the
        // coupling record is sent.
        RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(9, kKinNodeKindKinematic, 4);
        CTrafoCore<KyS4D_CBBbC> coupled;
        coupled.AttachToGraph(graph, 9);
        SetCbbbc(coupled, 500, 400);
        const double factor = -0.5;
        ASSERT_EQ(coupled.SetCoreParameter(kPidFourAxisCouplingEnable, sizeof mode, &mode), 0);
        ASSERT_EQ(coupled.SetCoreParameter(kPidFourAxisCouplingFactor, sizeof factor, &factor), 0);
        // Clearing the counter here makes the check count just the records sent by Start, apart
        // from whatever attaching or setting parameters may have caused.
        graph->linkRecords = 0;
        ASSERT_EQ(coupled.Start(), 0);
        EXPECT_EQ(graph->linkRecords, mode == 1 ? 1 : 0);
        if (mode == 1) {
            EXPECT_EQ(graph->lastRecord.link, 1u);
            EXPECT_EQ(graph->lastRecord.dofIndex, 2u);
            EXPECT_EQ(graph->lastRecord.value, -0.5);
        }
    }
}

// Both elbows and both reach sides at random offsets and frames: every
// order of the forward against the product, the inverse back to the jets,
// the link frames' product and the passive joint.
TEST(FourAxisCbbbc, SeededOrdersRoundTripsAndLinkFrames) {
    for (uint64_t seed : {31, 32, 33}) {
        geotest::Rng rng(seed);
        CTrafoCore<KyS4D_CBBbC> core;
        CS4dCbbbcModel shape;
        fat::EditModel(core, [&](CS4dCbbbcModel& m) {
            // This arm can't tilt its flange and its inverse refuses a tilted target, so the
            // random frames used here are the upright kind.
            fat::RandomUprightFrames(rng, m);
            m.offset[0] = rng.Uniform(-40, 40), m.offset[1] = rng.Uniform(-60, 60), m.offset[2] = rng.Uniform(0, 300);
            m.armLength[0] = rng.Uniform(300, 500), m.armLength[1] = rng.Uniform(200, 400);
            // The copy gives the expected chain the same random lengths and offsets as the core,
            // taken before the edit is committed.
            shape = m;
        });
        ASSERT_EQ(core.Start(), 0);
        // The shoulder near 0.4 reaches forwards and near 2.8 backwards, and the elbow takes both
        // signs. The four combinations visit each branch of the inverse for every seed.
        for (double shoulder : {0.4, 2.8})
            for (double elbow : {0.9, -1.3}) {
                CoordinateJet q[4];
                for (CoordinateJet& j : q) j = {rng.Uniform(-2.5, 2.5), rng.Uniform(-1, 1), rng.Uniform(-1, 1),
                                                 rng.Uniform(-1, 1)};
                // The random part is limited to 0.2 here. The elbow then stays between 0.7 and 1.1
                // or between -1.5 and -1.1, well away from the stretched arm, where the inverse
                // refuses and the rates would grow without bound.
                q[1].pos = shoulder + rng.Uniform(-0.2, 0.2);
                q[2].pos = elbow + rng.Uniform(-0.2, 0.2);
                const FrameState truth = geotest::StateOf(fat::Mounted(core, CbbbcChain(shape, q)));
                // The tolerance grows with the largest entry of the expected state, because
                // rounding errors scale with lengths of several hundred; the 1.0 keeps it from
                // vanishing.
                const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
                EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale);

                const double positions[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
                // The selectors for the inverse are read back from the core, so the configuration
                // reported for the joints must be one that leads the inverse to those same joints.
                McsConfiguration config = MakeMcsConfiguration();
                ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
                EXPECT_EQ(config.half[0], elbow > 0 ? 1 : 2);
                CoordinateJet back[4] = {};
                ASSERT_EQ(InverseWith(core, truth, config.half[0], config.half[1], back), 0) << seed << shoulder;
                // Just the two z joints may come back a turn away. The pitch joints are compared
                // as they are, so the inverse has to return them in the range in which they were
                // set.
                for (int i : {0, 3}) back[i].pos = WrapNear(back[i].pos, q[i].pos);
                double jetScale = 1.0;
                for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
                EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << shoulder << " " << elbow;
                // The other side and elbow reach the same flange.
                CoordinateJet other[4] = {};
                // The selectors take the values 1 and 2, so 3 minus the value swaps them. Changing
                // both mirrors the arm: the base turns to the opposite side and the arm reaches
                // backwards. The joints differ, so the comparison is made on the pose after
                // another forward.
                ASSERT_EQ(InverseWith(core, truth, 3 - config.half[0], 3 - config.half[1], other), 0);
                const FrameState again = fat::Forward(core, other, {1, 0, 0, 0});
                EXPECT_LT(trafo_test::MaxPoseDiff(again.pose, truth.pose), 1e-9 * scale);

                fat::CheckLinksAgainstForward(core, q, seed, 7);
            }
    }
}

// ---- KyS4D_CBBB ----

TEST(FourAxisCbbb, ClosedFormsBothElbowsAndTheLateralOffset) {
    CTrafoCore<KyS4D_CBBB> core;
    SetCbbb(core, 100, 400, 350, 80);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1026u);
    // The expected position can be worked out by hand: the distance from the C axis is 100 + 400
    // sin 0.2 + 350 sin 1.1 + 80 sin 0.7 = 542.93, times cos 0.3 gives x = 518.68, and the height
    // 400 cos 0.2 + 350 cos 1.1 + 80 cos 0.7 is 611.97.
    const CoordinateJet q[4] = {Pos(0.3), Pos(0.2), Pos(0.9), Pos(-0.4)};
    const FrameState s = fat::Forward(core, q);
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{518.6786650440944, 160.44611299726614, 611.9726486182077}), 1e-9);
    ExpectRotation(s.pose.R, RzRy(0.3, 0.7), 1e-14);

    CoordinateJet out[4] = {};
    // The elbow numbers run opposite to those of the CBBbC arm: here a positive third joint is
    // elbow 2 and a negative one elbow 1. The two solutions are the same triangle mirrored, hence
    // -0.9 below.
    ASSERT_EQ(fat::Inverse(core, s, 2, out), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i].pos, q[i].pos, 1e-12) << i;
    ASSERT_EQ(fat::Inverse(core, s, 1, out), 0);
    EXPECT_NEAR(out[2].pos, -0.9, 1e-12);
    EXPECT_LT(trafo_test::MaxPoseDiff(fat::Forward(core, out).pose, s.pose), 1e-9);

    // Pitches through both decompositions and over the top.
    for (double pitch : {2.8, 1.2, -1.2, -2.9, 0.0}) {
        // The second and third joints add up to 1.0, so the last one is set to pitch - 1.0 to make
        // the flange lean by exactly pitch.
        const CoordinateJet p[4] = {Pos(0.5), Pos(0.4), Pos(0.6), Pos(pitch - 1.0)};
        CoordinateJet back[4] = {};
        ASSERT_EQ(fat::Inverse(core, fat::Forward(core, p), 2, back), 0) << pitch;
        EXPECT_NEAR(back[1].pos, 0.4, 1e-12) << pitch;
        EXPECT_NEAR(back[2].pos, 0.6, 1e-12) << pitch;
        // The last joint is compared modulo a turn. For pitch -2.9 it went in as -3.9, and an
        // inverse that wraps its angles returns 2.383 for the same pose.
        EXPECT_NEAR(back[3].pos, WrapNear(pitch - 1.0, back[3].pos), 1e-12) << pitch;
    }

    // The lateral offset d = 2: a flange not farther than 2 from the C axis
    // is refused and nothing written; the stretched arm is out of reach.
    CTrafoCore<KyS4D_CBBB> lateral;
    SetCbbb(lateral, 100, 400, 350, 80, 2.0);
    ASSERT_EQ(lateral.Start(), 0);
    const CoordinateJet stretched[4] = {Pos(0.0), Pos(0.3), Pos(0.0), Pos(0.2)};
    // The first target lies at distance exactly 2 from the C axis, the second on the axis, so both
    // the limit and its inside are covered. The third is at a proper distance but has its elbow at
    // 0, which is refused as on the other arm.
    const FrameState targets[] = {PoseState(RzRy(0.2, 0.5), {2 * std::cos(0.4), 2 * std::sin(0.4), 300}),
                                  PoseState(RzRy(0.2, 0.5), {0, 0, 300}), fat::Forward(lateral, stretched)};
    for (const FrameState& t : targets) {
        CoordinateJet kept[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(fat::Inverse(lateral, t, 2, kept), kOutside);
        for (const CoordinateJet& j : kept) EXPECT_EQ(j.pos, 7.0);
    }
    // A flange behind the C axis comes back with its base turn.
    const CoordinateJet behind[4] = {Pos(-2.0), Pos(-0.8), Pos(-0.5), Pos(0.1)};
    CoordinateJet back[4] = {};
    ASSERT_EQ(fat::Inverse(lateral, fat::Forward(lateral, behind), 1, back), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, behind[i].pos, 1e-9) << i;

    // A flange on the C axis faces no side: C is half a turn, wrapped; the
    // flange is reached turned by it.
    CTrafoCore<KyS4D_CBBB> straight;
    SetCbbb(straight, 0, 400, 350, 80);
    ASSERT_EQ(straight.Start(), 0);
    const FrameState onAxis = PoseState(kIdentityFrame.R, {0, 0, 700});
    CoordinateJet turned[4] = {};
    ASSERT_EQ(fat::Inverse(straight, onAxis, 2, turned), 0);
    // The half turn is returned at the lower end of the range, as -pi. Just the position is
    // compared below, because the flange comes back with a different heading from the one asked
    // for.
    EXPECT_EQ(turned[0].pos, -kPi);
    EXPECT_LT(geotest::MaxDiff(fat::Forward(straight, turned).pose.t, onAxis.pose.t), 1e-9);

    // No order flagged: nothing computed, nothing written.
    CoordinateJet kept[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
    EXPECT_EQ(fat::Inverse(core, s, 2, kept, {0, 0, 0, 0}), 0);
    EXPECT_EQ(kept[0].pos, 7.0);
}

TEST(FourAxisCbbb, ParameterChecksConfigurationDirectionsAndTheChart) {
    struct Check {
        double l1, l2;
        const char* text;
    };
    // The inner arm is again checked first. NaN counts as not greater than zero and gives the same
    // message as a zero length.
    const Check checks[] = {
        {0, 0, "Invalid parameter in KyS4D_CBBB (OID: 0x00004321)! Inner arm length must be > 0!"},
        {300, 0, "Invalid parameter in KyS4D_CBBB (OID: 0x00004321)! Outer arm length must be > 0!"},
        {300, std::nan(""), "Invalid parameter in KyS4D_CBBB (OID: 0x00004321)! Outer arm length must be > 0!"},
    };
    for (const Check& c : checks) {
        CTrafoCore<KyS4D_CBBB> core;
        trafo_test::RecordingSink sink;
        core.SetObjectId(0x4321);
        core.SetMessageSink(&sink);
        SetCbbb(core, 0, c.l1, c.l2, 0);
        EXPECT_EQ(core.Start(), kInvalid);
        EXPECT_STREQ(sink.lastText, c.text);
        // An idle core's chart stays unconfigured.
        RtSharedPtr<CMcsChart> chart = NewCbbbChart(core, kIdentityFrame, kIdentityFrame);
        ASSERT_TRUE(chart);
        EXPECT_EQ(static_cast<CMcsFramedParameterChart&>(*chart).left.present, 0);
    }

    CTrafoCore<KyS4D_CBBB> core;
    SetCbbb(core, 100, 400, 350, 80);
    ASSERT_EQ(core.Start(), 0);
    struct Config {
        double q[4];
        int32_t elbow, turns;
    };
    // The turn count belongs to the sum of the three pitch joints, with the range closed at -pi
    // and open at pi. A sum of 0.5 + 2.7 = 3.2 lies beyond pi and counts 1; exactly pi counts 1 as
    // well, while exactly -pi counts 0. The last row has the sum 6.0, so one turn, and its elbow
    // equals -0.283, hence elbow 1.
    const Config configs[] = {
        {{0, 0, 0.5, 2.7}, 2, 1},  {{0, 0, 0.5, kPi - 0.5}, 2, 1}, {{0, 0, -0.5, 0.5 - kPi}, 1, 0},
        {{0, 0.2, 0.1, 0.2}, 2, 0}, {{0, 0, 6.0, 0}, 1, 1},
    };
    for (const Config& c : configs) {
        McsConfiguration config = MakeMcsConfiguration();
        // The counters start at 9, so the zeros expected below must have been written by the call
        // and can't be left over from the initial record.
        config.turns[0] = config.turns[2] = 9;
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.kind, 5);
        EXPECT_EQ(config.half[0], c.elbow) << c.q[2];
        // Kind, a zero turn count, then the pitch's turns and a zero.
        EXPECT_EQ(config.turns[0], 0);
        EXPECT_EQ(config.turns[1], c.turns) << c.q[2] << " " << c.q[3];
        EXPECT_EQ(config.turns[2], 0);
    }

    // A reversed second axis: the forward turns by -q2, the inverse gives -b2.
    CTrafoCore<KyS4D_CBBB> reversed;
    SetCbbb(reversed, 100, 400, 350, 80);
    // A direction of 0 reverses the axis. The elbow selector still means the geometric bend, so
    // the inverse below asks for 2 as on the plain arm.
    fat::EditModel(reversed, [](CS4dCbbbModel& m) { m.axisDirection[1] = 0; });
    ASSERT_EQ(reversed.Start(), 0);
    const CoordinateJet q[4] = {Pos(0.3), Pos(0.2), Pos(0.9), Pos(-0.4)};
    const CoordinateJet mirrored[4] = {Pos(0.3), Pos(-0.2), Pos(0.9), Pos(-0.4)};
    EXPECT_LT(trafo_test::MaxPoseDiff(fat::Forward(reversed, mirrored).pose, fat::Forward(core, q).pose), 1e-12);
    CoordinateJet back[4] = {};
    ASSERT_EQ(fat::Inverse(reversed, fat::Forward(core, q), 2, back), 0);
    EXPECT_NEAR(back[1].pos, -0.2, 1e-12);

    // The chart: base frame a * base, tool frame tool * g without their
    // translations, the lateral offset and the pivot in the base's turn.
    CTrafoCore<KyS4D_CBBB> framed;
    Frame3x4 base, tool;
    fat::EditModel(framed, [&](CS4dCbbbModel& m) {
        m.shoulderOffset = 100, m.armLength[0] = 400, m.armLength[1] = 350, m.handLength = 80;
        m.lateralOffset = 5;
        m.baseOffset = {3, 4, 5};
        m.baseCoords = ChartCoords6{{10, 20, 30, 0, 0, 0}, 1541};
        m.toolCoords = ChartCoords6{{1, 2, 3, 0, 30, 0}, 1541};
    });
    ASSERT_EQ(framed.Start(), 0);
    framed.GetBaseFrame(base);
    framed.GetToolFrame(tool);
    Frame3x4 a = kIdentityFrame, g = kIdentityFrame;
    RotationAboutZ(a.R, 0.25);
    a.t = {7, 8, 9};
    g.t = {0, 6, 0};
    RtSharedPtr<CMcsChart> chart = NewCbbbChart(framed, a, g);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->GetChartType(), 1026u);
    const auto& c = static_cast<CMcsFramedParameterChart&>(*chart);
    ASSERT_EQ(c.left.present, 1);
    ASSERT_EQ(c.right.present, 1);
    // a turns about z only: the chart keeps its own turn.
    ExpectRotation(c.left.frame.R, kIdentityFrame.R, 0.0);
    EXPECT_EQ(geotest::MaxDiff(c.left.frame.t, Vec3{}), 0.0);
    Frame3x4 w = tool;
    PostMultiplyFrame(w, g);
    ExpectRotation(c.right.frame.R, w.R, 1e-15);
    // Parameter 0 is the negated lateral offset less the y component of the combined tool frame,
    // so a shift of the tool sideways counts like a lateral offset of the arm. The frame g is
    // moved by 6 along y so that a chart ignoring it would fail.
    EXPECT_NEAR(c.parameters[0], -5 - w.t.y, 1e-12);
    // The pivot: the offset vector through a * base.
    Frame3x4 ab = a;
    PostMultiplyFrame(ab, base);
    const Vec3 pivot = Rotate(ab.R, Vec3{3, 4, 5}) + ab.t;
    EXPECT_NEAR(c.parameters[1], pivot.x, 1e-12);
    EXPECT_NEAR(c.parameters[2], pivot.y, 1e-12);
    // A tilted base keeps its turn and sees the pivot in it.
    Frame3x4 tilted = kIdentityFrame;
    RotationAboutX(tilted.R, 0.5);
    // This assignment replaces the first chart, so the reference c must not be used from here on
    // and the checks below bind a new one. The chart also has to be made before tilted is
    // multiplied by the base, which overwrites it.
    chart = NewCbbbChart(framed, tilted, kIdentityFrame);
    const auto& t = static_cast<CMcsFramedParameterChart&>(*chart);
    PostMultiplyFrame(tilted, base);
    ExpectRotation(t.left.frame.R, tilted.R, 1e-15);
    const Vec3 seen = RotateTransposed(tilted.R, Rotate(tilted.R, Vec3{3, 4, 5}) + tilted.t);
    EXPECT_NEAR(t.parameters[1], seen.x, 1e-12);
    EXPECT_NEAR(t.parameters[2], seen.y, 1e-12);
}

// Random offsets, directions and frames: every order against the product,
// the inverse back to the jets (jerk included) on either elbow and side,
// and the link frames' product.
TEST(FourAxisCbbb, SeededOrdersRoundTripsAndLinkFrames) {
    for (uint64_t seed : {41, 42, 43, 44}) {
        geotest::Rng rng(seed);
        CTrafoCore<KyS4D_CBBB> core;
        CS4dCbbbModel shape;
        fat::EditModel(core, [&](CS4dCbbbModel& m) {
            fat::RandomFrames(rng, m);
            m.shoulderOffset = rng.Uniform(-50, 150), m.lateralOffset = rng.Uniform(-40, 40);
            m.armLength[0] = rng.Uniform(300, 500), m.armLength[1] = rng.Uniform(200, 400);
            m.handLength = rng.Uniform(0, 120);
            for (uint8_t& s : m.axisDirection) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
            shape = m;
        });
        ASSERT_EQ(core.Start(), 0);
        for (double lean : {0.5, -2.0})
            for (double elbow : {0.9, -1.3}) {
                CoordinateJet q[4];
                for (CoordinateJet& j : q) j = {rng.Uniform(-2.5, 2.5), rng.Uniform(-1, 1), rng.Uniform(-1, 1),
                                                 rng.Uniform(-1, 1)};
                // Multiplying by the axis sign sets the geometric angle whatever direction was
                // drawn. The lean and the elbow, and with them the expected configuration, then
                // don't depend on the random directions.
                q[1].pos = shape.Sign(1) * (lean + rng.Uniform(-0.2, 0.2));
                q[2].pos = shape.Sign(2) * (elbow + rng.Uniform(-0.2, 0.2));
                const FrameState truth = geotest::StateOf(fat::Mounted(core, CbbbChain(shape, q)));
                const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
                EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale);

                const double positions[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
                McsConfiguration config = MakeMcsConfiguration();
                ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
                EXPECT_EQ(config.half[0], elbow < 0 ? 1 : 2);
                CoordinateJet back[4] = {};
                ASSERT_EQ(fat::Inverse(core, truth, config.half[0], back), 0) << seed << " " << lean;
                // All four joints are compared modulo a turn here, as the last pitch is found from
                // the total lean and may differ by a turn like C.
                for (int i = 0; i < 4; ++i) back[i].pos = WrapNear(back[i].pos, q[i].pos);
                double jetScale = 1.0;
                for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
                EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << lean << " " << elbow;
                // Each order's variant writes the same lower orders.
                for (int top = 0; top < 3; ++top) {
                    CoordinateJet low[4] = {};
                    // A single flag is set in each pass, the highest order wanted. The lower
                    // orders are expected all the same, since each rate is computed from those
                    // below it. The outputs start at zero, so a jerk of exactly 0.0 shows that
                    // this order was not written.
                    uint8_t flags[4] = {};
                    flags[top] = 1;
                    ASSERT_EQ(fat::Inverse(core, truth, config.half[0], low, {flags[0], flags[1], flags[2], flags[3]}),
                              0);
                    for (int i = 0; i < 4; ++i) {
                        EXPECT_NEAR(WrapNear(low[i].pos, q[i].pos), q[i].pos, 1e-9);
                        if (top >= 1) {
                            EXPECT_NEAR(low[i].vel, q[i].vel, 1e-9);
                        }
                        if (top >= 2) {
                            EXPECT_NEAR(low[i].acc, q[i].acc, 1e-9 * jetScale);
                        }
                        EXPECT_EQ(low[i].jerk, 0.0);
                    }
                }

                fat::CheckLinksAgainstForward(core, q, seed);
            }
    }
}

namespace {

// The world motions of links 1 .. 5 (5: the flange with the tool).
void CbbbLinkJets(CTrafoCore<KyS4D_CBBB>& core, const CS4dCbbbModel& m, const CoordinateJet* q, H4Jet* links) {
    Frame3x4 base, tool;
    core.GetBaseFrame(base);
    core.GetToolFrame(tool);
    Vec3 o;
    core.GetOffsetVector(o);
    // The product is built up link by link, and t carries it on, so each link's jet includes the
    // motion of all joints before it. The base and the offset vector don't move and come first.
    // The fifth entry adds the hand and the tool without a joint of its own, so it moves rigidly
    // with the fourth.
    H4Jet t = fat::Fixed(geotest::ToH4(base) * Trans(o.x, o.y, o.z));
    links[0] = t = t * fat::Rot(2, q[0], m.Sign(0));
    links[1] = t = t * fat::Fixed(Trans(m.shoulderOffset, m.lateralOffset, 0)) * fat::Rot(1, q[1], m.Sign(1));
    links[2] = t = t * fat::Fixed(Trans(0, 0, m.armLength[0])) * fat::Rot(1, q[2], m.Sign(2));
    links[3] = t = t * fat::Fixed(Trans(0, 0, m.armLength[1])) * fat::Rot(1, q[3], m.Sign(3));
    links[4] = t * fat::Fixed(Trans(0, 0, m.handLength) * geotest::ToH4(tool));
}

// Joint k takes up, about its axis and with its direction, the loads of the
// bodies on links k + 1 .. 5 about their centres (Newton and Euler in world
// coordinates) and the external wrench (tool coordinates).
void CbbbTorques(const H4Jet* links, const rigid_body_test::TestBody* bodies, const CS4dCbbbModel& m,
                 const Vec3& g, const Twist& ext, double* torques) {
    using namespace rigid_body_test;
    Vec3 force[5], point[5], moment[5];
    for (int j = 0; j < 5; ++j) {
        // Body 0 sits on the base and loads no joint, which is why link j takes body j + 1.
        const TestBody& b = bodies[j + 1];
        const FrameState st = geotest::StateOf(links[j]);
        point[j] = Apply(links[j].d[0], b.c, 1.0);
        // The second derivative of the link transform, applied to the centre as a point, gives its
        // world acceleration including all centripetal and Coriolis parts. Subtracting g turns the
        // weight into part of the force that the joints must supply.
        force[j] = b.m * (Apply(links[j].d[2], b.c, 1.0) - g);
        const RotationMatrix r = geotest::ToRotation(links[j].d[0]);
        // Euler's equation in world axes: the inertia times the angular acceleration plus the
        // gyroscopic term. The inertia is taken about the centre, so the lever arm of the force is
        // added separately below.
        moment[j] = WorldInertiaTimes(r, b.ic, st.acc.w) + Cross(st.vel.w, WorldInertiaTimes(r, b.ic, st.vel.w));
    }
    const Frame3x4 end = geotest::ToFrame(links[4].d[0]);
    // The external wrench is given in tool coordinates and acts at the tool's origin; it is turned
    // into world axes here and gets its lever arm from end.t in the loop.
    const Vec3 fe = Rotate(end.R, ext.v), te = Rotate(end.R, ext.w);
    for (int k = 0; k < 4; ++k) {
        const Frame3x4 joint = geotest::ToFrame(links[k].d[0]);
        // The first joint turns about its z axis and the others about y. The axis may be read from
        // the frame after the joint's own turn, because a rotation leaves its axis in place.
        const Vec3 axis = Column(joint.R, k == 0 ? 2 : 1);
        double total = Dot(axis, Cross(end.t - joint.t, fe) + te);
        for (int j = k; j < 5; ++j) total += Dot(axis, Cross(point[j] - joint.t, force[j]) + moment[j]);
        // A reversed axis measures its torque the other way, hence the sign. The factor 1e-6
        // applies to the whole sum, so inertial, gravity and external shares stay in one unit; the
        // payload's kinetic energy further down is scaled by the same factor.
        torques[k] = m.Sign(k) * total * 1e-6;
    }
}

}  // namespace

TEST(FourAxisCbbb, TorquesMatchANewtonEulerAndTheForwardDynamicsInvertThem) {
    using namespace rigid_body_test;
    for (uint64_t seed : {51, 52, 53}) {
        geotest::Rng rng(seed);
        RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(7, kKinNodeKindKinematic, 1);
        CTrafoCore<KyS4D_CBBB> core;
        core.AttachToGraph(graph, 7);
        rigid_body_test::TestBody bodies[6];
        for (rigid_body_test::TestBody& b : bodies) b = RandomBody(rng);
        // The bodies of the four links are added to the core, while those of the base and the tool
        // go in through the model's parameters below. All are in place before Start, after which
        // the core must report a dynamics model.
        for (int i = 1; i <= 4; ++i) EXPECT_NE(core.AddRigidBody(i, RecordOf(bodies[i])), 0u);
        CS4dCbbbModel shape;
        fat::EditModel(core, [&](CS4dCbbbModel& m) {
            fat::RandomFrames(rng, m);
            m.shoulderOffset = rng.Uniform(0, 100), m.lateralOffset = rng.Uniform(-30, 30);
            m.armLength[0] = rng.Uniform(200, 400), m.armLength[1] = rng.Uniform(150, 300);
            m.handLength = rng.Uniform(20, 100);
            for (uint8_t& s : m.axisDirection) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
            m.baseRigidBody = RecordOf(bodies[0]);
            m.toolRigidBody = RecordOf(bodies[5]);
            shape = m;
        });
        ASSERT_EQ(core.Start(), 0);
        ASSERT_TRUE(core.HasDynamicsModel());
        for (int trial = 0; trial < 4; ++trial) {
            // Gravity alternates and the external wrench joins from trial 2 on, so the four trials
            // cover each combination: gravity alone, neither, both, and the wrench alone.
            const bool gravity = trial % 2 == 0;
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = gravity ? 1 : 0;
            CoordinateJet q[4];
            for (CoordinateJet& j : q) j = {rng.Uniform(-2.5, 2.5), rng.Uniform(-2, 2), rng.Uniform(-2, 2), 0.0};
            const Twist ext = trial < 2 ? Twist{} : rng.TwistValue(5000.0);
            H4Jet links[5];
            CbbbLinkJets(core, shape, q, links);
            double truth[4];
            CbbbTorques(links, bodies, shape, gravity ? kGravity : Vec3{0, 0, 0}, ext, truth);
            double forces[4] = {};
            {
                // The dynamics are called directly because this entry accepts an external wrench.
                // The guard keeps the active model for the length of the call, and the context is
                // taken after it and released before it ends.
                ActiveModelGuard<CKinParamBlock<CS4dCbbbModel>> guard(core.parameters());
                CalcContext* context = core.GetDofSide()->AcquireContext(request);
                ASSERT_NE(context, nullptr);
                core.CopyContextVector3(*context);
                ASSERT_EQ(KyS4D_CBBB::Dynamics::InverseDynamics(guard->model, q, forces, ext, *context), 0);
                core.GetDofSide()->ReleaseContext(context);
            }
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(forces[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i]))) << seed << " " << trial << " " << i;
            // The core's own entry points take no external wrench, so they can be compared with
            // the expected torques just in the first two trials.
            if (trial >= 2) continue;
            double viaCore[4] = {};
            ASSERT_EQ(core.InverseDynamicsFromDofs(request, q, viaCore), 0);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(viaCore[i], truth[i], 1e-9 * (1.0 + std::fabs(truth[i])));
            CoordinateJet back[4];
            // Position and velocity are inputs of the forward dynamics and the acceleration is its
            // result. The 123.0 can't pass for a correct answer, so the check fails if the call
            // leaves it in place.
            for (int i = 0; i < 4; ++i) back[i] = {q[i].pos, q[i].vel, 123.0, 7.0};
            ASSERT_EQ(core.ForwardDynamicsFromDofs(request, back, viaCore), 0);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].acc, q[i].acc, 1e-7 * (1.0 + std::fabs(q[i].acc)));
        }
    }
    // Inertia about y on the distal links is what the predicate asks for.
    struct Bodies {
        double m4, iyy4, m5, iyy5;
        bool dynamics;
    };
    // The last two links are judged together: there must be mass on one of them and inertia about
    // y on one of them, not necessarily the same one. Rows one and two split the two between the
    // links and pass. Row three has mass without inertia; row four has inertia, but a mass of 1e-9
    // counts as none.
    const Bodies cases[] = {{1, 0, 0, 2e-12, true}, {0, 1, 3, 0, true}, {0, 0, 3, 0, false}, {1e-9, 1, 0, 0, false}};
    for (const Bodies& b : cases) {
        CS4dCbbbModel m;
        m.linkBody[4].values[9] = b.m4, m.linkBody[4].values[1] = b.iyy4;
        m.linkBody[5].values[9] = b.m5, m.linkBody[5].values[1] = b.iyy5;
        m.linkBody[4].values[2] = m.linkBody[5].values[2] = 1.0;  // about z counts for nothing
        EXPECT_EQ(m.HasDynamicsParameters(), b.dynamics) << b.m4 << " " << b.iyy5;
    }
}

TEST(FourAxisPitchCores, CreationRaisesWhenMemoryRunsOutAndTheChainsBuilderIsInstalled) {
    const int64_t before = container_test::LiveBlocks();
    // The injected failure hits the first allocation and then the second, so creation breaks off
    // once at the start and once with something already allocated. The live block count compared
    // after the loop shows that the partial work was given back.
    for (int64_t skip : {0, 1}) {
        {
            // The inner scope ends this injection before the one for the other core begins; each
            // creation then meets its own failure.
            container_test::FailureInjection fail(skip, 1);
            EXPECT_EQ(container_test::RaisedCode([] { (void)KyS4D_CBBB::CreateCore(); }), 0xE8910102u) << skip;
        }
        container_test::FailureInjection fail(skip, 1);
        EXPECT_EQ(container_test::RaisedCode([] { (void)KyS4D_CBBbC::CreateCore(); }), 0xE8910102u) << skip;
    }
    EXPECT_EQ(container_test::LiveBlocks(), before);
    EXPECT_EQ(GetArmBuilder(1), &BuildCbbbArm);
}

// The seventh link record is the tool entry: it carries the payload, which
// moves with the flange; the passive b follows the pitch joints.
TEST(FourAxisCbbbc, PayloadOnTheToolEntryAndThePassiveJoint) {
    CTrafoCore<KyS4D_CBBbC> core;
    SetCbbbc(core, 500, 400);
    fat::EditModel(core, [](CS4dCbbbcModel& m) { m.toolRigidBody.values[9] = 2.0; });
    ASSERT_EQ(core.Start(), 0);
    RigidBodyRecord record;
    // Indices start at 0, so 6 is the seventh record. Its neighbours 5 and 7 must carry no mass,
    // which shows that the payload is entered once and that an index past the tool entry gives an
    // empty record.
    core.GetLinkBody(record, 6);
    EXPECT_EQ(record.values[9], 2.0);
    core.GetLinkBody(record, 5);
    EXPECT_EQ(record.values[9], 0.0);
    core.GetLinkBody(record, 7);
    EXPECT_EQ(record.values[9], 0.0);

    const CoordinateJet q[4] = {{0.3, 0.5, 0, 0}, {0.2, -0.4, 0, 0}, {-0.7, 0.9, 0, 0}, {0.1, 1.5, 0, 0}};
    double kinetic = 0.0, potential = 0.0;
    {
        // No dynamics model: the energies through the core's own call.
        fat::SideContext<CTrafoCore<KyS4D_CBBbC>> energy(core, {1, 1, 0, 0});
        ASSERT_EQ(core.ComputeEnergy(q, kinetic, potential, *energy.context), 0);
    }
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(fat::Forward(core, q), v, a, j);
    // The payload has neither inertia nor an offset of its centre, so it is a point mass at the
    // flange and the energy reduces to half the mass times the squared speed of the frame's
    // origin.
    EXPECT_NEAR(kinetic, 0.5e-6 * 2.0 * Dot(v, v), 1e-12 * (1.0 + kinetic));

    fat::SideContext<CTrafoCore<KyS4D_CBBbC>> side(core, {1, 0, 0, 0});
    for (int i = 0; i < 4; ++i) side.context->dofJets[i] = q[i];
    ASSERT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    // The passive angle is the negated sum of the pitch joints, -(0.2 - 0.7) = 0.5, reported
    // beside the four joints as an auxiliary output.
    EXPECT_EQ(side.context->auxOutputs[0], -(0.2 - 0.7));
    // The output is cleared so that the 0.5 expected at the end has to come from the inverse. The
    // same context is used again, and the frame state left by the forward serves as the target.
    // Elbow 2 and side 1 match the joints: the second pitch is -0.7 and the arm reaches forwards.
    side.context->auxOutputs[0] = 0.0;
    side.context->configRecord->half[0] = 2;
    side.context->configRecord->half[1] = 1;
    ASSERT_EQ(core.GetDofSide()->Inverse(*side.context), 0);
    EXPECT_NEAR(side.context->auxOutputs[0], 0.5, 1e-12);
}
