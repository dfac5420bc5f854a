// The serial two-axis classes XY, XC, ZC and refXC on the shared core: their
// closed forms, checks and workspace refusals, the configuration words,
// the axis coupling, and along seeded polynomial joint trajectories every
// order of the machine frame state against finite differences of the
// closed-form poses, inverse after forward on both branches, and the chart
// determinants.
#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/rotating_coordinates.h"
#include "kinematics/serial12/two_linear_axes.h"

#include "kinematics/base/trafo_test_support.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {
namespace two_axes_test_detail {

constexpr double kPi = 3.14159265358979323846;
// Both codes have the top bit set, so they are written as unsigned literals and cast. As int32_t
// they are negative and compare directly with the signed return codes.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
constexpr int32_t kReach = static_cast<int32_t>(0x98118159u);

// Claims, edits, commits and starts.
template <class Class, class Edit>
void StartWith(CTrafoCore<Class>& core, Edit edit) {
    // ASSERT macros return from this helper only. A failed claim or start marks the test as
    // failed, but the calling test still runs on after StartWith.
    auto claim = core.parameters().BeginParameterEdit();
    ASSERT_NE(claim.block(), nullptr);
    edit(claim.block()->model);
    ASSERT_EQ(claim.Commit(), 0);
    claim.Release();
    ASSERT_EQ(core.Start(), 0);
}

// The list fills the slots in order: position, velocity, acceleration, jerk. {1, 1, 0, 0} asks for
// position and velocity. Slots beyond a shorter list keep the default request, and a list longer
// than r.orders would write past its end.
KinEvalRequest Orders(std::initializer_list<uint8_t> orders) {
    KinEvalRequest r = KinematicDefaultRequest();
    int i = 0;
    for (uint8_t o : orders) r.orders[i++] = o;
    return r;
}

template <class Core>
int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, const KinEvalRequest& r = Orders({1, 1, 1, 1})) {
    // Works on a copy, so the caller's jets stay usable as the reference for a later comparison
    // with the inverse.
    CoordinateJet jets[2] = {q[0], q[1]};
    return core.GetDofFrameMapping()->ForwardWithContext(r, jets, nullptr, out);
}

template <class Core>
int32_t Inverse(Core& core, const FrameState& s, CoordinateJet* out, int32_t elbow = 0,
                const KinEvalRequest& r = Orders({1, 1, 1, 1})) {
    McsConfiguration config = MakeMcsConfiguration();
    // The elbow selects the solution branch and is the only field changed from the fresh
    // configuration. Classes with a single solution are called with 0.
    config.half[0] = elbow;
    return core.GetDofFrameMapping()->InverseWithContext(r, s, &config, out);
}

// The class's inverse step alone on the caller's jets, so what it leaves
// unwritten stays visible (the pipeline first loads the current values).
template <class Core>
int32_t InverseInPlace(Core& core, const FrameState& s, CoordinateJet* jets, int32_t elbow,
                       const KinEvalRequest& r) {
    McsConfiguration config = MakeMcsConfiguration();
    config.half[0] = elbow;
    CalcContext* context = core.GetDofSide()->AcquireContext(r);
    if (context == nullptr) return kTrafoNoFreeContext;
    // The context points straight at the caller's array, so every write of the inverse step lands
    // there and sentinel values show what it left alone. The local config is only pointed to as
    // well, which is why the context is used and released before this function returns.
    context->dofJets = jets;
    context->configRecord = &config;
    context->toolFrameState = s;
    const int32_t code = core.GetDofSide()->Inverse(*context);
    // Released whatever the code was, as refusals are an expected result here and many calls
    // follow one another on the same core.
    core.GetDofSide()->ReleaseContext(context);
    return code;
}

FrameState StateAt(const Vec3& t) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = t;
    return s;
}

}  // namespace two_axes_test_detail

namespace tat = two_axes_test_detail;

}  // namespace

