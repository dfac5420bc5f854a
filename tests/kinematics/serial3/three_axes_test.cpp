// The serial three-axis classes on the shared core: the planar arm's life
// cycle, checks, closed forms, configuration and direction flags; the
// Cartesian machine's free axes; the X-Y-C table; every order of the machine
// frame state against the product of the machines' transforms on seeded
// polynomial joint trajectories, the inverse of it, and the chart
// determinants against their closed forms.
#include "kinematics/serial3/three_axis_support.h"

#include "charts/classes/mcs_chart_classes.h"

#include <bit>
#include <cmath>
#include <type_traits>

namespace {

namespace tat = three_axis_test;
using tat::kPi;

// These bits are a quiet NaN. A NaN compares unequal even to itself, so the tests look at the
// result through std::bit_cast to uint64_t and compare the bit patterns.
constexpr uint64_t kNoValue = 0x7FF800001CCA11D0ull;
// The literal lies above the largest int32_t, so the cast turns it into the negative number with
// the same bits. That is the form in which the calls return their codes.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
constexpr int32_t kOutOfReach = static_cast<int32_t>(0x98118159u);

// Writes the three lengths in a single edit, where SetCoreParameter takes one length per call. The
// tests use it both before Start and on a started core.
void SetCccLengths(CTrafoCore<KyS3D_CCC>& core, double l1, double l2, double l3) {
    tat::EditModel(core, [&](CCccModel& m) {
        m.armLength[0] = l1, m.armLength[1] = l2, m.armLength[2] = l3;
    });
}

// A joint at rest: the jet holds position, velocity, acceleration and jerk in that order, and the
// last three stay zero.
CoordinateJet Pos(double q) { return {q, 0.0, 0.0, 0.0}; }

}  // namespace

// Walks the core through its states in order: no model yet, an edit open, then lengths set and
// started. Queries with a default answer work from the beginning, while whatever needs the model
// returns kParamNoValidModel until the lengths are in.
TEST(ThreeAxisCccCore, FreshCoreAnswersDefaultsAndStartRefusesAnOpenEdit) {
    CTrafoCore<KyS3D_CCC> core;
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetX()), kNoValue);
    EXPECT_EQ(core.GetBaseChartType(), 1541);
    EXPECT_EQ(core.GetFrameMode(), 1);
    EXPECT_EQ(core.GetMcsChartType(), 770u);
    const CoordinateJet q[3] = {Pos(0.1), Pos(0.2), Pos(0.3)};
    {
        // The four flags ask for position, velocity, acceleration and jerk in turn; {1, 0, 0, 0}
        // asks for the position alone.
        tat::SideContext<CTrafoCore<KyS3D_CCC>> side(core, {1, 0, 0, 0});
        for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
        EXPECT_EQ(core.GetDofSide()->Forward(*side.context), kParamNoValidModel);
    }
    double value = 0.0;
    EXPECT_EQ(core.GetCoreParameter(kPidArmLength1, sizeof value, &value), kParamNoValidModel);
    // The joints are numbered 0 to 2, so index 3 is one past the last.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetDofSide()->GetPosition(3)), kNoValue);

    {
        // The edit lives only within these braces, so it is gone before SetCccLengths changes the
        // model. Start has to be called while it is still alive, or the refusal is not reached.
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        EXPECT_EQ(core.Start(), kParamNoValidModel);
        // A refused Start must also leave the validation of commits switched off, not only return
        // its code.
        EXPECT_FALSE(core.parameters().validateOnCommit());
    }
    SetCccLengths(core, 1.0, 1.0, 0.5);
    ASSERT_EQ(core.Start(), 0);
    // A second Start on a started core succeeds again.
    EXPECT_EQ(core.Start(), 0);
    // The arm lengths have consecutive parameter ids, so +2 reads the third one, the 0.5 set
    // above.
    ASSERT_EQ(core.GetCoreParameter(kPidArmLength1 + 2, sizeof value, &value), 0);
    EXPECT_EQ(value, 0.5);
    // The coupling matrix values are the core's parameters too.
    ASSERT_EQ(core.GetCoreParameter(kPidCouplingMatrixValue1 + 3, sizeof value, &value), 0);
    EXPECT_EQ(value, 0.0);
    uint32_t enable = 0;
    ASSERT_EQ(core.GetCoreParameter(kPidCouplingMatrixEnable, sizeof enable, &enable), 0);
    EXPECT_EQ(enable, 1u);
}

// Each case builds its own core and sink, so the line count starts at zero and no earlier refusal
// can colour the next result.
TEST(ThreeAxisCccCore, RefusedLengthsTraceOnceAndKeepTheActiveBlock) {
    struct Case {
        uint32_t pid;
        double value;
        const char* text;  // null: accepted
    };
    // Zero marks the difference between the joints: it is refused for the inner arm and accepted
    // for the outer one. The NaN rows matter because a check written as "refuse if length <= 0"
    // would let a NaN through, every ordered comparison with it being false.
    const Case cases[] = {
        {kPidArmLength1, 0.0,
         "Invalid parameter in KyS3D_CCC (OID: 0x0000abcd)! Inner arm ArmLength must be > 0!"},
        {kPidArmLength1, std::nan(""),
         "Invalid parameter in KyS3D_CCC (OID: 0x0000abcd)! Inner arm ArmLength must be > 0!"},
        {kPidArmLength1 + 1, -2.0,
         "Invalid parameter in KyS3D_CCC (OID: 0x0000abcd)! Center arm ArmLength must be > 0!"},
        {kPidArmLength1 + 2, -1e-9,
         "Invalid parameter in KyS3D_CCC (OID: 0x0000abcd)! Outer arm ArmLength must be >= 0!"},
        {kPidArmLength1 + 2, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        CTrafoCore<KyS3D_CCC> core;
        trafo_test::RecordingSink sink;
        core.SetObjectId(0x0000ABCD);
        core.SetMessageSink(&sink);
        // The sink is already attached here, so the accepted case, which expects no lines at all,
        // also proves that setting valid lengths and starting stay silent.
        SetCccLengths(core, 1.0, 1.0, 0.5);
        ASSERT_EQ(core.Start(), 0);
        const int32_t code = core.SetCoreParameter(c.pid, sizeof c.value, &c.value);
        double back = 0.0;
        // Reads the value back after every attempt: an accepted one must be the new value, a
        // refused one the value from before.
        ASSERT_EQ(core.GetCoreParameter(c.pid, sizeof back, &back), 0);
        if (c.text == nullptr) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(sink.lines, 0);
            EXPECT_EQ(back, c.value);
            continue;
        }
        EXPECT_EQ(code, kInvalid) << c.text;
        EXPECT_EQ(sink.lines, 1);
        EXPECT_EQ(sink.lastTrace, 148u);
        EXPECT_STREQ(sink.lastText, c.text);
        // The values before the attempt were 1.0, 1.0 and 0.5, so a refused -1e-9 for the outer
        // arm reads back as 0.5 and a refused -2.0 for the center arm as 1.0.
        EXPECT_EQ(back, c.pid == kPidArmLength1 + 2 ? 0.5 : 1.0);
    }
}

