// The four-cable machine: the anchors as 24-byte parameters and the
// effective anchors, the worked layout (lengths, the lower root, passive
// angles, rates), a platform at an anchor, the orientation refusals,
// degenerate layouts and lengths no point fits, seeded round trips, jets of
// both directions against differences, and the chart Jacobian against
// differences of the forward.
#include "kinematics/parallel4/cable_robot.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "kinematics/parallel4/cable_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
namespace cable_robot_test_detail {

using Core = CTrafoCore<KyP4D_4L>;
// Answered by the forward when the lengths or the layout give no usable point. The casts make both
// codes negative.
constexpr int32_t kNoClosure = static_cast<int32_t>(0x98118F7Au);
constexpr int32_t kRefused = static_cast<int32_t>(0x98118159u);

using cable_test::kAnchors;
using cable_test::kEffective;
// A skewed layout for the seeded tables.
constexpr Vec3 kSkewed[4] = {{-1100, -950, 2100}, {1050, -1000, 1900}, {980, 1020, 2050}, {-1000, 1100, 1950}};

// The layout is written before the start, so the first parameters the core runs with are already
// the wanted ones.
void Start(Core& core, const Vec3 (&anchors)[4], double a, double b) {
    cable_test::WriteLayout(core, anchors, a, b);
    ASSERT_EQ(core.Start(), 0);
}

// The eight passive joints of an inverse at the orders.
int32_t InverseWithPassive(Core& core, const FrameState& target, CoordinateJet* q, double* passive,
                           std::initializer_list<uint8_t> orders = translating_test::kAllOrders) {
    parallel_test::OrderContext<Core> side(core, orders);
    // The whole state is handed over, twists included, because the inverse also judges the angular
    // rates.
    side.context->toolFrameState = target;
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (uint32_t i = 0; i < 4; ++i) q[i] = side.context->dofJets[i];
    // Two values per cable: index 2 * i holds the azimuth of the cable direction, 2 * i + 1 its
    // angle from the z axis.
    for (uint32_t i = 0; i < 8; ++i) passive[i] = side.context->auxOutputs[i];
    return code;
}

// Recomputes the expected value without the model. Shifting an anchor by half the platform size
// lets the platform be treated as a point. For kSkewed[2] = (980, 1020, 2050) with a = 180 and b =
// 240 the signs are both negative, giving (890, 900, 2050).
Vec3 Effective(const Vec3 (&anchors)[4], double a, double b, uint32_t i) {
    const double sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    return {anchors[i].x + sx[i] * a / 2, anchors[i].y + sy[i] * b / 2, anchors[i].z};
}

}  // namespace cable_robot_test_detail

namespace crt = cable_robot_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(CableRobotModel, AnchorsAreWholePointsAndGiveTheEffectiveAnchors) {
    crt::Core core;
    crt::Start(core, crt::kAnchors, 200, 200);
    // A point is written whole or not at all: one or two coordinates are refused, and so is a size
    // beyond three doubles.
    for (uint64_t size : {8u, 16u, 32u}) EXPECT_NE(core.SetCoreParameter(0x05010021, size, &crt::kAnchors[1]), 0);
    Vec3 back = {};
    ASSERT_EQ(core.GetCoreParameter(0x05010022, 24, &back), 0);
    EXPECT_EQ(back.x, 1000.0);
    EXPECT_EQ(back.z, 2000.0);
    ActiveModelGuard<CKinParamBlock<CCableRobotModel>> guard(core.parameters());
    // The guard's result is checked before the model is read through it.
    ASSERT_GE(guard.result(), 0);
    const Vec3* want = crt::kEffective;
    for (uint32_t i = 0; i < 4; ++i) {
        // Exact comparison is justified: halving 200 and adding it to whole numbers involves no
        // rounding.
        EXPECT_EQ(guard->model.effectiveAnchorPoints[i].x, want[i].x) << i;
        EXPECT_EQ(guard->model.effectiveAnchorPoints[i].y, want[i].y) << i;
        EXPECT_EQ(guard->model.effectiveAnchorPoints[i].z, want[i].z) << i;
    }
}

