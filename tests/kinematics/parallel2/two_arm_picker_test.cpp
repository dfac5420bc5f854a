// The two-arm picker: its check in order, the rod bodies, the closure at
// known points, the refusals of both directions, seeded round trips closing
// both outer arms, jets against finite differences, elbow modes, the
// five-bar kernel alone.
#include "kinematics/parallel2/two_arm_picker.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/kernels/five_bar.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
namespace two_arm_picker_test_detail {

using Core = CTrafoCore<KyP2D_2Cpicker>;
using Context = parallel_test::OrderContext<Core>;
// Both codes have the top bit set, so as int32_t they are negative and cannot be mistaken for the
// 0 that marks success.
constexpr int32_t kSingular = static_cast<int32_t>(0x98118158u);
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);

// Sets the geometry alone: l1 and l2 are the inner and outer arm lengths, d is the distance of
// each drive from the centre line (pivots at -d and +d), t is the full platform width. Calling it
// again on a running core replaces the geometry, which the refusal test does.
void Start(Core& core, double l1, double l2, double d, double t) {
    trafo_test::StartWithModel(core, [&](CPickerModel& m) {
        m.length[0] = l1, m.length[1] = l2, m.spacing[0] = d, m.spacing[1] = t;
    });
}

using trafo_test::ActiveModel;

// Runs the forward direction on a fresh context, the order flags standing for position, velocity,
// acceleration and jerk. The state is copied out even when the code is an error, so callers check
// the code first. A non-null passive must have room for four doubles.
int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, double* passive = nullptr,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Context side(core, orders);
    for (int i = 0; i < 2; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->mechanismFrameState;
    if (passive != nullptr) std::memcpy(passive, side.context->auxOutputs, 4 * sizeof(double));
    return code;
}

// The jets in q go both ways: they are loaded into the context before the call and read back after
// it. Whatever the kernel leaves untouched therefore keeps the caller's value, which is how the
// test without orders detects writes.
int32_t Inverse(Core& core, const FrameState& state, CoordinateJet* q, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Context side(core, orders);
    side.context->toolFrameState = state;
    for (int i = 0; i < 2; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int i = 0; i < 2; ++i) q[i] = side.context->dofJets[i];
    return code;
}

// The TCP in the drive plane with the platform level. Tests that need motion fill in the
// derivatives they use and leave the others as IdentityFrameState sets them.
FrameState PointState(double x, double y) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = {x, y, 0.0};
    return s;
}

// Outer arm lengths from the elbows to the platform joints, written here.
void OuterLengths(const CPickerModel& m, const double* q, double x, double y, double* out) {
    // The platform joints lie h to the left and right of the TCP. With D 100, T 40, L1 300 and
    // both angles 0, elbow 1 is at x = -400 and its joint at x = -20. For the TCP at y = -324.96
    // the length is hypot(380, 324.96) = 500, the outer arm length.
    const double l1 = m.length[0], d = m.spacing[0], h = 0.5 * m.spacing[1];
    out[0] = std::hypot(x - h - (-d - l1 * std::cos(q[0])), y + l1 * std::sin(q[0]));
    out[1] = std::hypot(x + h - (d + l1 * std::cos(q[1])), y + l1 * std::sin(q[1]));
}

}  // namespace two_arm_picker_test_detail

namespace tap = two_arm_picker_test_detail;

}  // namespace

// Several rows break more than one rule at once, and the expected message is that of the rule
// tested first. Row {1, 1, -1, -1}, for example, must complain about the joint displacement and
// not about the Tcp distance. Reordering the checks in the kernel makes these rows fail.
TEST(TwoArmPicker, CheckTestsTheRulesInOrder) {
    // NaN compares false with everything, so a check written as "value <= 0" would accept it. The
    // two NaN rows require the checks to refuse it with the ordinary message.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* prefix = "Invalid parameter in KyP2D_2Cpicker (OID: 0x%08x)! ";
    struct Case {
        double l1, l2, d, t, mIn, mOut, link1, link2, tcp;
        const char* tail;  // null: accepted
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, "Inner arm length must be > 0!"},
        {nan, 1, 0, 0, 0, 0, 0, 0, 0, "Inner arm length must be > 0!"},
        {1, 0, 0, 0, 0, 0, 0, 0, 0, "Outer arm length must be > 0!"},
        {1, 1, -1, -1, 0, 0, 0, 0, 0, "Joint displacement must not be negative!"},
        {1, 1, 0, -1, 0, 0, 0, 0, 0, "Tcp distance must not be negative!"},
        {1, 1, 0, 0, -1, -1, 0, 0, 0, "Inner arm mass must not be negative!"},
        {1, 1, 0, 0, 0, nan, 0, 0, 0, "Outer arm mass must not be negative!"},
        {1, 1, 0, 0, 0, 0, 0, -1, 0, "Link mass must not be negative!"},
        {1, 1, 0, 0, 0, 0, 0, 0, -1, "Tcp mass must not be negative!"},
        {1, 1, 0, 0, 0, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // A new model per row keeps a bad value of one case from leaking into the next.
        CPickerModel m;
        m.length[0] = c.l1, m.length[1] = c.l2, m.spacing[0] = c.d, m.spacing[1] = c.t;
        m.armMass[0] = c.mIn, m.armMass[1] = c.mOut, m.linkMass[0] = c.link1, m.linkMass[1] = c.link2;
        m.tcpMass = c.tcp;
        trafo_test::ExpectParameterCheck(m, prefix, c.tail);
    }
}

