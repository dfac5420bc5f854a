// The rotary Y-delta: its parameters and check, the derived arm layout, the
// inverse's refusals, seeded round trips against the arm constraints written
// here, jets against finite differences, the hook refinement and its
// iteration limit, passive joints through the link frames, link bodies.
#include "kinematics/parallel3/rotary_delta_y.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/delta_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
namespace rotary_delta_y_test_detail {

using Core = CTrafoCore<KyP3D_3CdeltaY>;
// The three codes have their top bit set, so they are written unsigned and cast; as int32_t they
// are negative. The tests compare with the exact code, because the cause of a refusal is part of
// what they pin down.
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
constexpr int32_t kBadLength = static_cast<int32_t>(0x98118156u);
constexpr int32_t kNoCommonPoint = static_cast<int32_t>(0x98118F7Au);
// The check hands back the format text itself, so the expected string keeps its unfilled %08x.
constexpr const char* kAngleMessage =
    "Invalid parameter in P3D_3CdeltaY (OID: 0x%08x)! Enclosed angle must be > 0 and <= 180!";

// Index 0 is arm 1 and index 1 is arm 2; arm 3 has no entry because the model copies it from arm
// 2. With the enclosed angle at 120 the arms stand at 0, 120 and 240 degrees.
struct Geometry {
    double inner[2] = {200.0, 220.0};
    double outer[2] = {500.0, 480.0};
    double joint[2] = {100.0, 90.0};
    double tcp[2] = {50.0, 45.0};
    double upperHook = 0.0, lowerHook = 0.0;
    double enclosed = 120.0;
    double offset = 0.0;
    double platformMass = 0.0;
};

// The whole geometry goes in as one edit, so the parameter check sees the finished set and not a
// half-written one. The result is Commit's code, or -1 when no edit block is to be had.
int32_t Configure(Core& core, const Geometry& g) {
    auto edit = core.parameters().BeginParameterEdit();
    if (edit.block() == nullptr) return -1;
    CDeltaYModel& m = edit.block()->model;
    for (int i = 0; i < 2; ++i) {
        m.innerLength[i] = g.inner[i];
        m.outerLength[i] = g.outer[i];
        m.jointDisplacement[i][0] = g.joint[i];
        m.tcpDistance[i] = g.tcp[i];
    }
    // One hook entry is written, yet hookSum[2] shows it on arm 3 as well.
    m.upperHook[0] = g.upperHook;
    m.lowerHook[0] = g.lowerHook;
    m.enclosedAngle = g.enclosed;
    m.armAngleOffset = g.offset;
    m.platformMass = g.platformMass;
    return edit.Commit();
}

// An ASSERT in a helper leaves just the helper: after a failure here the calling test runs on with
// whatever the core holds.
void Start(Core& core, const Geometry& g) {
    ASSERT_EQ(Configure(core, g), 0);
    ASSERT_EQ(core.Start(), 0);
}

using delta_test::ActiveModel;
using delta_test::Forward;
using delta_test::Inverse;
using delta_test::Norm;
using delta_test::PointState;

// The arm's closing error written from the geometry: in the arm plane the
// elbow lies sqrt(Lo^2 - y^2) + h from the platform point (y its offset out
// of the plane).
double ArmResidual(const CDeltaYModel& m, int i, double theta, const Vec3& q) {
    // armAzimuth holds the angle without the common offset, so the offset is added here; the
    // model's armCos and armSin already contain it.
    const double a = (m.armAzimuth[i] + m.armAngleOffset) * kDeltaDegToRad;
    // r points outward along the arm and t stands across the arm plane.
    const Vec3 r{std::cos(a), std::sin(a), 0.0}, t{-std::sin(a), std::cos(a), 0.0};
    // The platform never turns, so its corner is the platform point plus a fixed outward offset.
    const Vec3 p = q + m.tcpDistance[i] * r;
    const double er = m.jointDisplacement[i][0] + m.innerLength[i] * std::cos(theta);
    // A positive angle lowers the elbow. For arm 1 of the default geometry at 0.3 rad, er is 100 +
    // 200 cos 0.3 = 291.1 and ez is -59.1.
    const double ez = -m.innerLength[i] * std::sin(theta);
    const double y = Dot(p, t);
    const double inPlane = std::hypot(Dot(p, r) - er, p.z - ez);
    // The hooks lie in the arm plane and add their full length there; only the outer arm is
    // shortened by the offset y. The result is a length: zero for a closed arm, positive when the
    // corner is too far from the elbow, and NaN when |y| exceeds the outer length.
    return inPlane - (std::sqrt(m.outerLength[i] * m.outerLength[i] - y * y) + m.upperHook[i] + m.lowerHook[i]);
}

// The points fill a box of 120 either way in x and y, with z from -560 to -400. Braces evaluate
// left to right, so the draws go to x, y and z in that order and a seed repeats its points.
Vec3 RandomPoint(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return {120.0 * u(rng), 120.0 * u(rng), -480.0 + 80.0 * u(rng)};
}

}  // namespace rotary_delta_y_test_detail