// Unlike a machine whose start depends on a parameter check, this one takes a negative size both
// before and after it is started. The untouched core has its anchors and sizes at zero, so the
// four cables measure the same distance: sqrt(900 + 1600 + 14400) = 130.
TEST(CableRobotModel, EveryValueIsAcceptedAndZerosGiveTheDistanceToTheOrigin) {
    crt::Core core;
    const double negative = -50.0;
    ASSERT_EQ(core.SetCoreParameter(0x05010024, 8, &negative), 0);
    ASSERT_EQ(core.Start(), 0);
    ASSERT_EQ(core.SetCoreParameter(0x05010024, 8, &negative), 0);
    crt::Core zeros;
    ASSERT_EQ(zeros.Start(), 0);
    CoordinateJet q[4] = {};
    ASSERT_EQ(tt::Inverse(zeros, tt::At({30, 40, 120}), q, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i].pos, 130.0, 1e-12) << i;
}

// The effective anchors sit at (+-900, +-900, 2000), so from the origin each cable measures
// sqrt(900 * 900 + 900 * 900 + 2000 * 2000) = 2370.65. Angles describe the direction from anchor
// to platform, which points down: acos(-2000 / 2370.65) = 2.5748, more than a right angle.
TEST(CableRobotClass, WorkedLayoutGivesLengthsLowerRootAnglesAndRates) {
    crt::Core core;
    crt::Start(core, crt::kAnchors, 200, 200);
    CoordinateJet q[4] = {};
    double passive[8];
    ASSERT_EQ(crt::InverseWithPassive(core, tt::At({0, 0, 0}), q, passive), 0);
    const double c45 = 0.7853981633974483;
    const double azimuth[4] = {c45, 3 * c45, -3 * c45, -c45};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[i].pos, 2370.65391822594, 1e-9) << i;
        EXPECT_NEAR(passive[2 * i], azimuth[i], 1e-12) << i;
        EXPECT_NEAR(passive[2 * i + 1], 2.5748403277519043, 1e-12) << i;
    }
    FrameState out;
    // Equal lengths place the point on the axis at z = 2000 - 2000 or 2000 + 2000. Both fit the
    // four spheres, so the lengths alone cannot decide and the forward takes the lower one.
    ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.z, 0.0, 1e-9);  // not the upper root at 4000

    // Off the axis the four lengths differ, which would expose swapped cables. The first is
    // sqrt(1050 * 1050 + 820 * 820 + 1700 * 1700) = 2159.84.
    const double want[4] = {2159.837956884729, 2030.9849827115906, 2100.6903627141246, 2225.5111772354685};
    ASSERT_EQ(tt::Inverse(core, tt::At({150, -80, 300}), q, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i].pos, want[i], 1e-9) << i;
    ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, 150.0, 1e-9);
    EXPECT_NEAR(out.pose.t.y, -80.0, 1e-9);
    EXPECT_NEAR(out.pose.t.z, 300.0, 1e-9);

    // Velocity the highest order: L' = d.v / L, the higher orders 0.
    for (CoordinateJet& j : q) j = {1, 2, 3, 4};
    // The target carries accelerations and jerks that were not asked for, and q starts with
    // nonzero ones; both must end as 0. For cable 0 the rate is 900 * 10 / 2370.65 = 3.796, and
    // cable 1 on the opposite side in x shortens at the same rate.
    ASSERT_EQ(tt::Inverse(core, tt::At({0, 0, 0}, {10, 0, 0}, {5, 5, 5}, {7, 7, 7}), q, {1, 1, 0, 0}), 0);
    EXPECT_NEAR(q[0].vel, 3.79642086548638, 1e-12);
    EXPECT_NEAR(q[1].vel, -3.79642086548638, 1e-12);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].acc, 0.0) << i;
        EXPECT_EQ(q[i].jerk, 0.0) << i;
    }
}