TEST(ThreeAxisCccCore, EditOfABlockStillInUseIsRefused) {
    CTrafoCore<KyS3D_CCC> core;
    SetCccLengths(core, 1.0, 1.0, 0.5);
    ASSERT_EQ(core.Start(), 0);
    // A reader pins the active block; a commit makes it the pending one.
    ActiveModelGuard<CKinParamBlock<CCccModel>> reader(core.parameters());
    ASSERT_EQ(reader.result(), 0);
    const double l = 2.0;
    // The first change goes through despite the pin, since it does not touch the block being read.
    ASSERT_EQ(core.SetCoreParameter(kPidArmLength1, sizeof l, &l), 0);
    // With one block pinned and another one pending, a further edit is turned away. The offset
    // vector is stored through the same edits and so meets the same refusal.
    EXPECT_EQ(core.SetCoreParameter(kPidArmLength1 + 1, sizeof l, &l), kParamEditBusy);
    EXPECT_EQ(core.SetOffsetVector({0, 0, 1}), kParamEditBusy);
    // Releasing the pin is all that is needed; the same call that was refused above then succeeds.
    reader.Unpin();
    EXPECT_EQ(core.SetCoreParameter(kPidArmLength1 + 1, sizeof l, &l), 0);
}

TEST(ThreeAxisCcc, ClosedFormsReachAndConfiguration) {
    CTrafoCore<KyS3D_CCC> core;
    SetCccLengths(core, 1.0, 1.0, 0.5);
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[3] = {Pos(0.3), Pos(0.4), Pos(-0.2)};
    const FrameState s = tat::Forward(core, q);
    EXPECT_NEAR(s.pose.t.x, 2.158970, 5e-7);
    EXPECT_NEAR(s.pose.t.y, 1.179451, 5e-7);
    // Each link points along the sum of the joint angles up to it: 0.3, then 0.3 + 0.4 = 0.7, then
    // 0.7 - 0.2 = 0.5. The x value is 0.955336 + 0.764842 + 0.5 * 0.877583 = 2.158970.
    EXPECT_NEAR(s.pose.t.x, std::cos(0.3) + std::cos(0.7) + 0.5 * std::cos(0.5), 1e-15);
    EXPECT_NEAR(s.pose.t.y, std::sin(0.3) + std::sin(0.7) + 0.5 * std::sin(0.5), 1e-15);
    EXPECT_EQ(s.pose.t.z, 0.0);
    // The tool's heading is the sum of all three joints, read from the first column of the
    // rotation.
    EXPECT_NEAR(std::atan2(s.pose.R(1, 0), s.pose.R(0, 0)), 0.5, 1e-15);
    CoordinateJet back[3] = {};
    // Branch 2 is the elbow with a positive angle, here 0.4, so it returns the joints that made
    // the pose. Branch 1 below gives the negative elbow.
    ASSERT_EQ(tat::Inverse(core, s, 2, back), 0);
    EXPECT_LT(tat::MaxJetDiff(back, q), 1e-12);
    // The other elbow reaches the same pose.
    ASSERT_EQ(tat::Inverse(core, s, 1, back), 0);
    EXPECT_LT(back[1].pos, 0.0);
    EXPECT_LT(trafo_test::MaxPoseDiff(tat::Forward(core, back).pose, s.pose), 1e-12);

    // Full stretch: the kernel refuses; beyond the reach the pre-check does,
    // even with no order to compute.
    SetCccLengths(core, 1.0, 1.0, 0.0);
    const CoordinateJet zero[3] = {};
    const FrameState stretched = tat::Forward(core, zero);
    EXPECT_LT(geotest::MaxDiff(stretched.pose.t, Vec3{2, 0, 0}), 1e-15);
    // The sevens are markers: if they are still there after a refusal, the inverse wrote nothing.
    CoordinateJet out[3] = {Pos(7), Pos(7), Pos(7)};
    EXPECT_EQ(tat::Inverse(core, stretched, 2, out), kOutOfReach);
    EXPECT_EQ(out[0].pos, 7.0);
    // The reach itself still passes the pre-check: a target at exactly 2.0 with no order requested
    // returns 0, while 1e-9 further out is refused.
    EXPECT_EQ(tat::Inverse(core, stretched, 2, out, {0, 0, 0, 0}), 0);
    FrameState beyond = stretched;
    beyond.pose.t.x = 2.0 + 1e-9;
    EXPECT_EQ(tat::Inverse(core, beyond, 2, out, {0, 0, 0, 0}), kOutOfReach);
    EXPECT_EQ(out[0].pos, 7.0);

    struct Case {
        double q[3];
        int32_t branch, turns;
    };
    // The branch follows the elbow wrapped into [-pi, pi): 4 becomes 4 - 2 pi = -2.28, which is
    // negative and gives branch 1. The turns agree with floor((q1 + q2 + q3 + pi) / (2 pi)): the
    // sum 4 gives 1, the sum -4.5 gives -1, and pi itself already belongs to the next turn. A NaN
    // falls to branch 2 with no turns.
    const Case cases[] = {
        {{0, 4, 0}, 1, 1}, {{0, 1, 0}, 2, 0}, {{0, kPi, 0}, 1, 1}, {{0, -0.1, 0}, 1, 0},
        {{-3, -1, -0.5}, 1, -1}, {{0, std::nan(""), 0}, 2, 0},
    };
    for (const Case& c : cases) {
        McsConfiguration config = MakeMcsConfiguration();
        // A leftover value, to show that the call clears the turn count it has no use for.
        config.turns[1] = 9;
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.half[0], c.branch) << c.q[1];
        EXPECT_EQ(config.turns[0], c.turns) << c.q[1];
        EXPECT_EQ(config.turns[1], 0);
        EXPECT_EQ(config.kind, 5);
    }
    // A 1541 base frame's C angle counts: 180 degrees add pi.
    tat::EditModel(core, [](CCccModel& m) { m.baseCoords.values[5] = 180.0; });
    const double q1[3] = {0, 1, 0};
    McsConfiguration config = MakeMcsConfiguration();
    ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(q1, &config), 0);
    EXPECT_EQ(config.turns[0], 1);
    // Type 5 is the same chart as 1541: its C angle counts the same.
    tat::EditModel(core, [](CCccModel& m) { m.baseCoords.chartType = 5; });
    // A new configuration, so that the expected 1 cannot be left over from the call before. The
    // 180 degrees are still in the model, as only the chart type was edited.
    config = MakeMcsConfiguration();
    ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(q1, &config), 0);
    EXPECT_EQ(config.turns[0], 1);
    CTrafoCore<KyS3D_CCC> fresh;
    EXPECT_EQ(fresh.GetDofSide()->GetSolutionConfiguration(q1, &config), kParamNoValidModel);
}