// With the angle a, x = q1 - sin(a) q2 and y = cos(a) q2: the first slide runs along x and the
// second is turned from y by a.
TEST(TwoLinearAxes, SkewedSlidesBothWaysAndTheirVelocityColumns) {
    CTrafoCore<KyS2D_XY> core;
    tat::StartWith(core, [](CXyModel& m) { m.axisAngle = 30.0; });
    const CoordinateJet q[2] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    FrameState s;
    ASSERT_EQ(tat::Forward(core, q, s, tat::Orders({1, 0, 0, 0})), 0);
    // At 30 degrees x = 1 - 0.5 * 2 = 0 and y = 0.8660254 * 2 = 1.7320508.
    EXPECT_NEAR(s.pose.t.x, 0.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 1.7320508, 1e-7);
    EXPECT_EQ(s.pose.t.z, 0.0);
    EXPECT_TRUE(IsIdentityFrame(Frame3x4{s.pose.R, {0, 0, 0}}));
    CoordinateJet back[2] = {};
    ASSERT_EQ(tat::Inverse(core, s, back, 0, tat::Orders({1, 0, 0, 0})), 0);
    EXPECT_NEAR(back[0].pos, 1.0, 1e-12);
    EXPECT_NEAR(back[1].pos, 2.0, 1e-12);
    // q1 = x + tan(a) y, q2 = y / cos(a).
    ASSERT_EQ(tat::Inverse(core, tat::StateAt({2, 3, 0}), back, 0, tat::Orders({1, 0, 0, 0})), 0);
    // For the point (2, 3) this gives q1 = 3.7320508 and q2 = 3.4641016.
    EXPECT_NEAR(back[0].pos, 2.0 + 0.5773503 * 3.0, 1e-6);
    EXPECT_NEAR(back[1].pos, 1.1547005 * 3.0, 1e-6);

    // Velocity columns of the chart rows: axis 1 along x, axis 2 turned.
    const double positions[2] = {1.0, 2.0};
    RtVector<double> rows;
    ASSERT_EQ(core.GetChartJacobian(positions, rows), 0);
    // Five entries: rows[0] is the determinant, checked in ChartDeterminants, followed by the 2x2
    // matrix row by row. rows[1] and rows[2] are the x rates of axes 1 and 2, rows[3] and rows[4]
    // their y rates.
    ASSERT_EQ(rows.Count(), 5u);
    EXPECT_NEAR(rows[1], 1.0, 1e-12);
    EXPECT_NEAR(rows[3], 0.0, 1e-12);
    EXPECT_NEAR(rows[2], -0.5, 1e-12);
    EXPECT_NEAR(rows[4], 0.8660254, 1e-7);

    // A velocity request writes position and velocity only.
    CoordinateJet marked[2] = {{0, 0, 7, 7}, {0, 0, 7, 7}};
    FrameState moving = tat::StateAt({2, 3, 0});
    moving.vel.v = {1, 1, 0};
    ASSERT_EQ(tat::InverseInPlace(core, moving, marked, 0, tat::Orders({1, 1, 0, 0})), 0);
    // The y velocity of 1 needs 1 / cos(30 deg) = 1.1547005 on the second slide.
    EXPECT_NEAR(marked[1].vel, 1.1547005, 1e-6);
    EXPECT_EQ(marked[0].acc, 7.0);
    EXPECT_EQ(marked[1].jerk, 7.0);
}

TEST(TwoLinearAxes, RefusedAnglesKeepTheOldParameters) {
    trafo_test::RecordingSink sink;
    CTrafoCore<KyS2D_XY> fresh;
    fresh.SetMessageSink(&sink);
    fresh.SetObjectId(0x0501ABCD);
    {
        // The inner scope ends the claim before Start. The commit result is not checked, because
        // the refusal under test is the one Start returns.
        auto claim = fresh.parameters().BeginParameterEdit();
        claim.block()->model.axisAngle = 45.0;
        claim.Commit();
    }
    EXPECT_EQ(fresh.Start(), tat::kInvalid);
    EXPECT_EQ(sink.lines, 1);

    CTrafoCore<KyS2D_XY> core;
    core.SetMessageSink(&sink);
    core.SetObjectId(0x0501ABCD);
    tat::StartWith(core, [](CXyModel& m) { m.axisAngle = 30.0; });
    // The limit itself is refused on both sides. NaN needs its own case because it makes every
    // ordered comparison false, so a check of the form "refuse if larger" would let it pass. At 90
    // degrees the cosine the inverse divides by vanishes.
    const double refused[] = {45.0, -45.0, std::numeric_limits<double>::quiet_NaN(), 90.0};
    for (double angle : refused) {
        // The sink is shared with the first core and already holds its line, so each refusal is
        // counted relative to the number before it.
        const int before = sink.lines;
        EXPECT_EQ(core.SetCoreParameter(kPidXyAxisAngle, sizeof angle, &angle), tat::kInvalid) << angle;
        EXPECT_EQ(sink.lines, before + 1);
        EXPECT_EQ(sink.lastTrace, 0x94u);
        EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS2D_XY (OID: 0x0501abcd)!");
        const CoordinateJet q[2] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
        FrameState s;
        // Forward must still work with 30 degrees after each refusal. Had 45 been taken over, y
        // would be 1.4142136 instead of 1.7320508.
        ASSERT_EQ(tat::Forward(core, q, s), 0);
        EXPECT_NEAR(s.pose.t.y, 1.7320508, 1e-7) << angle;
    }
    const double accepted = 44.999;
    EXPECT_EQ(core.SetCoreParameter(kPidXyAxisAngle, sizeof accepted, &accepted), 0);
    double read = 0.0;
    ASSERT_EQ(core.GetCoreParameter(kPidXyAxisAngle, sizeof read, &read), 0);
    // Compared exactly: the angle must come back in degrees as it was set, without a rounding trip
    // through radians.
    EXPECT_EQ(read, 44.999);
}