// At a length of zero the rate d.v / L would be 0 / 0, and the angles have no direction to
// describe. The test pins zeros instead of NaN for that cable, while cable 0, still sqrt(2) * 1800
// long, keeps its normal values.
TEST(CableRobotClass, PlatformAtAnAnchorGivesThatCableZeroInEveryOrder) {
    crt::Core core;
    crt::Start(core, crt::kAnchors, 200, 200);
    CoordinateJet q[4] = {};
    double passive[8];
    ASSERT_EQ(crt::InverseWithPassive(core, tt::At({900, 900, 2000}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}), q, passive), 0);
    EXPECT_EQ(q[2].pos, 0.0);
    EXPECT_EQ(q[2].vel, 0.0);
    EXPECT_EQ(q[2].acc, 0.0);
    EXPECT_EQ(q[2].jerk, 0.0);
    // Indexes 4 and 5 are the angle pair of cable 2.
    EXPECT_EQ(passive[4], 0.0);
    EXPECT_EQ(passive[5], 0.0);
    EXPECT_NEAR(q[0].pos, std::sqrt(2.0) * 1800, 1e-9);
    EXPECT_NEAR(q[0].vel, (1800 * 1 + 1800 * 2) / (std::sqrt(2.0) * 1800), 1e-12);
}

// The platform keeps a fixed orientation, so a turn of 1e-4 is already refused. Angular velocity
// and acceleration are judged even when just the position is requested.
TEST(CableRobotClass, TurnedOrTurningPlatformsAndEmptyRequests) {
    crt::Core core;
    crt::Start(core, crt::kAnchors, 200, 200);
    CoordinateJet q[4] = {};
    FrameState turned = tt::At({0, 0, 0});
    RotationAboutZ(turned.pose.R, 1e-4);
    EXPECT_EQ(tt::Inverse(core, turned, q, {1, 0, 0, 0}), crt::kRefused);
    FrameState turning = tt::At({0, 0, 0});
    turning.vel.w = {0, 0, 1e-4};
    EXPECT_EQ(tt::Inverse(core, turning, q, {1, 0, 0, 0}), crt::kRefused);
    // Cleared before the next cause is set, so that each refusal can be traced to a single
    // quantity.
    turning.vel.w = {};
    turning.acc.w = {1e-4, 0, 0};
    EXPECT_EQ(tt::Inverse(core, turning, q, {1, 0, 0, 0}), crt::kRefused);
    turning.acc.w = {};
    turning.jerk.w = {5, 5, 5};  // the angular jerk is free
    EXPECT_EQ(tt::Inverse(core, turning, q, {1, 0, 0, 0}), 0);

    // No order asked for: nothing written either way.
    for (CoordinateJet& j : q) j = {9, 9, 9, 9};
    EXPECT_EQ(tt::Inverse(core, tt::At({1, 2, 3}), q, {0, 0, 0, 0}), 0);
    EXPECT_EQ(q[0].pos, 9.0);
    FrameState out;
    // Lengths of 9 could not reach a common point between anchors 1800 apart, so the result 0
    // shows that the solve is skipped.
    EXPECT_EQ(tt::Forward(core, q, out, {0, 0, 0, 0}), 0);
}