// Runs all eight combinations of the three direction flags, with jets that are nonzero in every
// order, through the forward and back.
TEST(ThreeAxisCcc, DirectionFlagsTurnTheJointsAndEveryFlagSetRoundTrips) {
    geotest::Rng rng(5);
    for (int flags = 0; flags < 8; ++flags) {
        CTrafoCore<KyS3D_CCC> core;
        tat::EditModel(core, [&](CCccModel& m) {
            m.armLength[0] = 300, m.armLength[1] = 250, m.armLength[2] = 40;
            // Bit i of the loop counter is the flag of joint i: flags = 5 sets joints 0 and 2 and
            // clears joint 1.
            for (int i = 0; i < 3; ++i) m.jointFlag[i] = (flags >> i) & 1;
        });
        ASSERT_EQ(core.Start(), 0);
        for (int trial = 0; trial < 4; ++trial) {
            CoordinateJet q[3];
            // The elbow may land near 0 or pi, where the inverse is singular; the shift by 0.5
            // that follows takes it out of there, for example from 0.1 to 0.6. The shift changes
            // the position only.
            for (CoordinateJet& j : q) j = {rng.Uniform(-3, 3), rng.Uniform(-2, 2), rng.Uniform(-2, 2), rng.Uniform(-2, 2)};
            // Away from the stretched and folded arm.
            if (std::fabs(std::sin(q[1].pos)) < 0.2) q[1].pos += 0.5;
            const FrameState s = tat::Forward(core, q);
            // The branch has to be asked of the core. With the elbow's flag cleared the joint
            // turns the other way, so the sign of q[1] alone does not tell the branch.
            double positions[3] = {q[0].pos, q[1].pos, q[2].pos};
            McsConfiguration config = MakeMcsConfiguration();
            ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
            CoordinateJet back[3] = {};
            ASSERT_EQ(tat::Inverse(core, s, config.half[0], back), 0) << flags;
            // The inverse fixes an angle only up to full turns. This moves each one to the turn
            // nearest to the joint it came from: for q = 2.9 and back = -3.383 the rounded
            // quotient is 1 and 2 pi is added. The derivatives need no change.
            for (int i = 0; i < 3; ++i) back[i].pos += 2 * kPi * std::round((q[i].pos - back[i].pos) / (2 * kPi));
            EXPECT_LT(tat::MaxJetDiff(back, q), 1e-9 * 300) << flags << " " << trial;
        }
    }
    // Flag 2 false: (0, q, 0) moves as (0, -q, 0) with the flag true.
    CTrafoCore<KyS3D_CCC> plain, turned;
    SetCccLengths(plain, 1.0, 0.8, 0.3);
    SetCccLengths(turned, 1.0, 0.8, 0.3);
    tat::EditModel(turned, [](CCccModel& m) { m.jointFlag[1] = 0; });
    ASSERT_EQ(plain.Start(), 0);
    ASSERT_EQ(turned.Start(), 0);
    const CoordinateJet q[3] = {{0, 0, 0, 0}, {0.7, 1.1, -0.4, 2.0}, {0, 0, 0, 0}};
    // A reversed joint negates every order of its motion, so velocity, acceleration and jerk
    // change sign along with the position.
    const CoordinateJet minus[3] = {{0, 0, 0, 0}, {-0.7, -1.1, 0.4, -2.0}, {0, 0, 0, 0}};
    EXPECT_LT(trafo_test::MaxFrameStateDiff(tat::Forward(turned, q), tat::Forward(plain, minus)), 1e-15);
}