TEST(TwoArmPicker, RodsSitOnTheLinkXAxis) {
    // The inertia is taken about the rod's end, not its centroid: m L^2 / 3 = 2 * 90000 / 3 =
    // 60000. The first moment is m L / 2 = 300 along x, and it has no y part because the rod lies
    // on the x axis.
    const PlanarInertia rod = PickerRod(300.0, 2.0);
    EXPECT_NEAR(rod.I, 60000.0, 1e-9);
    EXPECT_NEAR(rod.hx, 300.0, 1e-12);
    EXPECT_NEAR(rod.hy, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(rod.m, 2.0);
}

TEST(TwoArmPicker, KnownPointsAndPassiveJoints) {
    struct Case {
        double t, q1, q2, x, y;
        double passive[4];
    } cases[] = {
        {0.0, 0.3, 0.3, 0.0, -405.736033, {2.154671, 0.686922, 2.154671, 0.686922}},
        {40.0, 0.0, 0.0, 0.0, -324.961536, {2.434109, 0.707483, 2.434109, 0.707483}},
        {40.0, 0.5, 0.2, 55.703908, -445.184619, {1.994695, 0.646898, 2.060919, 0.880673}},
    };
    // First row by hand: the elbows are at x = -/+(100 + 300 cos 0.3) = -/+386.601 and y = -300
    // sin 0.3 = -88.656. The outer arms then reach down sqrt(500^2 - 386.601^2) = 317.080, which
    // puts the TCP at y = -405.736.
    for (const Case& c : cases) {
        tap::Core core;
        tap::Start(core, 300, 500, 100, c.t);
        const CoordinateJet q[2] = {{c.q1, 0, 0, 0}, {c.q2, 0, 0, 0}};
        FrameState out;
        double passive[4];
        ASSERT_EQ(tap::Forward(core, q, out, passive), 0);
        EXPECT_NEAR(out.pose.t.x, c.x, 1e-6);
        EXPECT_NEAR(out.pose.t.y, c.y, 1e-6);
        // The passive values come in pairs, one pair per arm. The second of a pair is the outer
        // arm's slope below the horizontal, and the two add up to pi minus the drive angle:
        // 2.154671 + 0.686922 = pi - 0.3.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(passive[i], c.passive[i], 1e-6) << i;
        CoordinateJet back[2] = {};
        // The jets start at zero, so the drive angles that come back owe nothing to the angles
        // given to the forward. Position is the one order requested.
        ASSERT_EQ(tap::Inverse(core, out, back, {1, 0, 0, 0}), 0);
        EXPECT_NEAR(back[0].pos, c.q1, 1e-12);
        EXPECT_NEAR(back[1].pos, c.q2, 1e-12);
        McsConfiguration config = MakeMcsConfiguration();
        const double positions[2] = {c.q1, c.q2};
        // All three points belong to the same mode for both arms, including the asymmetric one.
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        EXPECT_EQ(config.half[0], 2);
        EXPECT_EQ(config.half[1], 2);
    }
}

TEST(TwoArmPicker, RefusalsOfBothDirections) {
    tap::Core core;
    tap::Start(core, 300, 500, 20, 40);
    // D = T / 2 with both arms up: the shifted elbows coincide.
    const double half = 1.5707963267948966;
    // With D 20 and T 40 both shifted elbows land at (0, -300), so the two circles have no
    // distinct intersection. The floating-point cosine of half is about 6e-17 rather than 0, which
    // leaves the centres a few 1e-14 apart, so a comparison with exactly zero would not catch this
    // case.
    const CoordinateJet up[2] = {{half, 0, 0, 0}, {half, 0, 0, 0}};
    FrameState out;
    EXPECT_EQ(tap::Forward(core, up, out), tap::kSingular);
    McsConfiguration config = MakeMcsConfiguration();
    const double positions[2] = {half, half};
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), tap::kSingular);

    tap::Start(core, 300, 500, 100, 0);
    CoordinateJet q[2] = {};
    // Arm 1 pivots at (-100, 0), so the distance to this point is sqrt(200^2 + 600000) = 800 = L1
    // + L2: fully stretched, the border itself is refused. Arm 2 is 774.6 away and could reach it,
    // so one arm is enough to refuse.
    EXPECT_EQ(tap::Inverse(core, tap::PointState(100.0, -std::sqrt(600000.0)), q), tap::kOutside);
    FrameState turned = tap::PointState(0.0, -400.0);
    // Two drives can place x and y but cannot tilt the platform or lift it out of the plane. A
    // pose that asks for either has no drive angles, so even 0.001 rad or 0.01 in z must be
    // refused rather than dropped.
    RotationAboutZ(turned.pose.R, 0.001);
    EXPECT_EQ(tap::Inverse(core, turned, q), tap::kOutside);
    FrameState lifted = tap::PointState(0.0, -400.0);
    lifted.pose.t.z = 0.01;
    EXPECT_EQ(tap::Inverse(core, lifted, q), tap::kOutside);
    // Here both arms are too short: the pivots are about 1005 away and the reach is 800.
    EXPECT_EQ(tap::Inverse(core, tap::PointState(0.0, -1000.0), q), tap::kOutside);
}