TEST(CableRobotClass, DegenerateLayoutsAndLengthsNoPointFits) {
    // All anchors on one line of the xy-plane: B = B' = 0.
    crt::Core line;
    const Vec3 collinear[4] = {{-300, 0, 2000}, {-100, 0, 2000}, {100, 0, 2000}, {300, 0, 2000}};
    crt::Start(line, collinear, 0, 0);
    CoordinateJet q[4] = {};
    // The lengths come from a real pose, so the refusal that follows is due to the layout: with
    // the anchors on y = 0 the differences of the sphere equations say nothing about y.
    ASSERT_EQ(tt::Inverse(line, tt::At({10, 20, 0}), q, {1, 0, 0, 0}), 0);
    FrameState out = tt::At({1, 2, 3});
    EXPECT_EQ(tt::Forward(line, q, out, {1, 0, 0, 0}), crt::kNoClosure);
    crt::Core zeros;
    ASSERT_EQ(zeros.Start(), 0);
    // With the anchors coinciding the spheres are concentric, and their differences contain no
    // coordinate at all.
    EXPECT_EQ(tt::Forward(zeros, q, out, {1, 0, 0, 0}), crt::kNoClosure);

    crt::Core core;
    crt::Start(core, crt::kAnchors, 200, 200);
    // Cable 2 longer than the others allow: still a point, on sphere 0 and
    // on the planes of spheres 0 and 1 against sphere 3.
    const CoordinateJet odd[4] = {{2370, 0, 0, 0}, {2370, 0, 0, 0}, {2420, 0, 0, 0}, {2370, 0, 0, 0}};
    ASSERT_EQ(tt::Forward(core, odd, out, {1, 0, 0, 0}), 0);
    const Vec3 p = out.pose.t;
    const Vec3* e = crt::kEffective;
    // Squared distance to an effective anchor minus squared length: zero on the sphere. The
    // difference of two such values is linear in p, which is the plane the closed form works with.
    auto sphere = [&](int i) { return Dot(p - e[i], p - e[i]) - odd[i].pos * odd[i].pos; };
    EXPECT_NEAR(sphere(0), 0.0, 1e-6);
    EXPECT_NEAR(sphere(0) - sphere(3), 0.0, 1e-6);
    EXPECT_NEAR(sphere(1) - sphere(3), 0.0, 1e-6);
    // Cable 2 is the one left unsatisfied: the point lies near (0, 0, 0.78), giving about 2370 *
    // 2370 - 2420 * 2420 = -239500. Success of the forward therefore does not prove that four
    // lengths are consistent.
    EXPECT_GT(std::fabs(sphere(2)), 1.0);
    // Too short to meet: a negative discriminant; a double root has no rates.
    const CoordinateJet shorter[4] = {{1000, 0, 0, 0}, {1000, 0, 0, 0}, {1000, 0, 0, 0}, {1000, 0, 0, 0}};
    EXPECT_EQ(tt::Forward(core, shorter, out, {1, 0, 0, 0}), crt::kNoClosure);
    out = tt::At({1, 2, 3});
    // Called directly to show that a refusal leaves the caller's state untouched.
    EXPECT_EQ(KyP4D_4L::SolveForwardClosedForm(e, shorter, 4, out), crt::kNoClosure);
    EXPECT_EQ(out.pose.t.x, 1.0);
    // This is the horizontal distance from an effective anchor to the axis, 1272.8, so the spheres
    // just touch at anchor height and both roots coincide. The position exists, but its rate would
    // need a division by the vanishing root, so adding the velocity order turns success into a
    // refusal.
    const double r = std::sqrt(2.0) * 900;
    const CoordinateJet touching[4] = {{r, 1, 0, 0}, {r, 1, 0, 0}, {r, 1, 0, 0}, {r, 1, 0, 0}};
    ASSERT_EQ(tt::Forward(core, touching, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.z, 2000.0, 1e-9);
    EXPECT_EQ(tt::Forward(core, touching, out, {1, 1, 0, 0}), crt::kNoClosure);
}

TEST(CableRobotClass, SeededRoundTripsAndPassiveAngles) {
    std::mt19937 rng(424);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    crt::Core core;
    crt::Start(core, crt::kSkewed, 180, 240);
    for (int k = 0; k < 60; ++k) {
        // Heights run from 100 to 1700, below the lowest anchor at 1900. The start point is thus
        // the lower root, the one the forward returns; above the anchors the round trip would land
        // on the mirrored point.
        const Vec3 p = {600 * u(rng), 600 * u(rng), 900 + 800 * u(rng)};
        CoordinateJet q[4] = {};
        double passive[8];
        ASSERT_EQ(crt::InverseWithPassive(core, tt::At(p), q, passive, {1, 0, 0, 0}), 0) << k;
        FrameState out;
        ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0) << k;
        EXPECT_LT(std::sqrt(Dot(out.pose.t - p, out.pose.t - p)), 1e-9) << k;
        for (uint32_t i = 0; i < 4; ++i) {
            // Expected length and angles come from plain geometry with the helper's anchors, so an
            // error shared by inverse and forward cannot cancel out in the round trip.
            const Vec3 d = p - crt::Effective(crt::kSkewed, 180, 240, i);
            EXPECT_NEAR(q[i].pos, std::sqrt(Dot(d, d)), 1e-9) << k;
            EXPECT_NEAR(passive[2 * i], std::atan2(d.y, d.x), 1e-12) << k;
            EXPECT_NEAR(passive[2 * i + 1], std::acos(d.z / q[i].pos), 1e-9) << k;
        }
    }
}