// Every order of the machine frame state against the product, and the
// inverse of that product back to the jets on the branch of the record.
template <class Class>
void CheckTrajectoryTruth(uint64_t seed) {
    // All random values come from this one generator in sequence: lengths, frames, then
    // polynomials. An added or moved draw changes every value after it for the same seed.
    geotest::Rng rng(seed);
    CTrafoCore<Class> core;
    double l[3] = {rng.Uniform(100, 300), rng.Uniform(80, 250), rng.Uniform(0, 60)};
    double s[3] = {1, 1, 1};
    Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tat::EditModel(core, [&](typename Class::Model& m) {
        tat::RandomFrames(rng, m);
        if constexpr (std::is_same_v<Class, KyS3D_CCC>) {
            for (int i = 0; i < 3; ++i) m.armLength[i] = l[i];
            // The elbow's flag is cleared in the model, and the sign given to the reference
            // product is turned to match. The two must be changed together.
            m.jointFlag[1] = 0;
            s[1] = -1;
        } else if constexpr (std::is_same_v<Class, KyS3D_XYZ>) {
            // A skewed gantry with axes of other than unit length.
            m.localAxis[0] = {2.0, 0.0, 0.0};
            m.localAxis[1] = {0.6, 0.8, 0.0};
            m.localAxis[2] = {0.1, -0.2, 0.5};
            for (int i = 0; i < 3; ++i) {
                // The reference uses unit axes: a joint value is the distance travelled, whatever
                // the length of the axis given. On the axis (2, 0, 0) a joint value of 10 moves
                // the carriage by 10, not 20.
                axes[i] = m.localAxis[i];
                NormalizeVec3(axes[i]);
            }
        } else {
            m.armLength = l[0];
        }
    });
    ASSERT_EQ(core.Start(), 0);
    // The reference product takes the frames and the offset as the started core reports them, so
    // both sides work from the same values.
    Frame3x4 base, tool;
    core.GetBaseFrame(base);
    core.GetToolFrame(tool);
    Vec3 offset;
    core.GetOffsetVector(offset);

    // The joints follow polynomials in time because their derivatives are known exactly, without
    // numerical differentiation.
    geotest::Poly4 poly[3];
    for (auto& p : poly)
        for (double& c : p.c) c = rng.Uniform(-1.5, 1.5);
    for (double t : {-0.7, 0.1, 0.9}) {
        CoordinateJet q[3];
        // Fills the whole jet, not only the position, and so relies on pos, vel, acc and jerk
        // lying one after the other. The constant shift of the elbow below leaves the derivatives
        // correct.
        for (int i = 0; i < 3; ++i) poly[i].At(t, &q[i].pos);
        if constexpr (std::is_same_v<Class, KyS3D_CCC>) {
            // Away from the stretched and folded arm.
            if (std::fabs(std::sin(q[1].pos)) < 0.3) q[1].pos += 0.6;
        } else {
            // Linear axes in millimetres.
            for (int i = 0; i < 2; ++i) q[i] = {100 * q[i].pos, 100 * q[i].vel, 100 * q[i].acc, 100 * q[i].jerk};
        }
        geotest::H4Jet product;
        if constexpr (std::is_same_v<Class, KyS3D_CCC>) product = tat::CccProduct(base, offset, tool, l, s, q);
        // The Cartesian machines' offset places their links only, never the tool.
        else if constexpr (std::is_same_v<Class, KyS3D_XYZ>) product = tat::XyzProduct(base, Vec3{}, tool, axes, q);
        else product = tat::XycProduct(base, Vec3{}, tool, l[0], q);
        const FrameState truth = geotest::StateOf(product);
        // The tolerance grows with the largest entry of the reference state, since the jerk terms
        // of arms in the hundreds are large. The added 1 keeps it from shrinking to nothing when
        // the entries are small.
        const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
        const FrameState state = tat::Forward(core, q);
        EXPECT_LT(trafo_test::MaxFrameStateDiff(state, truth), 1e-12 * scale) << seed << " " << t;

        double positions[3] = {q[0].pos, q[1].pos, q[2].pos};
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        CoordinateJet back[3] = {};
        // The inverse gets the reference state and not the core's own forward result, so an error
        // shared by forward and inverse cannot cancel out.
        ASSERT_EQ(tat::Inverse(core, truth, config.half[0], back), 0);
        // Full turns are evened out only for the axes with this DOF code. On a linear axis the
        // same step would hide any error that is a multiple of 2 pi.
        for (int i = 0; i < 3; ++i)
            if (Class::DofCodes()[i] == 0x64)
                back[i].pos += 2 * kPi * std::round((q[i].pos - back[i].pos) / (2 * kPi));
        double jetScale = 1.0;
        for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
        EXPECT_LT(tat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
    }
}

TEST(ThreeAxisTrajectories, EveryOrderEqualsTheProductAndTheInverseReturnsTheJets) {
    // Each class has its own seeds, and with them its own lengths, frames and motions.
    for (uint64_t seed : {1, 2, 3}) CheckTrajectoryTruth<KyS3D_CCC>(seed);
    for (uint64_t seed : {4, 5}) CheckTrajectoryTruth<KyS3D_XYZ>(seed);
    for (uint64_t seed : {6, 7}) CheckTrajectoryTruth<KyS3D_XYC>(seed);
}

// The Cartesian machines' offset vector places their carriages, not the tool.
TEST(ThreeAxisOffset, TheOffsetMovesOnlyTheLinks) {
    const Vec3 o = {5, 6, 7};
    const double xyz[3] = {40, -25, 60};
    trafo_test::ExpectOffsetMovesOnlyTheLinks<KyS3D_XYZ>(
        [](CXyzModel& m) {
            m.localAxis[1] = {0.6, 0.8, 0.0};
            m.localAxis[2] = {0.1, -0.2, 0.5};
        },
        xyz, o);
    // The third value is an angle in radians, unlike the two distances before it. With it and the
    // arm away from zero, the pose depends on the rotation as well.
    const double xyc[3] = {40, -25, 0.7};
    trafo_test::ExpectOffsetMovesOnlyTheLinks<KyS3D_XYC>([](CXycModel& m) { m.armLength = 120; }, xyc, o);
}

// The branch is named directly from the sign of the elbow, as the flags are left at their
// defaults. The joints are chosen within half a turn of zero, so they are compared without evening
// out full turns.
TEST(ThreeAxisTrajectories, BothElbowsOfThePlanarArmReturnTheirJets) {
    CTrafoCore<KyS3D_CCC> core;
    SetCccLengths(core, 300, 250, 40);
    ASSERT_EQ(core.Start(), 0);
    for (double elbow : {1.2, -1.2}) {
        const CoordinateJet q[3] = {{0.4, 0.3, -1.2, 4.0}, {elbow, -0.5, 0.8, -3.0}, {-2.0, 1.0, 0.5, 0.2}};
        const FrameState s = tat::Forward(core, q);
        CoordinateJet back[3] = {};
        ASSERT_EQ(tat::Inverse(core, s, elbow < 0 ? 1 : 2, back), 0);
        EXPECT_LT(tat::MaxJetDiff(back, q), 1e-9) << elbow;
    }
}

TEST(ThreeAxisCharts, DeterminantsHaveTheirClosedForms) {
    CTrafoCore<KyS3D_CCC> ccc;
    tat::EditModel(ccc, [](CCccModel& m) {
        m.armLength[0] = 300, m.armLength[1] = 250, m.armLength[2] = 40;
        // One reversed joint flips the sign of the determinant, which is where the factor -1.0 in
        // the expected value comes from.
        m.jointFlag[0] = 0;
    });
    ASSERT_EQ(ccc.Start(), 0);
    CTrafoCore<KyS3D_XYZ> xyz;
    tat::EditModel(xyz, [](CXyzModel& m) {
        m.localAxis[1] = {0.5, 1.0, 0.0};
        m.localAxis[2] = {0.0, 0.3, 2.0};
    });
    ASSERT_EQ(xyz.Start(), 0);
    CTrafoCore<KyS3D_XYC> xyc;
    tat::EditModel(xyc, [](CXycModel& m) { m.armLength = 75; });
    ASSERT_EQ(xyc.Start(), 0);
    // det N of the unit axes.
    const double n1[3] = {0.5 / std::sqrt(1.25), 1.0 / std::sqrt(1.25), 0.0};
    const double n2[3] = {0.0, 0.3 / std::sqrt(4.09), 2.0 / std::sqrt(4.09)};
    // With the first axis along x, the determinant shrinks to the 2x2 part in y and z: 0.894427 *
    // 0.988936 = 0.88453. It holds no joint value, so it is the same for every q2.
    const double detN = 1.0 * (n1[1] * n2[2] - n1[2] * n2[1]);
    for (double q2 : {0.4, -2.0, 1.3}) {
        const double q[3] = {0.7, q2, -0.9};
        RtVector<double> rows;
        ASSERT_EQ(ccc.GetChartJacobian(q, rows), 0);
        // The first entry is the determinant. The outer length of 40 does not enter, and for q2 =
        // 0.4 the value is -75000 * 0.389418 = -29206, which is why the tolerance is wider than
        // for the other two machines.
        EXPECT_NEAR(rows[0], -1.0 * 300 * 250 * std::sin(q2), 1e-6) << q2;
        ASSERT_EQ(xyz.GetChartJacobian(q, rows), 0);
        EXPECT_NEAR(rows[0], detN, 1e-9) << q2;
        ASSERT_EQ(xyc.GetChartJacobian(q, rows), 0);
        // The arm of 75 shifts the origin as C turns, but this adds only multiples of the two
        // linear columns to the third and leaves the determinant at 1.
        EXPECT_NEAR(rows[0], 1.0, 1e-9) << q2;
    }
}

TEST(ThreeAxisXyz, FreeAxesChecksAndTheInverseOfAnyTarget) {
    CTrafoCore<KyS3D_XYZ> core;
    trafo_test::RecordingSink sink;
    core.SetObjectId(0x0000ABCD);
    core.SetMessageSink(&sink);
    // The default axes already form a valid set, so the machine starts without any edit.
    ASSERT_EQ(core.Start(), 0);
    const Vec3 a2 = {0.6, 0.8, 0.0};
    ASSERT_EQ(core.SetCoreParameter(kPidLocalAxis1 + 1, sizeof a2, &a2), 0);
    const CoordinateJet q[3] = {Pos(0), Pos(1), Pos(0)};
    const FrameState s = tat::Forward(core, q);
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{0.6, 0.8, 0.0}), 1e-15);
    CoordinateJet back[3] = {};
    ASSERT_EQ(tat::Inverse(core, s, 0, back), 0);
    EXPECT_LT(tat::MaxJetDiff(back, q), 1e-15);

    // A left-handed set is refused with its message; the axes stay.
    const Vec3 down = {0.0, 0.0, -1.0};
    EXPECT_EQ(core.SetCoreParameter(kPidLocalAxis1 + 2, sizeof down, &down), kInvalid);
    EXPECT_EQ(sink.lines, 1);
    EXPECT_STREQ(sink.lastText,
                 "Invalid parameter in KyS3D_XYZ (OID: 0x0000abcd)! Local axis must be linearly independent!");
    Vec3 axis = {};
    ASSERT_EQ(core.GetCoreParameter(kPidLocalAxis1 + 2, sizeof axis, &axis), 0);
    EXPECT_EQ(axis.z, 1.0);
    // The refusal drops only its own change: the second axis, accepted earlier, must still be
    // there, and the forward must still use it.
    ASSERT_EQ(core.GetCoreParameter(kPidLocalAxis1 + 1, sizeof axis, &axis), 0);
    EXPECT_EQ(axis.x, 0.6);
    EXPECT_LT(geotest::MaxDiff(tat::Forward(core, q).pose.t, Vec3{0.6, 0.8, 0.0}), 1e-15);
    // No coupling parameters in this class.
    const uint32_t enable = 1;
    EXPECT_EQ(core.SetCoreParameter(kPidCouplingMatrixEnable, sizeof enable, &enable),
              static_cast<int32_t>(0x98110703u));

    // The target's rotation does not enter; its origin's motion does.
    FrameState target = s;
    // The angular velocity is kept at zero, so the two targets compared below differ in their
    // rotation and in nothing else.
    target.vel = {{1, 2, 3}, {0, 0, 0}};
    FrameState turned = target;
    RotationAboutX(turned.pose.R, 0.8);
    CoordinateJet plain[3] = {}, rotated[3] = {};
    ASSERT_EQ(tat::Inverse(core, target, 0, plain), 0);
    ASSERT_EQ(tat::Inverse(core, turned, 0, rotated), 0);
    EXPECT_LT(tat::MaxJetDiff(plain, rotated), 1e-15);

    // Missing output, and the configuration that writes nothing.
    {
        tat::SideContext<CTrafoCore<KyS3D_XYZ>> side(core, {1, 1, 0, 0});
        side.context->toolFrameState = s;
        // The frame state is filled in and only the jets are missing. They are the output of
        // Inverse but the input of Forward, and both answer with the same code.
        side.context->dofJets = nullptr;
        EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), static_cast<int32_t>(0x98118FB4u));
        EXPECT_EQ(core.GetDofSide()->Forward(*side.context), static_cast<int32_t>(0x98118FB4u));
    }
    McsConfiguration config = MakeMcsConfiguration();
    // These values must survive the call. This machine has one solution per target, so it reports
    // success without touching the configuration, and a caller has to set the fields beforehand.
    config.half[0] = 7, config.turns[0] = 3;
    const double positions[3] = {1, 2, 3};
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
    EXPECT_EQ(config.half[0], 7);
    EXPECT_EQ(config.turns[0], 3);

    // With only the velocity flag the inverse leaves acceleration and jerk.
    CoordinateJet partial[3] = {{0, 0, 5, 6}, {0, 0, 5, 6}, {0, 0, 5, 6}};
    ASSERT_EQ(tat::Inverse(core, target, 0, partial, {0, 1, 0, 0}), 0);
    EXPECT_EQ(partial[0].acc, 5.0);
    EXPECT_EQ(partial[2].jerk, 6.0);
}