// The mechanism has no freedom in z or in any rotation, so a target that asks for either, as a
// pose or as a velocity, must be refused.
TEST(TwoLinearAxes, InverseTakesOnlyPlanarTranslations) {
    CTrafoCore<KyS2D_XY> core;
    tat::StartWith(core, [](CXyModel&) {});
    struct Case {
        const char* name;
        FrameState state;
        int32_t code;
    };
    FrameState turned = tat::StateAt({1, 2, 0});
    RotationAboutZ(turned.pose.R, 1e-5);
    FrameState rising = tat::StateAt({1, 2, 0});
    rising.vel.v.z = 1e-4;
    FrameState spinning = tat::StateAt({1, 2, 0});
    spinning.vel.w.z = 1e-3;
    // The two z cases bracket the tolerance: 1e-8 is still taken, 2e-8 is not.
    const Case cases[] = {
        {"z 1e-8", tat::StateAt({1, 2, 1e-8}), 0}, {"z 2e-8", tat::StateAt({1, 2, 2e-8}), tat::kReach},
        {"turn 1e-5", turned, tat::kReach},        {"z velocity", rising, tat::kReach},
        {"spin", spinning, tat::kReach},
    };
    // Each state runs with a position-only and a full request and expects the same code from both.
    // A forbidden velocity is therefore refused even when no velocity was requested.
    for (const Case& c : cases)
        for (const KinEvalRequest& r : {tat::Orders({1, 0, 0, 0}), tat::Orders({1, 1, 1, 1})}) {
            CoordinateJet out[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
            EXPECT_EQ(tat::InverseInPlace(core, c.state, out, 0, r), c.code) << c.name;
            if (c.code != 0) {
                // A refusal must come before the first write, so the sentinel has to survive.
                EXPECT_EQ(out[0].pos, 9.0) << c.name;
            }
        }
}

TEST(LinearRotaryAxes, CarriageAndArmBothBranches) {
    CTrafoCore<KyS2D_XC> core;
    tat::StartWith(core, [](CXcModel& m) { m.armLength = 100.0; });
    const CoordinateJet q[2] = {{10, 0, 0, 0}, {0, 0, 0, 0}};
    FrameState s;
    ASSERT_EQ(tat::Forward(core, q, s), 0);
    // The tip is at x = q1 + L cos(C), y = L sin(C), here 10 + 100 = 110 and 0.
    EXPECT_NEAR(s.pose.t.x, 110.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 0.0, 1e-12);
    struct Case {
        int32_t elbow;
        double x, c;
    };
    // The same tip is reached with the arm pointing forward (10 + 100) or backward (210 - 100).
    // Elbow 1 takes the forward solution, elbow 2 the backward one, and 0 gives the same result as
    // 2. The backward angle is reported as -pi, not +pi.
    for (const Case& c : {Case{1, 10.0, 0.0}, Case{2, 210.0, -tat::kPi}, Case{0, 210.0, -tat::kPi}}) {
        CoordinateJet back[2] = {};
        ASSERT_EQ(tat::Inverse(core, s, back, c.elbow), 0);
        EXPECT_NEAR(back[0].pos, c.x, 1e-12) << c.elbow;
        EXPECT_NEAR(back[1].pos, c.c, 1e-12) << c.elbow;
    }
    // Reach: y = L is where the branches meet, beyond it nothing is reached.
    CoordinateJet untouched[2] = {{5, 5, 5, 5}, {5, 5, 5, 5}};
    const KinEvalRequest all = tat::Orders({1, 1, 1, 1});
    // With y = L the sine is 1 and the cosine 0, so the determinant L cos(C) vanishes and C' = y'
    // / (L cos(C)) has no value. This gets its own code, distinct from the reach code for |y| > L.
    EXPECT_EQ(tat::InverseInPlace(core, tat::StateAt({0, 100.0, 0}), untouched, 1, all), kXcArmPerpendicular);
    EXPECT_EQ(tat::InverseInPlace(core, tat::StateAt({0, 100.001, 0}), untouched, 1, all), tat::kReach);
    EXPECT_EQ(
        tat::InverseInPlace(core, tat::StateAt({0, std::numeric_limits<double>::quiet_NaN(), 0}), untouched, 1, all),
        tat::kReach);
    // One array serves all three refused calls, so these checks cover each of them, the
    // perpendicular arm included.
    EXPECT_EQ(untouched[0].pos, 5.0);
    EXPECT_EQ(untouched[1].vel, 5.0);

    // At C = 0 the rates are x' and y' / L.
    FrameState moving = tat::StateAt({110, 0, 0});
    // From y' = L cos(C) C' follows C' = 5 / 100 = 0.05. The carriage rate is x' + L sin(C) C',
    // which is just 3 at C = 0.
    moving.vel.v = {3, 5, 0};
    CoordinateJet rates[2] = {};
    ASSERT_EQ(tat::Inverse(core, moving, rates, 1, tat::Orders({1, 1, 0, 0})), 0);
    EXPECT_NEAR(rates[0].vel, 3.0, 1e-12);
    EXPECT_NEAR(rates[1].vel, 0.05, 1e-12);
    // Position only: C's rates are zero, X's keep what they held.
    CoordinateJet marked[2] = {{0, 7, 7, 7}, {0, 7, 7, 7}};
    ASSERT_EQ(tat::InverseInPlace(core, moving, marked, 1, tat::Orders({1, 0, 0, 0})), 0);
    EXPECT_EQ(marked[0].vel, 7.0);
    EXPECT_EQ(marked[1].vel, 0.0);
    EXPECT_EQ(marked[1].jerk, 0.0);

    // The configuration word of a solution.
    struct Elbow {
        double c;
        int32_t elbow;
    };
    // The word is 1 while the arm points forward and 2 otherwise, whatever the number of full
    // turns: 3 pi / 4 - 2 pi still gives 2 and -0.3 + 4 pi still gives 1. Exactly kPi / 2 must
    // give 2 although std::cos of it comes out slightly positive, about 6e-17, so a bare cos > 0
    // test would not satisfy this case. NaN falls to 2.
    for (const Elbow& e : {Elbow{tat::kPi / 2, 2}, Elbow{tat::kPi / 2 - 1e-9, 1}, Elbow{3 * tat::kPi / 4 - 2 * tat::kPi, 2},
                           Elbow{-0.3 + 4 * tat::kPi, 1}, Elbow{std::numeric_limits<double>::quiet_NaN(), 2}}) {
        const double positions[2] = {10.0, e.c};
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        EXPECT_EQ(config.half[0], e.elbow) << e.c;
    }
    const double positions[2] = {10.0, 1.0};
    // A null configuration record is accepted and reported as success.
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, nullptr), 0);
}