TEST(CableRobotClass, JetsOfBothDirectionsMatchDifferences) {
    crt::Core core;
    crt::Start(core, crt::kSkewed, 180, 240);
    const tt::CubicPath path{{120, -60, 700}, {40, 25, -30}, {-15, 10, 20}, {6, -8, 4}};
    auto inverse = [&](double t, CoordinateJet* q) { ASSERT_EQ(tt::Inverse(core, path.State(t), q), 0) << t; };
    // Lengths that no point fits: the closed form's own derivatives.
    auto forward = [&](double t, CoordinateJet* x) {
        CoordinateJet q[4];
        for (int i = 0; i < 4; ++i) {
            // Each length is a cubic in t, and the jet holds its value and three exact
            // derivatives. Cable 1 has the coefficients 2040, 10, 8, -1, which at t = 0 give the
            // jet 2040, 10, 16, -6.
            const double c[4] = {2000.0 + 40 * i, 30.0 - 20 * i, 5.0 + 3 * i, -2.0 + i};
            q[i] = {c[0] + t * (c[1] + t * (c[2] + t * c[3])), c[1] + t * (2 * c[2] + 3 * t * c[3]),
                    2 * c[2] + 6 * t * c[3], 6 * c[3]};
        }
        FrameState s;
        ASSERT_EQ(tt::Forward(core, q, s), 0) << t;
        tt::XyzJetsOf(s, x);
    };
    for (double t : {0.0, 0.5, 1.2}) {
        tt::ExpectJetsMatchDifferences(inverse, 4, t, 1e-4, 1e-6, "inverse");
        // Three coordinates are compared here against four lengths for the inverse.
        tt::ExpectJetsMatchDifferences(forward, 3, t, 1e-4, 1e-6, "forward");
    }
    // Consistent lengths: the forward's jets are the path's.
    CoordinateJet q[4] = {};
    ASSERT_EQ(tt::Inverse(core, path.State(0.7), q), 0);
    FrameState s;
    ASSERT_EQ(tt::Forward(core, q, s), 0);
    const FrameState want = path.State(0.7);
    // One component per order is compared, with a tolerance ten times wider at each step, as
    // rounding grows with the order of the derivative.
    EXPECT_NEAR(s.vel.v.y, want.vel.v.y, 1e-9);
    EXPECT_NEAR(s.acc.v.x, want.acc.v.x, 1e-8);
    EXPECT_NEAR(s.jerk.v.z, want.jerk.v.z, 1e-7);
}

// Four lengths drive three coordinates, so changing one alone generally leaves no exact fit. The
// Jacobian therefore has to describe the closed form itself, and is compared with central
// differences of that same forward.
TEST(CableRobotClass, ChartJacobianMatchesDifferencesOfTheForward) {
    crt::Core core;
    crt::Start(core, crt::kSkewed, 180, 240);
    const double at[4] = {2100, 1950, 2050, 2000};
    RtVector<double> jac;
    ASSERT_EQ(core.GetChartJacobian(at, jac), 0);
    // One leading slot for the determinant plus 3 * 4 entries, stored row by row: x starts at 1, y
    // at 5 and z at 9, with the cable as the offset within a row.
    ASSERT_EQ(jac.Count(), 13u);
    EXPECT_EQ(jac[0], 0.0);  // 3 x 4: no determinant
    const double h = 1e-5;
    for (int i = 0; i < 4; ++i) {
        CoordinateJet plus[4], minus[4];
        // Both sets restart from the base lengths for each cable, so a single length differs
        // between them, by 2 * h.
        for (int j = 0; j < 4; ++j) plus[j] = minus[j] = {at[j], 0, 0, 0};
        plus[i].pos += h;
        minus[i].pos -= h;
        FrameState a, b;
        ASSERT_EQ(tt::Forward(core, plus, a, {1, 0, 0, 0}), 0);
        ASSERT_EQ(tt::Forward(core, minus, b, {1, 0, 0, 0}), 0);
        const Vec3 fd = (1.0 / (2 * h)) * (a.pose.t - b.pose.t);
        EXPECT_NEAR(jac[1 + i], fd.x, 1e-6) << i;
        EXPECT_NEAR(jac[5 + i], fd.y, 1e-6) << i;
        EXPECT_NEAR(jac[9 + i], fd.z, 1e-6) << i;
    }
}