TEST(ThreeAxisXyz, AxesOfAnyLengthInvertTheForward) {
    CXyzModel m;
    m.localAxis[1] = {1, 1, 0};
    m.localAxis[2] = {0, 0, 2};
    ASSERT_EQ(m.ParameterCheck(nullptr), 0);
    // The derived values fill axisMatrixInverse, so this has to run before the matrix is read
    // below.
    ASSERT_EQ(m.DerivedValues(), 0);
    // The model's inverse of the axes as given maps (1, 1, 0) to (0, 1, 0).
    const double p[3] = {1, 1, 0};
    for (int r = 0; r < 3; ++r) {
        const double v = m.axisMatrixInverse[r][0] * p[0] + m.axisMatrixInverse[r][1] * p[1] + m.axisMatrixInverse[r][2] * p[2];
        EXPECT_NEAR(v, r == 1 ? 1.0 : 0.0, 1e-15) << r;
    }
    CTrafoCore<KyS3D_XYZ> core;
    tat::EditModel(core, [](CXyzModel& x) {
        // Axes of lengths 3, 1.414 and about 2.01, none of them a unit vector, must still return
        // the joint values in every order.
        x.localAxis[0] = {3, 0, 0};
        x.localAxis[1] = {1, 1, 0};
        x.localAxis[2] = {0.2, 0, 2};
    });
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[3] = {{10, 1, 2, 3}, {-20, 4, 5, 6}, {30, 7, 8, 9}};
    CoordinateJet back[3] = {};
    ASSERT_EQ(tat::Inverse(core, tat::Forward(core, q), 0, back), 0);
    EXPECT_LT(tat::MaxJetDiff(back, q), 1e-12);
    // A dependent set and a NaN are refused.
    CXyzModel dependent;
    // Two equal axes make the determinant zero. The NaN afterwards replaces the copied axis, so it
    // is refused on its own account.
    dependent.localAxis[2] = dependent.localAxis[0];
    EXPECT_EQ(dependent.ParameterCheck(nullptr), kInvalid);
    dependent.localAxis[2] = {0, 0, std::nan("")};
    EXPECT_EQ(dependent.ParameterCheck(nullptr), kInvalid);
}