namespace rdy = rotary_delta_y_test_detail;

}  // namespace

// Start accepts a model whose lengths are still zero; it is the inverse and the forward that
// refuse it. The azimuths follow 180 minus and plus half the enclosed angle: 60 gives 150 and 210.
TEST(RotaryDeltaY, FreshObjectValidatesAndItsZeroLengthsFail) {
    rdy::Core core;
    ASSERT_EQ(core.Start(), 0);
    const CDeltaYModel m = rdy::ActiveModel(core);
    EXPECT_DOUBLE_EQ(m.enclosedAngle, 60.0);
    EXPECT_DOUBLE_EQ(m.armAzimuth[0], 0.0);
    EXPECT_DOUBLE_EQ(m.armAzimuth[1], 150.0);
    EXPECT_DOUBLE_EQ(m.armAzimuth[2], 210.0);
    CoordinateJet q[3] = {};
    EXPECT_EQ(rdy::Inverse(core, rdy::PointState({0, 0, -100}), q), rdy::kOutside);
    FrameState out;
    EXPECT_EQ(rdy::Forward(core, q, out), rdy::kNoCommonPoint);

    rdy::Geometry g;
    // Only the inner arms are zero now, the outer ones keep 500 and 480. The inverse must then
    // name the bad length instead of calling the point out of reach.
    g.inner[0] = g.inner[1] = 0.0;
    rdy::Start(core, g);
    EXPECT_EQ(rdy::Inverse(core, rdy::PointState({0, 0, -100}), q), rdy::kBadLength);
}

// NaN is among the cases because each comparison with it is false: a check that only looked for
// angles <= 0 or > 180 would let it through. The 1e-9 case shows that the lower bound has no
// margin.
TEST(RotaryDeltaY, EnclosedAngleMustLieInZeroTo180) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double angle;
        bool accepted;
    } cases[] = {{180.0, true}, {60.0, true}, {1e-9, true}, {0.0, false}, {-1.0, false}, {180.5, false}, {nan, false}};
    for (const Case& c : cases) {
        CDeltaYModel m;
        m.enclosedAngle = c.angle;
        const char* message = nullptr;
        const int32_t code = m.ParameterCheck(&message);
        if (c.accepted) {
            EXPECT_EQ(code, 0) << c.angle;
            continue;
        }
        EXPECT_EQ(code, rdy::kBadLength) << c.angle;
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, rdy::kAngleMessage);
    }
    rdy::Core core;
    rdy::Geometry g;
    g.enclosed = 180.0;
    rdy::Start(core, g);
    const CDeltaYModel m = rdy::ActiveModel(core);
    EXPECT_DOUBLE_EQ(m.armAzimuth[1], 90.0);
    EXPECT_DOUBLE_EQ(m.armAzimuth[2], 270.0);
    g.enclosed = 180.5;
    // Commit runs the same check on a core that is already started and returns its code.
    EXPECT_EQ(rdy::Configure(core, g), rdy::kBadLength);
}