// Seeded TCP motions: the inverse closes both outer arms, the forward gives
// the motion back, and the jets match central differences.
TEST(TwoArmPicker, SeededRoundTripsAndJets) {
    tap::Core core;
    tap::Start(core, 300, 500, 100, 40);
    const CPickerModel m = tap::ActiveModel(core);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 20; ++k) {
        // The ranges keep the poses solvable. With D 100 and T 40 the distance from a pivot to its
        // platform joint lies between 350 and about 596, well inside the 200 to 800 that arms of
        // 300 and 500 can span.
        const double x0 = 150 * u(rng), y0 = -450 + 100 * u(rng);
        const double v[2] = {40 * u(rng), 40 * u(rng)}, a[2] = {30 * u(rng), 30 * u(rng)}, j[2] = {9 * u(rng), 9 * u(rng)};
        // The TCP follows a cubic in t, and the velocity, acceleration and jerk below are its
        // exact derivatives. If one of these formulas changes, the others must follow, or the
        // differences of the inverse will disagree with its jets.
        auto state = [&](double t) {
            FrameState s = tap::PointState(x0 + t * v[0] + 0.5 * t * t * a[0] + t * t * t / 6 * j[0],
                                           y0 + t * v[1] + 0.5 * t * t * a[1] + t * t * t / 6 * j[1]);
            s.vel.v = {v[0] + t * a[0] + 0.5 * t * t * j[0], v[1] + t * a[1] + 0.5 * t * t * j[1], 0.0};
            s.acc.v = {a[0] + t * j[0], a[1] + t * j[1], 0.0};
            s.jerk.v = {j[0], j[1], 0.0};
            return s;
        };
        const double h = 1e-5;
        CoordinateJet q[2] = {}, qp[2] = {}, qm[2] = {};
        ASSERT_EQ(tap::Inverse(core, state(0), q), 0) << k;
        ASSERT_EQ(tap::Inverse(core, state(h), qp), 0);
        ASSERT_EQ(tap::Inverse(core, state(-h), qm), 0);
        const double pos[2] = {q[0].pos, q[1].pos};
        double outer[2];
        // This closure is computed from the drive angles without the forward direction, so an
        // error shared by inverse and forward cannot hide behind a matching round trip.
        tap::OuterLengths(m, pos, x0, y0, outer);
        EXPECT_NEAR(outer[0], 500.0, 1e-9) << k;
        EXPECT_NEAR(outer[1], 500.0, 1e-9) << k;
        // Each order is compared with the central difference of the order below it, as the inverse
        // itself returned it at h and -h. Velocity is thus anchored to the positions, acceleration
        // to the velocity and jerk to the acceleration.
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(q[i].vel, (qp[i].pos - qm[i].pos) / (2 * h), 1e-7) << k;
            EXPECT_NEAR(q[i].acc, (qp[i].vel - qm[i].vel) / (2 * h), 1e-7) << k;
            EXPECT_NEAR(q[i].jerk, (qp[i].acc - qm[i].acc) / (2 * h), 1e-6) << k;
        }
        FrameState out;
        ASSERT_EQ(tap::Forward(core, q, out), 0);
        const FrameState truth = state(0);
        EXPECT_LT(trafo_test::MaxPoseDiff(out.pose, truth.pose), 1e-9) << k;
        // The derivatives are compared in x and y, the two directions the drives can move; the
        // pose above is compared as a whole.
        for (int c = 0; c < 2; ++c) {
            const double* tv = &truth.vel.v.x;
            const double* ta = &truth.acc.v.x;
            const double* tj = &truth.jerk.v.x;
            EXPECT_NEAR((&out.vel.v.x)[c], tv[c], 1e-8) << k;
            EXPECT_NEAR((&out.acc.v.x)[c], ta[c], 1e-7) << k;
            EXPECT_NEAR((&out.jerk.v.x)[c], tj[c], 1e-6) << k;
        }
    }
}