TEST(ThreeAxisXyc, ArmClosedFormsRatesAndCheck) {
    CTrafoCore<KyS3D_XYC> core;
    trafo_test::RecordingSink sink;
    core.SetObjectId(0x0000ABCD);
    core.SetMessageSink(&sink);
    tat::EditModel(core, [](CXycModel& m) { m.armLength = 100; });
    ASSERT_EQ(core.Start(), 0);
    // A quarter turn swings the arm from x to y, so the origin goes to (10 + 0, 20 + 100) = (10,
    // 120). The comparison needs a small tolerance because the cosine of kPi / 2 is not exactly
    // zero in a double.
    const CoordinateJet q[3] = {Pos(10), Pos(20), Pos(kPi / 2)};
    const FrameState s = tat::Forward(core, q);
    EXPECT_NEAR(s.pose.t.x, 10.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 120.0, 1e-12);
    EXPECT_EQ(s.pose.t.z, 0.0);
    RotationMatrix rz;
    RotationAboutZ(rz, kPi / 2);
    EXPECT_LT(geotest::MaxDiff(s.pose.R, rz), 1e-15);
    CoordinateJet back[3] = {};
    ASSERT_EQ(tat::Inverse(core, s, 0, back), 0);
    EXPECT_LT(tat::MaxJetDiff(back, q), 1e-12);

    // Only C moves, at rate 1 with the arm along x, so the origin moves at 1 * 100 in the y
    // direction.
    const CoordinateJet turning[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}};
    const FrameState r = tat::Forward(core, turning, {1, 1, 0, 0});
    Vec3 v, a;
    OriginVelAccOfFrameState(r, v, a);
    EXPECT_LT(geotest::MaxDiff(v, Vec3{0, 100, 0}), 1e-12);
    EXPECT_EQ(r.vel.w.z, 1.0);

    for (double bad : {-0.001, std::nan("")}) {
        // The core and its sink serve both values, so the count is reset before each one.
        sink.lines = 0;
        EXPECT_EQ(core.SetCoreParameter(kPidArmLength1, sizeof bad, &bad), kInvalid);
        EXPECT_EQ(sink.lines, 1);
        EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS3D_XYC (OID: 0x0000abcd)! ArmLength must be >= 0!");
        double arm = 0.0;
        ASSERT_EQ(core.GetCoreParameter(kPidArmLength1, sizeof arm, &arm), 0);
        EXPECT_EQ(arm, 100.0);
    }
    // Negative zero compares equal to zero and therefore passes the >= 0 check. It leaves the arm
    // at zero from here on, which is why the inverses below are compared with each other and not
    // with q.
    const double negativeZero = -0.0;
    EXPECT_EQ(core.SetCoreParameter(kPidArmLength1, sizeof negativeZero, &negativeZero), 0);
    // A target's height and tilt do not enter.
    FrameState tilted = s;
    tilted.pose.t.z = 40;
    RotationMatrix ry;
    RotationAboutY(ry, 0.3);
    // The tilt is about the tool's own y axis, after the turn about z. The x axis becomes (0, cos
    // 0.3, -sin 0.3), whose direction in the plane is still a quarter turn.
    PostMultiplyRotation(tilted.pose.R, ry);
    CoordinateJet plain[3] = {}, other[3] = {};
    ASSERT_EQ(tat::Inverse(core, s, 0, plain, {1, 0, 0, 0}), 0);
    ASSERT_EQ(tat::Inverse(core, tilted, 0, other, {1, 0, 0, 0}), 0);
    EXPECT_LT(tat::MaxJetDiff(plain, other), 1e-12);
}