TEST(RotaryDeltaY, ArmTwoIdsSetArmThreeAndTheOffsetTurnsAllArms) {
    rdy::Core core;
    rdy::Start(core, rdy::Geometry{});
    const double inner = 333.0, offset = 10.0;
    // One id sets the inner length of arms 2 and 3 together, while arm 1 must keep its 200.
    ASSERT_EQ(core.SetCoreParameter(0x05010021, sizeof inner, &inner), 0);
    ASSERT_EQ(core.SetCoreParameter(kPidDeltaArmAngleOffset, sizeof offset, &offset), 0);
    const CDeltaYModel m = rdy::ActiveModel(core);
    EXPECT_DOUBLE_EQ(m.innerLength[0], 200.0);
    EXPECT_DOUBLE_EQ(m.innerLength[1], inner);
    EXPECT_DOUBLE_EQ(m.innerLength[2], inner);
    EXPECT_DOUBLE_EQ(m.jointDisplacement[2][0], 90.0);
    // The default azimuths 0, 120 and 240, each turned by the 10 degree offset.
    const double azimuth[3] = {10.0, 130.0, 250.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.armCos[i], std::cos(azimuth[i] * kDeltaDegToRad), 1e-15) << i;
        EXPECT_NEAR(m.armSin[i], std::sin(azimuth[i] * kDeltaDegToRad), 1e-15) << i;
        EXPECT_NEAR(m.tcpOffset[i].x, m.tcpDistance[i] * m.armCos[i], 1e-12);
    }
}

// The cases bracket both limits. A turn of 1e-7 passes and 1e-5 is refused; for the spin the sum
// of squares is refused at 1e-8 and passes just below it.
TEST(RotaryDeltaY, InverseRefusesTurnedOrSpinningPlatforms) {
    rdy::Core core;
    rdy::Start(core, rdy::Geometry{});
    struct Case {
        double turn;       // about z
        double spin2;      // sum of the angular squares
        int32_t code;
    } cases[] = {{1e-5, 0.0, rdy::kOutside}, {1e-7, 0.0, 0}, {0.0, 1e-8, rdy::kOutside}, {0.0, 0.99e-8, 0}};
    for (const Case& c : cases) {
        FrameState s = rdy::PointState({10, -20, -450});
        RotationAboutZ(s.pose.R, c.turn);
        // Half of the sum goes into the angular velocity and half into the angular acceleration,
        // on different axes. Neither reaches the limit alone, so the refusal at 1e-8 proves that
        // they are added.
        s.vel.w = {std::sqrt(0.5 * c.spin2), 0.0, 0.0};
        s.acc.w = {0.0, 0.0, std::sqrt(0.5 * c.spin2)};
        CoordinateJet q[3] = {};
        EXPECT_EQ(rdy::Inverse(core, s, q), c.code) << c.turn << " " << c.spin2;
    }
    // Out of the outer arm's reach sideways, and beyond the stretched arm.
    CoordinateJet q[3] = {};
    // Arm 1 lies along x, so this point is 600 out of its plane, more than its outer length of
    // 500. In the next case the distance is 2000 against a stretched arm of 200 + 500.
    EXPECT_EQ(rdy::Inverse(core, rdy::PointState({0, 600, -450}), q), rdy::kOutside);
    EXPECT_EQ(rdy::Inverse(core, rdy::PointState({0, 0, -2000}), q), rdy::kOutside);
}