TEST(TwoArmPicker, NoOrderPresetsTheForwardAndWritesNoJets) {
    tap::Core core;
    tap::Start(core, 300, 500, 100, 0);
    // The value 7 is a marker that no result here would produce by chance. As drive angles, 7
    // would close at about y = -576, so the -400 expected below shows that no closure was
    // computed.
    CoordinateJet q[2] = {{7, 7, 7, 7}, {7, 7, 7, 7}};
    FrameState out;
    ASSERT_EQ(tap::Forward(core, q, out, nullptr, {0, 0, 0, 0}), 0);
    EXPECT_DOUBLE_EQ(out.pose.t.x, 0.0);
    EXPECT_DOUBLE_EQ(out.pose.t.y, -400.0);
    ASSERT_EQ(tap::Inverse(core, tap::PointState(0, -400), q, {0, 0, 0, 0}), 0);
    EXPECT_DOUBLE_EQ(q[0].pos, 7.0);
    // With position alone requested, the velocity still holds its marker.
    ASSERT_EQ(tap::Inverse(core, tap::PointState(0, -400), q, {1, 0, 0, 0}), 0);
    EXPECT_DOUBLE_EQ(q[0].vel, 7.0);
}

TEST(TwoArmPicker, ChartJacobianAtASymmetricPose) {
    tap::Core core;
    tap::Start(core, 300, 500, 100, 0);
    const double q[2] = {0.3, 0.3};
    RtVector<double> jac;
    ASSERT_EQ(core.GetChartJacobian(q, jac), 0);
    ASSERT_EQ(jac.Count(), 5u);
    // The first entry is the determinant of the 2 by 2 matrix that follows row by row: 2 *
    // 161.8593 * -197.3476 = -63885.10.
    EXPECT_NEAR(jac[0], -63885.10, 1e-2);
    // The rows are dx/dq and dy/dq. By symmetry the two drives push x in opposite directions and y
    // in the same one. Moving both together gives dy/dq = -394.695, which matches the derivative
    // of -300 sin q - sqrt(500^2 - (100 + 300 cos q)^2) at 0.3.
    const double rows[4] = {161.8593, -161.8593, -197.3476, -197.3476};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(jac[1 + i], rows[i], 1e-4) << i;
}

TEST(TwoArmPicker, AxisLinkWithoutConfigurationFailsTheCommit) {
    tap::Core core;
    tap::Start(core, 300, 500, 100, 0);
    // A nonzero id names an axis link that this core has no configuration to resolve, so setting
    // it fails. The id 0 stands for no link and is accepted, here on the parameter next to it.
    const uint32_t id = 0x4321;
    EXPECT_EQ(core.SetCoreParameter(kPidPickerAxisLink1, sizeof id, &id), kTrafoNotAttached);
    const uint32_t none = 0;
    EXPECT_EQ(core.SetCoreParameter(kPidPickerAxisLink1 + 1, sizeof none, &none), 0);
}