TEST(LinearRotaryAxes, ArmLengthMustBePositive) {
    trafo_test::RecordingSink sink;
    CTrafoCore<KyS2D_XC> core;
    core.SetMessageSink(&sink);
    core.SetObjectId(0x05010141);
    // No arm length was set, so this checks that the default is refused at Start and that the
    // class adds its own sentence to the common message.
    EXPECT_EQ(core.Start(), tat::kInvalid);
    EXPECT_EQ(sink.lines, 1);
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS2D_XC (OID: 0x05010141)! Arm length must be > 0!");
    const CoordinateJet q[2] = {{10, 0, 0, 0}, {0, 0, 0, 0}};
    FrameState s;
    // A core that never started answers with a code of its own, neither the parameter code nor the
    // reach code.
    EXPECT_EQ(tat::Forward(core, q, s), static_cast<int32_t>(0x98110712u));
}

TEST(LinearRotaryAxes, CoaxialSlideAndTurn) {
    CTrafoCore<KyS2D_ZC> core;
    tat::StartWith(core, [](CZcModel&) {});
    const CoordinateJet q[2] = {{5, 0, 0, 0}, {1, 0, 0, 0}};
    FrameState s;
    ASSERT_EQ(tat::Forward(core, q, s), 0);
    // The slide and the turn share the z axis, so the pose is a lift of q1 = 5 together with a
    // rotation of q2 = 1 rad.
    Frame3x4 expected = kIdentityFrame;
    RotationAboutZ(expected.R, 1.0);
    expected.t = {0, 0, 5};
    EXPECT_LT(trafo_test::MaxPoseDiff(s.pose, expected), 1e-12);
    CoordinateJet back[2] = {};
    ASSERT_EQ(tat::Inverse(core, s, back), 0);
    EXPECT_NEAR(back[0].pos, 5.0, 1e-12);
    EXPECT_NEAR(back[1].pos, 1.0, 1e-12);
    // The tool point has to stay on the axis. An offset of 1e-9 is tolerated, while 2e-8 is
    // refused in x as well as in y and with either sign.
    EXPECT_EQ(tat::Inverse(core, tat::StateAt({1e-9, 0, 5}), back), 0);
    EXPECT_EQ(tat::Inverse(core, tat::StateAt({2e-8, 0, 5}), back), tat::kReach);
    EXPECT_EQ(tat::Inverse(core, tat::StateAt({0, -2e-8, 5}), back), tat::kReach);

    struct Turns {
        double c;
        int32_t turns;
    };
    // Turns count from the interval [-pi, pi), which is turn 0: floor((c + pi) / (2 pi)). So 3 pi
    // gives 4 pi / 2 pi = 2, -pi gives exactly 0, and a hair below it gives -1.
    for (const Turns& t : {Turns{3 * tat::kPi, 2}, Turns{-tat::kPi, 0}, Turns{-tat::kPi - 1e-9, -1}}) {
        const double positions[2] = {5.0, t.c};
        McsConfiguration config = MakeMcsConfiguration();
        // Cleared so that the 5 expected below must have been written by the call.
        config.kind = 0;
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        EXPECT_EQ(config.kind, 5) << t.c;
        EXPECT_EQ(config.turns[0], t.turns) << t.c;
    }
}