// The residual is needed beside the round trip: a mistake shared by forward and inverse would
// cancel in the trip but leave the arms open. At 60 degrees the arms are also unevenly spaced.
TEST(RotaryDeltaY, SeededRoundTripsCloseEveryArm) {
    for (double enclosed : {120.0, 60.0}) {
        rdy::Core core;
        rdy::Geometry g;
        g.enclosed = enclosed;
        g.offset = 7.0;
        rdy::Start(core, g);
        const CDeltaYModel m = rdy::ActiveModel(core);
        delta_test::ExpectSeededRoundTripsCloseEveryArm(
            core, 17, rdy::RandomPoint,
            [&](int i, double theta, const Vec3& p) { return rdy::ArmResidual(m, i, theta, p); });
    }
}

// Arms 2 and 3 share their lengths and stand at 120 and 240 degrees, mirror images in the xz
// plane. This holds only with a zero offset and y = 0.
TEST(RotaryDeltaY, MirroredArmsTakeEqualAnglesInTheXzPlane) {
    rdy::Core core;
    rdy::Start(core, rdy::Geometry{});
    for (double x : {-60.0, 0.0, 45.0}) {
        CoordinateJet q[3] = {};
        ASSERT_EQ(rdy::Inverse(core, rdy::PointState({x, 0.0, -430.0}), q, {1, 0, 0, 0}), 0);
        EXPECT_NEAR(q[1].pos, q[2].pos, 1e-12) << x;
    }
}

// Jets of both directions along seeded polynomial motions against central
// differences of the next lower order.
TEST(RotaryDeltaY, JetsMatchFiniteDifferences) {
    // With hook 0 the forward needs no refinement; with 10 its jets have to be right at the
    // refined pose too.
    for (double hook : {0.0, 10.0}) {
        rdy::Core core;
        rdy::Geometry g;
        g.upperHook = hook;
        rdy::Start(core, g);
        delta_test::ExpectJetsMatchFiniteDifferences(core, hook, 5, rdy::RandomPoint);
    }
}

// A hook spoils the constant elbow-to-corner distance: with outer length 500 and hook 10 it is 510
// at y = 0 but 508.04 at y = 300. Fixed spheres about the elbows therefore no longer meet in the
// exact point, and the forward has to refine.
TEST(RotaryDeltaY, HooksRefineUntilTheInverseGivesTheAnglesBack) {
    rdy::Core core;
    rdy::Geometry g;
    g.upperHook = 10.0;
    rdy::Start(core, g);
    const CDeltaYModel m = rdy::ActiveModel(core);
    EXPECT_EQ(m.hookFlag[0], 1);
    EXPECT_DOUBLE_EQ(m.hookSum[2], 10.0);
    std::mt19937 rng(3);
    for (int k = 0; k < 10; ++k) {
        const Vec3 p = rdy::RandomPoint(rng);
        CoordinateJet q[3] = {};
        ASSERT_EQ(rdy::Inverse(core, rdy::PointState(p), q, {1, 0, 0, 0}), 0);
        FrameState out;
        ASSERT_EQ(rdy::Forward(core, q, out, {1, 0, 0, 0}), 0);
        CoordinateJet back[3] = {};
        ASSERT_EQ(rdy::Inverse(core, out, back, {1, 0, 0, 0}), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back[i].pos, q[i].pos, 1e-8) << k << " " << i;
            // The residual is taken at the pose the forward gave, not at p, so it judges the
            // refined result itself.
            EXPECT_NEAR(rdy::ArmResidual(m, i, q[i].pos, out.pose.t), 0.0, 1e-6) << k << " " << i;
        }
    }
}

TEST(RotaryDeltaY, IterationLimitReachedRestoresTheArmJets) {
    rdy::Core core;
    rdy::Geometry g;
    g.upperHook = 10.0;
    rdy::Start(core, g);
    // The hook set above is what makes the forward iterate, and so what lets a limit stop it.
    for (uint32_t limit : {1u, 0u}) delta_test::ExpectRefusedRefinementRestoresTheArmJets(core, {20, 30, -450}, limit);
}