TEST(ThreeAxisModels, StaticFramesOfThePlanarChart) {
    CCccModel m;
    m.baseOffset = {0, 0, 50};
    ASSERT_EQ(m.ApplyModelBaseParams(nullptr), 0);
    RtSharedPtr<CMcsChart> chart = CreateXycChart();
    ASSERT_TRUE(chart);
    ASSERT_EQ(UpdateStaticFramesPlanar(m, kIdentityFrame, kIdentityFrame, *chart), 0);
    // The unchecked cast relies on CreateXycChart making a framed chart. The reference stays bound
    // to that chart, so after the second update below it shows the new frames.
    auto& framed = static_cast<CMcsFramedChart&>(*chart);
    EXPECT_EQ(framed.left.present, 1);
    EXPECT_EQ(framed.right.present, 1);
    // The rotation is tested alone with a zero translation, as the real one carries the height of
    // 50.
    EXPECT_TRUE(IsIdentityFrame(Frame3x4{framed.left.frame.R, {0, 0, 0}}));
    EXPECT_LT(geotest::MaxDiff(framed.left.frame.t, Vec3{0, 0, 50}), 1e-15);
    EXPECT_TRUE(IsIdentityFrame(framed.right.frame));
    EXPECT_EQ(CreateXyzChart()->GetChartType(), 768u);
    EXPECT_EQ(chart->GetChartType(), 770u);

    // A base frame whose x axis points up: the planar angle turns a quarter.
    Frame3x4 f = kIdentityFrame;
    // A turn of -pi/2 about y takes x to (0, 0, 1), so x has no direction left in the horizontal
    // plane.
    RotationAboutY(f.R, -kPi / 2);
    ASSERT_EQ(UpdateStaticFramesPlanar(m, f, kIdentityFrame, *chart), 0);
    RotationMatrix expected = f.R, rz;
    RotationAboutZ(rz, -kPi / 2);
    PostMultiplyRotation(expected, rz);
    EXPECT_LT(geotest::MaxDiff(framed.left.frame.R, expected), 1e-12);
    // The left frame is turned back by a quarter about z and the right one forward by a quarter,
    // so around a pure turn about z the two cancel.
    RotationAboutZ(rz, kPi / 2);
    EXPECT_LT(geotest::MaxDiff(framed.right.frame.R, rz), 1e-12);
}