TEST(LinearRotaryAxes, CouplingGoesToTheConfigurationAtEveryValidation) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(5, kKinNodeKindKinematic, 2);
    CTrafoCore<KyS2D_ZC> core;
    core.AttachToGraph(graph, 5);
    const int32_t on = 1;
    const double factor = 0.5;
    ASSERT_EQ(core.SetCoreParameter(kPidAxisCouplingEnable, sizeof on, &on), 0);
    ASSERT_EQ(core.SetCoreParameter(kPidAxisCouplingFactor, sizeof factor, &factor), 0);
    // Committed while stopped: not validated, nothing handed over.
    EXPECT_EQ(graph->linkRecords, 0);
    ASSERT_EQ(core.Start(), 0);
    // The checks run before this pass's commit, so pass 1 sees the record made by Start, and
    // passes 2 and 3 see one more for each offset edit. The offset has nothing to do with the
    // coupling, which shows that any validated commit hands the factor over again.
    for (int edit = 1; edit <= 3; ++edit) {
        EXPECT_EQ(graph->linkRecords, edit);
        EXPECT_EQ(graph->lastRecord.nodeId, 5u);
        EXPECT_EQ(graph->lastRecord.link, 1u);
        EXPECT_EQ(graph->lastRecord.dofIndex, 0u);
        EXPECT_EQ(graph->lastRecord.value, 0.5);
        ASSERT_EQ(core.SetOffsetVector({1.0 * edit, 0, 0}), 0);
    }
    const int32_t off = 0;
    // Taken before the coupling is switched off, so neither that commit nor the offset edit after
    // it may add a record.
    const int before = graph->linkRecords;
    ASSERT_EQ(core.SetCoreParameter(kPidAxisCouplingEnable, sizeof off, &off), 0);
    ASSERT_EQ(core.SetOffsetVector({0, 0, 0}), 0);
    EXPECT_EQ(graph->linkRecords, before);
    // Starts at 9 so that a read which reports success without writing is noticed.
    int32_t read = 9;
    ASSERT_EQ(core.GetCoreParameter(kPidAxisCouplingEnable, sizeof read, &read), 0);
    EXPECT_EQ(read, 0);
}

TEST(RotatingCoordinates, ToolPointOnTheTurningPart) {
    CTrafoCore<KyS2D_refXC> core;
    tat::StartWith(core, [](CRefXcModel&) {});
    struct Forward {
        double q1, q2, x, y;
    };
    // With centre and offset at zero, x = -q1 cos(q2) and y = q1 sin(q2). For q1 = -1 this gives
    // (1, 0) at q2 = 0 and (0, -1) at q2 = pi / 2: a positive q2 moves the point clockwise in the
    // part's coordinates.
    for (const Forward& f : {Forward{-1, 0, 1, 0}, Forward{-1, tat::kPi / 2, 0, -1}}) {
        const CoordinateJet q[2] = {{f.q1, 0, 0, 0}, {f.q2, 0, 0, 0}};
        FrameState s;
        ASSERT_EQ(tat::Forward(core, q, s), 0);
        EXPECT_NEAR(s.pose.t.x, f.x, 1e-12);
        EXPECT_NEAR(s.pose.t.y, f.y, 1e-12);
    }
    struct Back {
        int32_t elbow;
        double q1, q2;
    };
    // Both signs of the distance -q1 reach the point (1, 0). Elbow 1 takes q1 = -1 without a turn,
    // and elbow 2 takes q1 = 1 with half a turn.
    for (const Back& b : {Back{2, 1, tat::kPi}, Back{1, -1, 0}}) {
        CoordinateJet out[2] = {};
        ASSERT_EQ(tat::Inverse(core, tat::StateAt({1, 0, 0}), out, b.elbow), 0);
        EXPECT_NEAR(out[0].pos, b.q1, 1e-12);
        EXPECT_NEAR(out[1].pos, b.q2, 1e-12);
    }
    // A position-level inverse: q1's position only, q2 as (q2, 0, 0, 0).
    CoordinateJet marked[2] = {{0, 7, 7, 7}, {0, 7, 7, 7}};
    FrameState moving = tat::StateAt({3, 4, 0});
    // The velocity is there to be ignored: since only position is requested, it must not leak into
    // either joint rate.
    moving.vel.v = {1, 2, 0};
    ASSERT_EQ(tat::InverseInPlace(core, moving, marked, 1, tat::Orders({1, 0, 0, 0})), 0);
    EXPECT_EQ(marked[0].vel, 7.0);
    EXPECT_EQ(marked[1].vel, 0.0);

    // Elbow: 1 below the centre, 2 at or above it.
    for (double q1 : {-0.5, 0.0, 0.5}) {
        // The centre is 0 here, so q1 = 0 is the boundary and belongs to elbow 2.
        const double positions[2] = {q1, 0.3};
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        EXPECT_EQ(config.half[0], q1 < 0.0 ? 1 : 2) << q1;
    }
}