TEST(FiveBar, LowerClosureOfTwoCircles) {
    // Centres (-3, 0) and (3, 0), radius 5: the lower point (0, -4).
    const CoordinateJet c1[2] = {{-3, 1, 0, 0}, {0, 0, 0, 0}}, c2[2] = {{3, -1, 0, 0}, {0, 0, 0, 0}};
    CoordinateJet p[2] = {};
    ASSERT_EQ(FiveBarForwardVel(5.0, c1, c2, p), 0);
    EXPECT_NEAR(p[0].pos, 0.0, 1e-12);
    EXPECT_NEAR(p[1].pos, -4.0, 1e-12);
    // The centres close in at unit rate each: half spacing a = 3 - t and
    // y = -sqrt(25 - a^2), so y' = a a' / sqrt(25 - a^2) = -3 / 4.
    EXPECT_NEAR(p[1].vel, -0.75, 1e-12);
    // The centres move towards each other at equal speed, so the intersection stays on their
    // middle line.
    EXPECT_NEAR(p[0].vel, 0.0, 1e-12);
    // Touching and coincident circles are refused.
    const CoordinateJet far[2] = {{13, 0, 0, 0}, {0, 0, 0, 0}};
    // The centres are 16 apart, more than the two radii of 5 together, so the circles do not meet.
    // In the next call the centres are the same point, and the line between them has no direction
    // from which to pick a lower side.
    EXPECT_EQ(FiveBarForwardPos(5.0, c1, far, p), kHrFiveBarNoClosure);
    EXPECT_EQ(FiveBarForwardPos(5.0, c1, c1, p), kHrFiveBarNoClosure);
}