// The node's chart (made with the frames around the node, as a chain makes it) turns the forward's pose into
// XYC coordinates and back into the same pose: the base frame's height and tilt and the offset live in the
// chart's static frames. The workspace samples come back through the same chart.
TEST(ThreeAxisCcc, NodeChartGivesBackThePosesOfTheForward) {
    CTrafoCore<KyS3D_CCC> core;
    SetCccLengths(core, 1.0, 1.0, 0.5);
    ASSERT_EQ(core.Start(), 0);
    Frame3x4 base = kIdentityFrame;
    RotationAboutX(base.R, 0.2);
    base.t = {5.0, -3.0, 20.0};
    ASSERT_EQ(core.SetBaseFrame(base), 0);
    ASSERT_EQ(core.SetOffsetVector({0.0, 0.0, 50.0}), 0);
    // The chart is made after the base frame and the offset are set, since both end up in its
    // static frames.
    RtSharedPtr<CMcsChart> chart = core.CreateNodeChart(kIdentityFrame, kIdentityFrame);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->GetChartType(), 770u);
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    McsConfiguration status = MakeMcsConfiguration();
    const double cases[2][3] = {{0.3, 0.4, -0.2}, {-1.1, 2.0, 0.7}};
    for (const auto& q : cases) {
        const CoordinateJet jets[3] = {Pos(q[0]), Pos(q[1]), Pos(q[2])};
        const FrameState s = tat::Forward(core, jets, {1, 0, 0, 0});
        // The height comes from the base and the tilted offset: 20 + 50 * cos(0.2) = 69.0. The arm
        // of total length 2.5 changes it by at most 2.5 * sin(0.2) = 0.5.
        EXPECT_GT(s.pose.t.z, 50.0);
        CoordinateJet xyc[3] = {};
        ASSERT_EQ(chart->ConvertFromFrameState(&request, &s, &status, xyc), S_OK_);
        FrameState back;
        IdentityFrameState(back);
        ASSERT_EQ(chart->ConvertToFrameState(&request, xyc, &status, &back), S_OK_);
        EXPECT_LT(trafo_test::MaxPoseDiff(back.pose, s.pose), 1e-12);

    }
    // One grid point (the standalone core's axes map to its DOFs at rest):
    // the sample's chart values are its pose's in the node's chart.
    const GridAxisRange grid[3] = {{0.5, 0.5, 1.0}, {0.5, 0.5, 1.0}, {0.5, 0.5, 1.0}};
    RtVector<GridSample> samples;
    core.SampleJointSpace(samples, grid, 3);
    ASSERT_EQ(samples.Count(), 1u);
    EXPECT_GT(samples[0].pose.t.z, 50.0);
    CoordinateJet sampled[3] = {};
    // The sample supplies positions only; the rates stay zero from the initialization.
    for (int i = 0; i < 3; ++i) sampled[i].pos = samples[0].chartValues[i];
    FrameState back;
    IdentityFrameState(back);
    ASSERT_EQ(chart->ConvertToFrameState(&request, sampled, &status, &back), S_OK_);
    EXPECT_LT(trafo_test::MaxPoseDiff(back.pose, samples[0].pose), 1e-12);
}

TEST(ThreeAxisModels, BuilderSplitsTheLinksIntoLengthsAndOffset) {
    // Each link is split by direction: the x parts become arm lengths and the z parts add up to
    // the offset, 10 + 20 + 5 = 35.
    const Vec3 links[3] = {{300, 0, 10}, {250, 0, 20}, {0, 0, 5}};
    const uint8_t directions[3] = {1, 0, 1};
    Frame3x4 tool = kIdentityFrame;
    tool.t = {40, 3, 7};
    // The builder changes the tool passed in: its x of 40 moves into the outer arm, 0 + 40 = 40,
    // and is set to zero there. Its y stays, and its z of 7 is not part of the offset.
    RtSharedPtr<CTrafoCore<KyS3D_CCC>> core = CreateS3dCccCoreFromLinks(links, directions, tool);
    ASSERT_TRUE(core);
    EXPECT_EQ(tool.t.x, 0.0);
    EXPECT_EQ(tool.t.y, 3.0);
    ASSERT_EQ(core->Start(), 0);
    double l[3] = {};
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(core->GetCoreParameter(kPidArmLength1 + i, sizeof l[i], &l[i]), 0);
    EXPECT_EQ(l[0], 300.0);
    EXPECT_EQ(l[1], 250.0);
    EXPECT_EQ(l[2], 40.0);
    Vec3 offset;
    core->GetOffsetVector(offset);
    EXPECT_LT(geotest::MaxDiff(offset, Vec3{0, 0, 35}), 1e-15);
    // The direction flags are read from the active model through a guard, which keeps the block
    // pinned until the test ends.
    ActiveModelGuard<CKinParamBlock<CCccModel>> guard(core->parameters());
    EXPECT_EQ(guard->model.jointFlag[0], 1);
    EXPECT_EQ(guard->model.jointFlag[1], 0);
}

TEST(ThreeAxisModels, DynamicsPredicates) {
    struct Case {
        double m3, izz3, m4, izz4;
        bool planar, cartesian;
    };
    // The rows sit on both sides of the limits: a mass of 1e-9 and an inertia of 1e-12 do not
    // count yet, twice as much does. The planar machines need a mass and an inertia, which may be
    // on different links as in the fifth row; the Cartesian one needs only a mass.
    const Case cases[] = {
        {0, 0, 2, 0, false, true},       {0, 0, 2, 1e-12, false, true}, {0, 0, 2, 2e-12, true, true},
        {1e-9, 1, 0, 0, false, false},   {2e-9, 0, 0, 1, true, true},   {0, 5, 0, 5, false, false},
    };
    for (const Case& c : cases) {
        CCccModel ccc;
        CXyzModel xyz;
        CXycModel xyc;
        // The casts to the common base let one loop give all three models the same two bodies.
        for (CFiveLinkModel* m : {static_cast<CFiveLinkModel*>(&ccc), static_cast<CFiveLinkModel*>(&xyz),
                                  static_cast<CFiveLinkModel*>(&xyc)}) {
            m->linkBody[3].values[9] = c.m3, m->linkBody[3].values[2] = c.izz3;
            m->linkBody[4].values[9] = c.m4, m->linkBody[4].values[2] = c.izz4;
        }
        EXPECT_EQ(ccc.HasDynamicsParameters(), c.planar) << c.m3 << " " << c.m4;
        EXPECT_EQ(xyc.HasDynamicsParameters(), c.planar) << c.m3 << " " << c.m4;
        EXPECT_EQ(xyz.HasDynamicsParameters(), c.cartesian) << c.m3 << " " << c.m4;
    }
}

TEST(ThreeAxisCreators, EachClassIdMakesItsCore) {
    struct Case {
        uint32_t id;
        uint32_t chart;
    };
    const Case cases[] = {{0x05010130, 770}, {0x05010144, 770}, {0x05010088, 768}, {0x05010100, 770}};
    for (const Case& c : cases) {
        RtSharedPtr<CTrafoCoreBase> core = CreateThreeAxisCore(c.id);
        ASSERT_TRUE(core) << std::hex << c.id;
        EXPECT_EQ(core->GetDofSide()->GetCount(), 3u);
    }
    // An id next to a known one must give an empty pointer, not some default core.
    EXPECT_FALSE(CreateThreeAxisCore(0x05010131));
}