TEST(RotatingCoordinates, ReachAndTheCentreCircle) {
    CTrafoCore<KyS2D_refXC> core;
    // With a = c0 - q1 and the offset e, the point satisfies x^2 + y^2 = a^2 + e^2. It can never
    // come closer to the centre than |e| = 2.
    tat::StartWith(core, [](CRefXcModel& m) { m.centrePosition = 3.0, m.lineOffset = 2.0; });
    const KinEvalRequest all = tat::Orders({1, 1, 1, 1});
    CoordinateJet out[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    // Inside the circle of radius e: out of reach.
    EXPECT_EQ(tat::InverseInPlace(core, tat::StateAt({std::sqrt(3.0), 0, 0}), out, 1, all), tat::kReach);
    EXPECT_EQ(out[0].pos, 9.0);
    // On it: the position is defined, q1 = c0 and q2 = atan2(2 x, 2 y).
    ASSERT_EQ(tat::Inverse(core, tat::StateAt({2, 0, 0}), out, 1, tat::Orders({1, 0, 0, 0})), 0);
    // On the circle a = 0, both branches coincide and q1 is exactly the centre position 3. The
    // angle becomes pi / 2, and e sin(q2) = 2 gives back x = 2.
    EXPECT_EQ(out[0].pos, 3.0);
    EXPECT_NEAR(out[1].pos, std::atan2(4.0, 0.0), 1e-15);
    // Rates there are undefined: refused, nothing written.
    CoordinateJet kept[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    // The determinant of this class is a = c0 - q1, which is zero on the circle, so a velocity
    // cannot be solved for. The position alone was accepted above, hence the refusal depends on
    // the requested orders.
    EXPECT_EQ(tat::InverseInPlace(core, tat::StateAt({0, 2, 0}), kept, 1, tat::Orders({1, 1, 0, 0})),
              static_cast<int32_t>(0x98118FB7u));
    EXPECT_EQ(kept[0].pos, 9.0);
    EXPECT_EQ(kept[1].pos, 9.0);
    // Turned or lifted frames are taken as their translation.
    FrameState lifted = tat::StateAt({3, 4, 12});
    RotationAboutX(lifted.pose.R, 0.4);
    EXPECT_EQ(tat::Inverse(core, lifted, out, 1, tat::Orders({1, 0, 0, 0})), 0);
}

// ---- trajectories ----

namespace {
namespace two_axes_test_detail {

// The machine pose of the class at q, independently: base frame (with the
// offset), the mechanism's closed form, the tool frame.
template <class Class>
geotest::H4 MechanismPose(const typename Class::Model& m, double q1, double q2) {
    // These formulas are written out again instead of calling the core, so that an error in its
    // closed forms cannot cancel out in the comparison. A class not named in the first three
    // branches is treated as refXC.
    if constexpr (std::is_same_v<Class, KyS2D_XY>) {
        const double a = m.axisAngle * kTwoAxisDegToRad;
        return geotest::Trans(q1 - std::sin(a) * q2, std::cos(a) * q2, 0);
    } else if constexpr (std::is_same_v<Class, KyS2D_XC>) {
        return geotest::Trans(q1 + m.armLength * std::cos(q2), m.armLength * std::sin(q2), 0);
    } else if constexpr (std::is_same_v<Class, KyS2D_ZC>) {
        return geotest::Trans(0, 0, q1) * geotest::Rot(2, q2);
    } else {
        // a is the signed distance of the slide from the centre and e the fixed offset across it.
        // The point (a, e) is rotated by -q2, which is what the turning part sees.
        const double a = m.centrePosition - q1, e = m.lineOffset;
        return geotest::Trans(a * std::cos(q2) + e * std::sin(q2), -a * std::sin(q2) + e * std::cos(q2), 0);
    }
}

template <class Class>
struct TrajectoryRig {
    // EXPECT is used throughout because ASSERT contains a return statement that a constructor does
    // not allow.
    explicit TrajectoryRig(uint64_t seed) : rng(seed) {
        auto claim = core.parameters().BeginParameterEdit();
        EXPECT_NE(claim.block(), nullptr);
        auto& m = claim.block()->model;
        // Braced lists evaluate their elements from left to right, so a seed gives the same values
        // everywhere. Adding or reordering draws changes all later values, including the
        // trajectories, which draw from the same generator.
        m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.baseOffset = rng.Vector(50);
        // The ranges stay within what Start accepts: below 45 degrees for the skew, and a positive
        // arm length.
        if constexpr (std::is_same_v<Class, KyS2D_XY>) m.axisAngle = rng.Uniform(-44, 44);
        if constexpr (std::is_same_v<Class, KyS2D_XC>) m.armLength = rng.Uniform(50, 150);
        if constexpr (std::is_same_v<Class, KyS2D_refXC>) {
            m.centrePosition = rng.Uniform(-20, 20);
            m.lineOffset = rng.Uniform(-10, 10);
        }
        EXPECT_EQ(claim.Commit(), 0);
        claim.Release();
        EXPECT_EQ(core.Start(), 0);
        ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
        // Copied back after Start because PoseAt needs baseFrame and toolFrame, which are not set
        // here but taken from the active model. The copy stays valid after the guard is gone.
        model = guard->model;
    }
    geotest::H4 PoseAt(double q1, double q2) const {
        return geotest::ToH4(model.baseFrame) * MechanismPose<Class>(model, q1, q2) * geotest::ToH4(model.toolFrame);
    }
    geotest::Rng rng;
    CTrafoCore<Class> core;
    typename Class::Model model;
};

// Joint trajectory of a branch: q2 kept inside (-pi/2, pi/2) or beyond
// (XC), q1 on one side of the centre (refXC).
struct Branch {
    // The elbow must name the branch that the centres and spans keep the joints on. Otherwise the
    // inverse returns the other valid solution and the comparison fails.
    int32_t elbow;
    double q1Centre, q1Span, q2Centre, q2Span;
};

}  // namespace two_axes_test_detail
}  // namespace

template <class Class>
void CheckTrajectories(uint64_t seed, const tat::Branch* branches, int count) {
    tat::TrajectoryRig<Class> rig(seed);
    for (int b = 0; b < count; ++b) {
        const tat::Branch& branch = branches[b];
        geotest::Poly4 p1, p2;
        for (double& c : p1.c) c = rig.rng.Uniform(-0.2, 0.2) * branch.q1Span;
        for (double& c : p2.c) c = rig.rng.Uniform(-0.2, 0.2) * branch.q2Span;
        // The first coefficient is drawn with the others and then replaced by the centre, so the
        // span only scales the motion around it.
        p1.c[0] = branch.q1Centre;
        p2.c[0] = branch.q2Centre;
        for (double t : {-0.8, 0.0, 0.7}) {
            double j1[4], j2[4];
            p1.At(t, j1);
            p2.At(t, j2);
            const CoordinateJet q[2] = {{j1[0], j1[1], j1[2], j1[3]}, {j2[0], j2[1], j2[2], j2[3]}};
            // Gives the closed-form pose at any time near t, from which the finite differences
            // build velocity, acceleration and jerk without using the core's derivatives.
            auto pose = [&](double tau) {
                double a[4], c[4];
                p1.At(tau, a);
                p2.At(tau, c);
                return rig.PoseAt(a[0], c[0]);
            };
            const FrameState truth = geotest::StateOf(geotest::FiniteDifferenceJet(pose, t, 1e-3));
            FrameState s;
            ASSERT_EQ(tat::Forward(rig.core, q, s), 0);
            // Tolerances grow with the largest entry of the state, as higher derivatives can be
            // far bigger than the positions.
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(s, truth), 1e-6 * scale) << seed << " " << b << " " << t;

            // Back at every order on the branch.
            CoordinateJet back[2] = {};
            // Starts from the core's own forward state, not from the finite differences. Their
            // error stays out of the round trip, which can therefore be held to 1e-9 instead of
            // 1e-6.
            ASSERT_EQ(tat::Inverse(rig.core, s, back, branch.elbow), 0) << seed << " " << b << " " << t;
            // The inverse may answer with an angle a full turn away, so whole turns are removed: a
            // difference of 2 pi counts as 0. The rates need no such treatment.
            const double d2 = std::remainder(back[1].pos - q[1].pos, 2 * tat::kPi);
            const double diffs[8] = {back[0].pos - q[0].pos, back[0].vel - q[0].vel, back[0].acc - q[0].acc,
                                     back[0].jerk - q[0].jerk, d2, back[1].vel - q[1].vel,
                                     back[1].acc - q[1].acc, back[1].jerk - q[1].jerk};
            for (int i = 0; i < 8; ++i) EXPECT_NEAR(diffs[i], 0.0, 1e-9 * scale) << seed << " " << b << " " << i;
        }
    }
}

TEST(TwoAxisTrajectories, ForwardMatchesFiniteDifferencesAndInverseReturnsTheJets) {
    const tat::Branch one[] = {{0, 30, 40, 0.4, 2}};
    CheckTrajectories<KyS2D_XY>(31, one, 1);
    CheckTrajectories<KyS2D_ZC>(32, one, 1);
    // Around 0.2 the cosine is positive, which is elbow 1, and around pi - 0.2 it is negative,
    // which is elbow 2. Both stay away from pi / 2, where the rates have no solution.
    const tat::Branch arm[] = {{1, 30, 40, 0.2, 1}, {2, 30, 40, tat::kPi - 0.2, 1}};
    CheckTrajectories<KyS2D_XC>(33, arm, 2);
    // The rig draws the centre position from -20 to 20, so slides around -60 and 60 stay clearly
    // on one side of it and never meet the centre circle.
    const tat::Branch part[] = {{1, -60, 20, 0.5, 3}, {2, 60, 20, -2.0, 3}};
    CheckTrajectories<KyS2D_refXC>(34, part, 2);
}

// The determinant of the chart rows, identity base and tool frames.
TEST(TwoAxisTrajectories, ChartDeterminants) {
    struct Sample {
        double q1, q2;
    };
    // The samples take the determinants through both signs: at q2 = 2.5 the XC value is 80 *
    // (-0.801) = -64.1, and at q1 = 12 the refXC value is 7 - 12 = -5. The sign must be kept.
    const Sample samples[] = {{12.0, 0.3}, {-40.0, 2.5}, {5.0, -1.2}};
    CTrafoCore<KyS2D_XY> xy;
    tat::StartWith(xy, [](CXyModel& m) { m.axisAngle = 25.0; });
    CTrafoCore<KyS2D_XC> xc;
    tat::StartWith(xc, [](CXcModel& m) { m.armLength = 80.0; });
    CTrafoCore<KyS2D_ZC> zc;
    tat::StartWith(zc, [](CZcModel&) {});
    CTrafoCore<KyS2D_refXC> ref;
    tat::StartWith(ref, [](CRefXcModel& m) { m.centrePosition = 7.0, m.lineOffset = 3.0; });
    for (const Sample& s : samples) {
        const double q[2] = {s.q1, s.q2};
        RtVector<double> rows;
        ASSERT_EQ(xy.GetChartJacobian(q, rows), 0);
        EXPECT_NEAR(rows[0], std::cos(25.0 * kTwoAxisDegToRad), 1e-9);
        ASSERT_EQ(xc.GetChartJacobian(q, rows), 0);
        EXPECT_NEAR(rows[0], 80.0 * std::cos(s.q2), 1e-7);
        ASSERT_EQ(zc.GetChartJacobian(q, rows), 0);
        EXPECT_NEAR(rows[0], 1.0, 1e-9);
        ASSERT_EQ(ref.GetChartJacobian(q, rows), 0);
        // The line offset of 3 cancels out of the determinant, leaving c0 - q1.
        EXPECT_NEAR(rows[0], 7.0 - s.q1, 1e-7 * (1.0 + std::fabs(s.q1)));
    }
}

TEST(TwoAxisCreators, FactoryRowsMakeTheCores) {
    EXPECT_EQ(KyS2D_XC::CreateCore()->GetDofSide()->GetCount(), 2u);
    // The classes with two elbow branches, XC and refXC, report 1, while ZC and XY report 0.
    EXPECT_EQ(KyS2D_XC::CreateCore()->GetDofWord(), 1u);
    EXPECT_EQ(KyS2D_refXC::CreateCore()->GetDofWord(), 1u);
    EXPECT_EQ(KyS2D_ZC::CreateCore()->GetDofWord(), 0u);
    EXPECT_EQ(KyS2D_XY::CreateCore()->GetDofWord(), 0u);
}