// With every mass 0 only the drive inertia J acts: tau_i = 1e-6 J q_i''
// with q'' the inverse's drive accelerations.
TEST(TwoArmPicker, MasslessTorquesAreTheDriveInertiaTerms) {
    tap::Core core;
    {
        // The drive inertia is not among the values Start takes, so the model is edited directly.
        // The block ends the edit before the core starts, and the start then sees the committed
        // values.
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        CPickerModel& m = edit.block()->model;
        m.length[0] = 300, m.length[1] = 500, m.spacing[0] = 100, m.spacing[1] = 40, m.driveInertia = 2500.0;
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    EXPECT_TRUE(core.HasDynamicsModel());
    const CPickerModel m = tap::ActiveModel(core);
    FrameState s = tap::PointState(40.0, -420.0);
    s.vel.v = {120.0, -80.0, 0.0};
    s.acc.v = {-900.0, 1500.0, 0.0};
    CoordinateJet q[2] = {};
    // The inverse must deliver accelerations, since they are the expected torques up to the factor
    // J. The 1e-6 turns kg mm^2/s^2 into N m.
    ASSERT_EQ(tap::Inverse(core, s, q, {1, 1, 1, 0}), 0);
    double tau[2] = {};
    ASSERT_EQ(KyP2D_2Cpicker::ComputeJointTorques(m, s, tau), 0);
    EXPECT_NEAR(tau[0], 1e-6 * 2500.0 * q[0].acc, 1e-12);
    EXPECT_NEAR(tau[1], 1e-6 * 2500.0 * q[1].acc, 1e-12);
}

TEST(TwoArmPicker, TorqueRefusals) {
    CPickerModel m;
    m.length[0] = 300, m.length[1] = 500, m.spacing[0] = 100, m.spacing[1] = 0, m.armMass[1] = 1.0;
    // The 7s make the clearing visible: a refusal must overwrite the torques with 0, so a caller
    // who misses the code does not apply stale values.
    double tau[2] = {7.0, 7.0};
    // Arm 1 stretched.
    EXPECT_EQ(KyP2D_2Cpicker::ComputeJointTorques(m, tap::PointState(100.0, -std::sqrt(600000.0)), tau),
              static_cast<int32_t>(0x98118FBFu));
    EXPECT_EQ(tau[0], 0.0);
    EXPECT_EQ(tau[1], 0.0);
    double matrix[36] = {};
    // The angles add up to pi. For two rods measured from opposite directions of the x axis this
    // means they are parallel, and parallel rods cannot balance a force across them, so no
    // solvable matrix exists. 0.4 and 0.9 leave the rods crossing.
    EXPECT_FALSE(BuildPickerForceMatrix(0.4, 3.141592653589793 - 0.4, matrix));
    EXPECT_TRUE(BuildPickerForceMatrix(0.4, 0.9, matrix));
}

// A TCP mass alone against virtual work: tau = 1e-6 (dp/dq)^T m (a + g y^)
// with dp/dq the inverse of the inverse's rate matrix (gravity along -y).
TEST(TwoArmPicker, TcpMassTorquesAreTheVirtualWork) {
    tap::Core core;
    tap::Start(core, 300, 500, 100, 40);
    CPickerModel m = tap::ActiveModel(core);
    // The mass goes into a local copy of the model. The core keeps the same geometry and serves
    // below for the rates of the inverse.
    m.tcpMass = 2.0;
    const double points[3][4] = {{40, -420, -900, 1500}, {-80, -500, 300, -200}, {120, -380, 0, 0}};
    for (const auto& p : points) {
        FrameState s = tap::PointState(p[0], p[1]);
        // The velocity stays zero, so the torques contain the acceleration and gravity terms
        // without any that depend on speed. The last point has no acceleration either and tests
        // pure holding against gravity.
        s.acc.v = {p[2], p[3], 0.0};
        double tau[2];
        ASSERT_EQ(KyP2D_2Cpicker::ComputeJointTorques(m, s, tau), 0);
        double dq[2][2];
        for (int c = 0; c < 2; ++c) {
            // A unit TCP speed along x, then along y, makes the drive rates column c of dq/dp
            // directly.
            FrameState u = tap::PointState(p[0], p[1]);
            (c == 0 ? u.vel.v.x : u.vel.v.y) = 1.0;
            CoordinateJet q[2] = {};
            ASSERT_EQ(tap::Inverse(core, u, q, {1, 1, 0, 0}), 0);
            dq[0][c] = q[0].vel;
            dq[1][c] = q[1].vel;
        }
        const double det = dq[0][0] * dq[1][1] - dq[0][1] * dq[1][0];
        const double jp[2][2] = {{dq[1][1] / det, -dq[0][1] / det}, {-dq[1][0] / det, dq[0][0] / det}};
        // The force on the mass is m (a + g) with g added to y, because the drives must push up
        // against gravity. At the last point it is (0, 19613.3).
        const double f[2] = {2.0 * p[2], 2.0 * (p[3] + 9806.65)};
        // The transpose shows in the indices: drive 1 takes column 0 of dp/dq, so jp[0][0] goes
        // with the x force and jp[1][0] with the y force.
        EXPECT_NEAR(tau[0], 1e-6 * (jp[0][0] * f[0] + jp[1][0] * f[1]), 1e-9) << p[0];
        EXPECT_NEAR(tau[1], 1e-6 * (jp[0][1] * f[0] + jp[1][1] * f[1]), 1e-9) << p[0];
    }
}

namespace {
namespace picker_dynamics_test_detail {

struct Planar {
    double x, y;
};

// The picker's bodies at drive angles q, from a five-bar closure of its own:
// the centroids and angles of inner arm i, outer arm i, the elbows and the
// platform centre (lower closure).
struct Bodies {
    Planar innerCentre[2], outerCentre[2], elbow[2], tcp;
    double innerAngle[2], outerAngle[2];
};

// Returns false when the outer arms cannot close; the elbows are already written by then, but the
// rest of b is not, so b must not be used.
bool Place(const CPickerModel& m, const double* q, Bodies& b) {
    const double l1 = m.length[0], l2 = m.length[1], d = m.spacing[0], h = 0.5 * m.spacing[1];
    const Planar pivot[2] = {{-d, 0.0}, {d, 0.0}};
    b.elbow[0] = {-d - l1 * std::cos(q[0]), -l1 * std::sin(q[0])};
    b.elbow[1] = {d + l1 * std::cos(q[1]), -l1 * std::sin(q[1])};
    // Moving each elbow inwards by half the platform width makes both outer arms end at the TCP
    // itself. The platform thus drops out, and the closure is the intersection of two circles of
    // radius l2.
    const Planar c1 = {b.elbow[0].x + h, b.elbow[0].y}, c2 = {b.elbow[1].x - h, b.elbow[1].y};
    const double dx = c2.x - c1.x, dy = c2.y - c1.y, s = std::sqrt(dx * dx + dy * dy);
    // Written as negations so that a NaN spacing is refused as well.
    if (!(s > 0.0) || !(s < 2 * l2)) return false;
    // The TCP lies this far from the middle of the centre line. With D 100, T 40, arms 300 and 500
    // and both angles 0, the centres are 760 apart and the offset is sqrt(250000 - 144400) =
    // 324.96.
    const double off = std::sqrt(l2 * l2 - 0.25 * s * s);
    // The normal of the centre line that points down.
    Planar n = {-dy / s, dx / s};
    if (n.y > 0.0) n = {-n.x, -n.y};
    b.tcp = {0.5 * (c1.x + c2.x) + off * n.x, 0.5 * (c1.y + c2.y) + off * n.y};
    // Takes the inward shift back: the real outer arms end at the platform joints, h to either
    // side of the TCP.
    const Planar joint[2] = {{b.tcp.x - h, b.tcp.y}, {b.tcp.x + h, b.tcp.y}};
    for (int i = 0; i < 2; ++i) {
        b.innerCentre[i] = {0.5 * (pivot[i].x + b.elbow[i].x), 0.5 * (pivot[i].y + b.elbow[i].y)};
        // The angle of inner arm 1 jumps by 2 pi where q[0] passes 0, because the arm then points
        // along -x. The angles are differenced later, so the samples of one motion must stay on
        // one side of 0. Motions starting at 0.5 and -0.1 with millisecond steps do.
        b.innerAngle[i] = std::atan2(b.elbow[i].y - pivot[i].y, b.elbow[i].x - pivot[i].x);
        b.outerCentre[i] = {0.5 * (joint[i].x + b.elbow[i].x), 0.5 * (joint[i].y + b.elbow[i].y)};
        b.outerAngle[i] = std::atan2(joint[i].y - b.elbow[i].y, joint[i].x - b.elbow[i].x);
    }
    return true;
}

// The bodies' coordinates in one list: per body x, y, angle, with its mass
// and its inertia about its centroid (a point mass has none).
int Coordinates(const CPickerModel& m, const Bodies& b, double* c, double* mass, double* inertia) {
    // The bodies are added in a fixed order even when their mass is 0, so an index means the same
    // body in every call and the lists of different samples can be subtracted.
    int n = 0;
    auto add = [&](Planar p, double angle, double mm, double in) {
        c[3 * n] = p.x, c[3 * n + 1] = p.y, c[3 * n + 2] = angle;
        mass[n] = mm, inertia[n] = in;
        ++n;
    };
    for (int i = 0; i < 2; ++i) {
        // About the centroid a uniform rod has m L^2 / 12, for 1.2 and 300 that is 9000. The
        // motion of the centroid enters separately through its x and y, so the inertia about the
        // end would count it twice.
        add(b.innerCentre[i], b.innerAngle[i], m.armMass[0], m.armMass[0] * m.length[0] * m.length[0] / 12.0);
        add(b.outerCentre[i], b.outerAngle[i], m.armMass[1], m.armMass[1] * m.length[1] * m.length[1] / 12.0);
        add(b.elbow[i], 0.0, m.linkMass[i], 0.0);
    }
    add(b.tcp, 0.0, m.tcpMass, 0.0);
    return n;
}

// The drive torques (N m) of the motion q + t qd + t^2 / 2 qdd at t = 0 by
// d'Alembert: tau_i = sum over bodies of (m a + m g y^) . dc/dq_i +
// I phi'' dphi/dq_i, plus J qdd_i; accelerations and partial derivatives by
// central differences of the closure above. Gravity 9806.65 mm/s^2 along -y.
bool LagrangeTorques(const CPickerModel& m, const double* q, const double* qd, const double* qdd, double* tau) {
    // Three bodies per arm and the TCP mass make seven. Another body in Coordinates needs a larger
    // value here, or the arrays overflow.
    constexpr int kMax = 7;
    double c[3][3 * kMax], mass[kMax], inertia[kMax];
    const double ht = 1e-3;
    int n = 0;
    for (int k = -1; k <= 1; ++k) {
        const double t = k * ht;
        const double at[2] = {q[0] + t * qd[0] + 0.5 * t * t * qdd[0], q[1] + t * qd[1] + 0.5 * t * t * qdd[1]};
        Bodies b;
        if (!Place(m, at, b)) return false;
        // Samples -1, 0 and 1 go to rows 0, 1 and 2. The masses and inertias do not depend on the
        // pose, so overwriting them each time is harmless.
        n = Coordinates(m, b, c[k + 1], mass, inertia);
    }
    for (int i = 0; i < 2; ++i) {
        // First derivatives allow this small step. The second difference over time divides by the
        // step squared, which would blow up rounding errors at 1e-6, hence the larger ht of 1e-3
        // there.
        const double hq = 1e-6;
        double up[2] = {q[0], q[1]}, down[2] = {q[0], q[1]};
        up[i] += hq, down[i] -= hq;
        Bodies bu, bd;
        if (!Place(m, up, bu) || !Place(m, down, bd)) return false;
        double cu[3 * kMax], cd[3 * kMax], mu[kMax], iu[kMax];
        Coordinates(m, bu, cu, mu, iu);
        Coordinates(m, bd, cd, mu, iu);
        // The inertia sits on the drive axis itself, so its coordinate is q_i and the partial
        // derivative is 1.
        double sum = m.driveInertia * qdd[i];
        for (int j = 0; j < n; ++j) {
            for (int a = 0; a < 3; ++a) {
                const int e = 3 * j + a;
                // The samples follow the motion with its speed, so this acceleration already holds
                // the centripetal and coupling terms, and no separate velocity terms are needed.
                const double acc = (c[2][e] - 2.0 * c[1][e] + c[0][e]) / (ht * ht);
                const double partial = (cu[e] - cd[e]) / (2 * hq);
                // Entries 0 and 1 of a body are x and y and use its mass, with gravity on y; entry
                // 2 is the angle and uses its inertia.
                if (a < 2) sum += mass[j] * (acc + (a == 1 ? 9806.65 : 0.0)) * partial;
                else sum += inertia[j] * acc * partial;
            }
        }
        tau[i] = 1e-6 * sum;
    }
    return true;
}

}  // namespace picker_dynamics_test_detail
}  // namespace

namespace pdt = picker_dynamics_test_detail;

// Every mass alone and all together, at rest, accelerating and moving: the
// drive torques are d'Alembert's of the bodies placed by a closure of the
// test's own (inner and outer arms uniform rods, the link masses at the
// elbows, the Tcp mass at the platform, J on each drive, gravity along -y).
TEST(TwoArmPicker, TorquesAreDAlembertsOfTheBodies) {
    // The first five rows isolate one kind of mass, so a failure points to the term at fault; the
    // last row checks that the terms add up.
    struct Masses {
        double inner, outer, link1, link2, tcp, drive;
    } masses[] = {
        {1.2, 0, 0, 0, 0, 0}, {0, 0.9, 0, 0, 0, 0}, {0, 0, 0.3, 0.5, 0, 0},
        {0, 0, 0, 0, 2.0, 0}, {0, 0, 0, 0, 0, 2500}, {1.2, 0.9, 0.3, 0.5, 2.0, 2500},
    };
    // The rows build up: rest leaves gravity, the second adds acceleration, the third adds speed,
    // and the fourth repeats the full motion at another pose with inner arm 1 raised above the
    // horizontal.
    struct Motion {
        double q[2], qd[2], qdd[2];
    } motions[] = {
        {{0.5, 0.2}, {0, 0}, {0, 0}},
        {{0.5, 0.2}, {0, 0}, {-4.0, 6.0}},
        {{0.5, 0.2}, {1.5, -0.8}, {-4.0, 6.0}},
        {{-0.1, 0.7}, {-2.0, 1.1}, {3.0, 2.0}},
    };
    tap::Core core;
    tap::Start(core, 300, 500, 100, 40);
    for (const Masses& w : masses) {
        CPickerModel m = tap::ActiveModel(core);
        m.armMass[0] = w.inner, m.armMass[1] = w.outer, m.linkMass[0] = w.link1, m.linkMass[1] = w.link2;
        m.tcpMass = w.tcp, m.driveInertia = w.drive;
        for (const Motion& mo : motions) {
            double truth[2];
            // The reference works from drive angles, while the kernel receives the TCP state alone
            // and has to recover the drive motion itself.
            ASSERT_TRUE(pdt::LagrangeTorques(m, mo.q, mo.qd, mo.qdd, truth));
            // The Tcp state of the motion from the same closure.
            auto tcpAt = [&](double t) {
                const double at[2] = {mo.q[0] + t * mo.qd[0] + 0.5 * t * t * mo.qdd[0],
                                      mo.q[1] + t * mo.qd[1] + 0.5 * t * t * mo.qdd[1]};
                pdt::Bodies b;
                // A fatal assertion returns without a value and cannot stand in a lambda that
                // returns a point, so the closure is checked with a non-fatal one.
                EXPECT_TRUE(pdt::Place(m, at, b));
                return b.tcp;
            };
            const double h = 1e-4;
            const pdt::Planar p0 = tcpAt(0), pp = tcpAt(h), pm = tcpAt(-h);
            FrameState s = tap::PointState(p0.x, p0.y);
            s.vel.v = {(pp.x - pm.x) / (2 * h), (pp.y - pm.y) / (2 * h), 0.0};
            s.acc.v = {(pp.x - 2 * p0.x + pm.x) / (h * h), (pp.y - 2 * p0.y + pm.y) / (h * h), 0.0};
            double tau[2];
            ASSERT_EQ(KyP2D_2Cpicker::ComputeJointTorques(m, s, tau), 0);
            // The 1.0 in the tolerance keeps an absolute margin of 1e-5 where the true torque is
            // 0, as with the drive inertia alone at rest.
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR(tau[i], truth[i], 1e-5 * (1.0 + std::fabs(truth[i])))
                    << w.inner << " " << w.outer << " " << w.tcp << " " << w.drive << " " << mo.q[0] << " " << mo.qd[0]
                    << " " << mo.qdd[0] << " " << i;
        }
    }
}