// The link frames composed from the passive joints put each outer arm from
// its elbow onto its platform corner and end the stick at the platform.
TEST(RotaryDeltaY, PassiveJointsCloseTheLinkFrames) {
    rdy::Core core;
    rdy::Geometry g;
    // 100 degrees puts arms 2 and 3 at 130 and 230, so the links are also tried away from even
    // spacing.
    g.enclosed = 100.0;
    rdy::Start(core, g);
    delta_test::ExpectPassiveJointsCloseTheLinkFrames(core, rdy::RandomPoint);
}

TEST(RotaryDeltaY, LinkBodiesAndTheTorqueModel) {
    rdy::Core core;
    rdy::Geometry g;
    rdy::Start(core, g);
    EXPECT_FALSE(core.HasDynamicsModel());
    // A platform mass of zero gives no dynamics model, but even this tiny one does.
    g.platformMass = 2e-12;
    ASSERT_EQ(rdy::Configure(core, g), 0);
    EXPECT_TRUE(core.HasDynamicsModel());
    g.platformMass = 3.0;
    ASSERT_EQ(rdy::Configure(core, g), 0);
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.innerMass[0] = 1.5;
        edit.block()->model.outerMass[1] = 0.6;
        ASSERT_EQ(edit.Commit(), 0);
    }
    const CDeltaYModel m = rdy::ActiveModel(core);
    const double zero[10] = {};
    // Link 16 is one past the last link and must give a record of zeros; memcmp also rejects a
    // negative zero.
    EXPECT_EQ(std::memcmp(m.GetLinkBody(16).values, zero, sizeof zero), 0);
    // A rod about its end: I = m L^2 / 3 across it, first moment m L / 2.
    const RigidBodyRecord inner = m.GetLinkBody(1);
    // The rod lies along x: 1.5 * 200 * 200 / 3 = 20000 about y and z, nothing about x, and a
    // first moment of 150 in x.
    EXPECT_NEAR(inner.values[1], 1.5 * 200.0 * 200.0 / 3.0, 1e-9);
    EXPECT_NEAR(inner.values[2], 1.5 * 200.0 * 200.0 / 3.0, 1e-9);
    EXPECT_NEAR(inner.values[0], 0.0, 1e-12);
    EXPECT_NEAR(inner.values[6], 1.5 * 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(inner.values[9], 1.5);
    // Arm 3 takes arm 2's outer arm.
    for (int link : {6, 9}) {
        // Links 6 and 9 end arms 2 and 3. Only outerMass[1] was written, so link 9 shows the copy;
        // both give 46080.
        EXPECT_NEAR(m.GetLinkBody(link).values[1], 0.6 * 480.0 * 480.0 / 3.0, 1e-9) << link;
        EXPECT_DOUBLE_EQ(m.GetLinkBody(link).values[9], 0.6) << link;
    }
    // The platform counts as a thin disc whose radius is the mean of the three corner distances,
    // here 46.67. That gives 1633.3 across the axis and twice as much about it.
    const double rho = (50.0 + 45.0 + 45.0) / 3.0;
    const RigidBodyRecord disc = m.GetLinkBody(14);
    EXPECT_NEAR(disc.values[0], 3.0 * rho * rho / 4.0, 1e-9);
    EXPECT_NEAR(disc.values[2], 3.0 * rho * rho / 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(disc.values[9], 3.0);
}

// The core hangs on no graph, so the id cannot be resolved and the write fails. The active model
// must keep its 0, as a refused commit changes nothing.
TEST(RotaryDeltaY, ActuatorLinkWithoutConfigurationFailsTheCommit) {
    rdy::Core core;
    rdy::Start(core, rdy::Geometry{});
    const uint32_t id = 0x1234;
    EXPECT_EQ(core.SetCoreParameter(kPidDeltaActuatorLink1 + 1, sizeof id, &id), kTrafoNotAttached);
    EXPECT_EQ(rdy::ActiveModel(core).actuatorLink[1], 0u);
}
