// The two-carriage arms and the two-actuator machine on the shared core:
// their closed forms at known poses, reach and workspace refusals (each
// with a neighbour that still passes), the aligned carriages, passive
// joints, the checks as traced and the answers of a class without a
// dynamics model.
#include "kinematics/parallel2/two_actuators.h"
#include "kinematics/parallel2/two_carriage_arms.h"

#include "kinematics/parallel2/parallel_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace arms_actuators_test_detail {

using namespace parallel_test;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kActuatorFailure = static_cast<int32_t>(0x98118F6Du);

void ArmsExample(CP2dXModel& m) { m.armLength = 100.0, m.motorDisplacement = 100.0, m.linkLength = 20.0; }
void ActuatorsExample(CP2dLModel& m) { m.rotorDistance = 100.0; }

}  // namespace arms_actuators_test_detail
}  // namespace

namespace aat = arms_actuators_test_detail;
using namespace parallel_test;

// ---- KyP2D_2X ----

TEST(TwoCarriageArms, ForwardAndInverseAtTheExamplePoses) {
    CTrafoCore<KyP2D_2X> core;
    ASSERT_EQ(StartWith(core, aat::ArmsExample), 0);
    struct Case {
        double q1, q2, x, y;
    };
    const Case cases[] = {{0.0, 0.0, 91.6515138991168, 50.0}, {0.0, 20.0, 98.38418809879035, 27.903952975302417}};
    for (const Case& c : cases) {
        Step<KyP2D_2X> step(core);
        ASSERT_EQ(step.Forward(c.q1, c.q2), 0) << c.q2;
        EXPECT_NEAR(step.Point().x, c.x, 1e-11) << c.q2;
        EXPECT_NEAR(step.Point().y, c.y, 1e-11) << c.q2;
        EXPECT_EQ(step.config.half[0], 1);
        EXPECT_EQ(step.config.half[1], 1);
        ASSERT_EQ(step.Inverse(c.x, c.y), 0);
        EXPECT_NEAR(step.Q(0).pos, c.q1, 1e-10);
        EXPECT_NEAR(step.Q(1).pos, c.q2, 1e-10);
    }
}

TEST(TwoCarriageArms, ForwardReachAndPostures) {
    CTrafoCore<KyP2D_2X> core;
    ASSERT_EQ(StartWith(core, aat::ArmsExample), 0);
    Step<KyP2D_2X> step(core);
    EXPECT_EQ(step.Forward(0.0, 200.0), kUnreachable);
    // (2L)^2 - (K - D)^2 = dx^2: the arms stretched into one line.
    const double edge = std::sqrt(200.0 * 200.0 - 80.0 * 80.0);
    EXPECT_EQ(step.Forward(0.0, edge * (1.0 + 1e-12)), kUnreachable);
    EXPECT_EQ(step.Forward(0.0, aat::kNan), kUnreachable);
    ASSERT_EQ(step.Forward(0.0, 150.0), 0);
    EXPECT_EQ(step.config.half[0], 1);
    EXPECT_EQ(step.config.half[1], 2);
    // Carriage 2 behind carriage 1: the tool point between the carriages.
    ASSERT_EQ(step.Forward(150.0, 0.0), 0);
    const Vec3 p = step.Point();
    EXPECT_NEAR((p.x - 150.0) * (p.x - 150.0) + (p.y - 10.0) * (p.y - 10.0), 1e4, 1e-8);
    EXPECT_NEAR(p.x * p.x + (90.0 - p.y) * (90.0 - p.y), 1e4, 1e-8);
    EXPECT_EQ(step.config.half[0], 2);
    EXPECT_EQ(step.config.half[1], 1);
}

// Without the two outer height limits a point below an arm's reach gave
// its leg 0 and a carriage that cannot reach it, reported as a success.
TEST(TwoCarriageArms, InverseRefusesHeightsOutOfEitherArmsReach) {
    CTrafoCore<KyP2D_2X> core;
    ASSERT_EQ(StartWith(core, aat::ArmsExample), 0);
    struct Case {
        double y;
        int32_t code;
    };
    const Case cases[] = {{110.001, kOutOfReach}, {109.999, 0},        {-10.001, kOutOfReach}, {-9.999, 0},
                          {aat::kNan, kOutOfReach}};
    for (const Case& c : cases) {
        Step<KyP2D_2X> step(core);
        step.Q(0) = step.Q(1) = {7, 7, 7, 7};
        EXPECT_EQ(step.Inverse(50.0, c.y), c.code) << c.y;
        if (c.code != 0) {
            EXPECT_EQ(step.Q(0).pos, 7.0) << c.y;
        }
    }
    // A link longer than the rails' distance: the outer limits bind, here
    // [D/2 - L, K - D/2 + L] = [-50, 70].
    CTrafoCore<KyP2D_2X> longLink;
    ASSERT_EQ(StartWith(longLink, [](CP2dXModel& m) { m.armLength = 100, m.motorDisplacement = 20, m.linkLength = 100; }),
              0);
    const Case outer[] = {{-50.001, kOutOfReach}, {-49.999, 0}, {70.001, kOutOfReach}, {69.999, 0}};
    for (const Case& c : outer) {
        Step<KyP2D_2X> step(longLink);
        step.Q(0) = step.Q(1) = {7, 7, 7, 7};
        EXPECT_EQ(step.Inverse(50.0, c.y), c.code) << c.y;
        if (c.code != 0) {
            EXPECT_EQ(step.Q(0).pos, 7.0) << c.y;
            continue;
        }
        // Both arms meet their link ends.
        const double u1 = 50.0 - step.Q(0).pos, u2 = 50.0 - step.Q(1).pos;
        EXPECT_NEAR(u1 * u1 + (c.y - 50.0) * (c.y - 50.0), 1e4, 1e-6) << c.y;
        EXPECT_NEAR(u2 * u2 + (-30.0 - c.y) * (-30.0 - c.y), 1e4, 1e-6) << c.y;
    }
}

// The aligned and nearly aligned carriages take their rates from the
// circle equations: they match differences of the circles' intersection
// (right of the line between the centres), written here from scratch; the
// class's positions inside the band are those of aligned carriages.
TEST(TwoCarriageArms, AlignedCarriagesRatesMatchDifferences) {
    CTrafoCore<KyP2D_2X> core;
    ASSERT_EQ(StartWith(core, aat::ArmsExample), 0);
    for (double spread : {0.0, 5e-5, 2e-4, 3e-3, 0.05}) {
        const CoordinateJet q1 = {5.0, 0.7, -0.3, 0.2}, q2 = {5.0 + spread, 1.1, -0.4, 0.5};
        auto at = [&](const CoordinateJet& q, double t) { return q.pos + t * (q.vel + t * (q.acc / 2 + t * q.jerk / 6)); };
        auto point = [&](double t) {
            const double cx = at(q1, t), ex = at(q2, t) - cx, ey = 80.0, d = std::hypot(ex, ey);
            const double h = std::sqrt(1e4 - 0.25 * d * d);
            return Vec3{cx + 0.5 * ex + h * ey / d, 10.0 + 0.5 * ey - h * ex / d, 0.0};
        };
        Step<KyP2D_2X> step(core);
        ASSERT_EQ(step.Forward(q1, q2), 0);
        const FrameState& a = step.context->toolFrameState;
        const double gx[4] = {a.pose.t.x, a.vel.v.x, a.acc.v.x, a.jerk.v.x};
        const double gy[4] = {a.pose.t.y, a.vel.v.y, a.acc.v.y, a.jerk.v.y};
        double tx[4], ty[4];
        DifferencesAt([&](double t) { return point(t).x; }, 0.0, 1e-2, tx);
        DifferencesAt([&](double t) { return point(t).y; }, 0.0, 1e-2, ty);
        for (int k = 0; k < 4; ++k) {
            // Inside the band the value misses by up to about the spread.
            const double tol = k == 0 ? 1e-9 + 2.0 * spread : (k == 3 ? 1e-5 : 1e-6);
            EXPECT_NEAR(gx[k], tx[k], tol * (1.0 + std::fabs(tx[k]))) << spread << " " << k;
            EXPECT_NEAR(gy[k], ty[k], tol * (1.0 + std::fabs(ty[k]))) << spread << " " << k;
        }
    }
    Step<KyP2D_2X> step(core, {1, 0, 0, 0});
    ASSERT_EQ(step.Forward(5.0, 5.0), 0);
    const double theta = 0.5 * std::acos(1.0 - 0.5 * 0.64);
    EXPECT_NEAR(step.Point().x, 5.0 + 100.0 * std::cos(theta), 1e-11);
    EXPECT_NEAR(step.Point().y, 10.0 + 100.0 * std::sin(theta), 1e-11);
}

// The link-end joints hold the turn from each arm to the link (along +y),
// no longer stale values.
TEST(TwoCarriageArms, PassiveJointsAreTheArmAnglesAndTheirTurnsToTheLink) {
    CTrafoCore<KyP2D_2X> core;
    ASSERT_EQ(StartWith(core, aat::ArmsExample), 0);
    ASSERT_EQ(core.extraEntries().Count(), 4u);
    core.GetDefaultRequest().stateFlag = 1;
    const CoordinateJet q[2] = {{0.0, 0, 0, 0}, {20.0, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    const double x = 98.38418809879035, y = 27.903952975302417;
    const double a1 = std::atan2(y - 10.0, x), a2 = std::atan2(y + 10.0 - 100.0, x - 20.0);
    const double want[4] = {a1, a2, kPi / 2 - a1, kPi / 2 - a2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(core.extraEntries()[i]->current.pos, want[i], 1e-12) << i;
}

// ---- KyP2D_2L ----

TEST(TwoActuators, ForwardAndInverseAtTheExamplePoses) {
    CTrafoCore<KyP2D_2L> core;
    ASSERT_EQ(StartWith(core, aat::ActuatorsExample), 0);
    struct Case {
        double q1, q2, x, y;
    };
    const Case cases[] = {{100.0, 100.0, 0.0, 86.60254037844386}, {80.0, 120.0, -40.0, 79.37253933193772}};
    for (const Case& c : cases) {
        Step<KyP2D_2L> step(core);
        ASSERT_EQ(step.Forward(c.q1, c.q2), 0) << c.q1;
        EXPECT_NEAR(step.Point().x, c.x, 1e-11) << c.q1;
        EXPECT_NEAR(step.Point().y, c.y, 1e-11) << c.q1;
        ASSERT_EQ(step.Inverse(c.x, c.y), 0);
        EXPECT_NEAR(step.Q(0).pos, c.q1, 1e-11);
        EXPECT_NEAR(step.Q(1).pos, c.q2, 1e-11);
    }
    Step<KyP2D_2L> step(core);
    ASSERT_EQ(step.Forward(100.0, 100.0), 0);
    EXPECT_NEAR(step.Passive(0), -kPi / 6, 1e-12);
    EXPECT_NEAR(step.Passive(1), kPi / 6, 1e-12);
    // A point below the pivots: its mirror's lengths.
    ASSERT_EQ(step.Inverse(-40.0, -79.37253933193772), 0);
    EXPECT_NEAR(step.Q(0).pos, 80.0, 1e-11);
    EXPECT_NEAR(step.Q(1).pos, 120.0, 1e-11);
}

TEST(TwoActuators, ForwardRefusals) {
    CTrafoCore<KyP2D_2L> core;
    ASSERT_EQ(StartWith(core, aat::ActuatorsExample), 0);
    struct Case {
        double q1, q2;
        int32_t code;
    };
    const Case cases[] = {
        {40.0, 50.0, kUnreachable},           {50.0, 50.0, 0},  // on the pivot line
        {10.0, 200.0, aat::kActuatorFailure}, {10.0, 105.0, 0},
        {0.0, 150.0, aat::kActuatorFailure},  // r1 = 0: no angle at pivot 1
        {aat::kNan, 150.0, kUnreachable},
    };
    for (const Case& c : cases) {
        Step<KyP2D_2L> step(core);
        EXPECT_EQ(step.Forward(c.q1, c.q2), c.code) << c.q1 << " " << c.q2;
    }
    Step<KyP2D_2L> line(core);
    ASSERT_EQ(line.Forward(50.0, 50.0), 0);
    EXPECT_NEAR(line.Point().x, 0.0, 1e-12);
    EXPECT_NEAR(line.Point().y, 0.0, 1e-12);
    // With an offset r1 = 0 cannot happen: q1 = 0 stands at r1 = e1.
    CTrafoCore<KyP2D_2L> offset;
    ASSERT_EQ(StartWith(offset, [](CP2dLModel& m) { m.rotorDistance = 100.0, m.p21[0] = 30.0; }), 0);
    Step<KyP2D_2L> step(offset);
    EXPECT_EQ(step.Forward(0.0, 120.0), 0);
}

// Points nearer a pivot than its offset had no real length, and rates at a
// zero length divided by it: both are refused and write nothing, the
// neighbouring points still solve.
TEST(TwoActuators, InverseRefusesPointsWithoutARealLength) {
    CTrafoCore<KyP2D_2L> core;
    ASSERT_EQ(StartWith(core, [](CP2dLModel& m) { m.rotorDistance = 100.0, m.p21[0] = 30.0, m.p21[1] = -20.0; }), 0);
    struct Case {
        double x, y;
        bool rates;
        int32_t code;
    };
    const Case cases[] = {
        {-50.0, 29.999, false, kOutOfReach}, {-50.0, 30.001, true, 0},
        {50.0, 19.999, false, kOutOfReach},  {50.0, 20.001, true, 0},
        {-50.0, 30.0, true, kOutOfReach},    {-50.0, 30.0, false, 0},  // q1 = 0: the position only
        {aat::kNan, 10.0, false, kOutOfReach},
    };
    for (const Case& c : cases) {
        Step<KyP2D_2L> step(core, {1, static_cast<uint8_t>(c.rates ? 1 : 0), 0, 0});
        step.Q(0) = step.Q(1) = {7, 7, 7, 7};
        FrameState s = Step<KyP2D_2L>::Planar(c.x, c.y);
        s.vel.v = {1.0, 2.0, 0.0};
        EXPECT_EQ(step.Inverse(s), c.code) << c.x << " " << c.y;
        if (c.code != 0) {
            EXPECT_EQ(step.Q(0).pos, 7.0);
            EXPECT_EQ(step.Q(1).pos, 7.0);
        } else {
            EXPECT_TRUE(std::isfinite(step.Q(0).vel) && std::isfinite(step.Q(1).vel));
        }
    }
}

TEST(TwoActuators, ActivatesAlthoughTheReferencePositionsAreOutOfReach) {
    CTrafoCore<KyP2D_2L> core;
    ASSERT_EQ(StartWith(core, aat::ActuatorsExample), 0);
    Step<KyP2D_2L> step(core);
    EXPECT_EQ(step.Forward(0.0, 0.0), kUnreachable);
}

// ---- both ----

// No dynamics model; forward and inverse without DOF jets answer the
// class's missing-record code.
template <class Class>
void ExpectMissingCodeWithoutDynamics(CTrafoCore<Class>& core, double q1, double q2) {
    EXPECT_FALSE(core.HasDynamicsModel());
    Step<Class> step(core);
    ASSERT_EQ(step.Forward(q1, q2), 0);
    const FrameState reached = step.context->toolFrameState;
    step.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Forward(*step.context), Class::kMissingInput);
    EXPECT_EQ(step.Inverse(reached), Class::kMissingInput);
}

TEST(ArmsAndActuators, ChecksMissingBuffersAndNoDynamics) {
    trafo_test::RecordingSink sink;
    CTrafoCore<KyP2D_2X> arms;
    arms.SetMessageSink(&sink);
    arms.SetObjectId(0x0501ABCD);
    EXPECT_EQ(StartWith(arms, [](CP2dXModel& m) { m.armLength = 40, m.motorDisplacement = 100, m.linkLength = 20; }),
              kInvalid);
    EXPECT_STREQ(sink.lastText,
                 "Invalid parameter in KyP2D_2X (OID: 0x0501abcd)! Link length must be > MotorDisp - 2 * ArmLength!");
    EXPECT_EQ(StartWith(arms, [](CP2dXModel& m) { m.armLength = 0; }), kInvalid);
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyP2D_2X (OID: 0x0501abcd)! Arm lengths must be > 0!");
    EXPECT_EQ(StartWith(arms, [](CP2dXModel& m) { m.armLength = 40, m.motorDisplacement = 0; }), kInvalid);
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyP2D_2X (OID: 0x0501abcd)! Motor displacement must be > 0!");
    ASSERT_EQ(StartWith(arms, aat::ArmsExample), 0);
    ExpectMissingCodeWithoutDynamics(arms, 0.0, 20.0);

    CTrafoCore<KyP2D_2L> actuators;
    actuators.SetMessageSink(&sink);
    actuators.SetObjectId(0x0501ABCD);
    EXPECT_EQ(actuators.Start(), kInvalid);
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyP2D_2L (OID: 0x0501abcd)! Rotor distance must be > 0!");
    ASSERT_EQ(StartWith(actuators, aat::ActuatorsExample), 0);
    ExpectMissingCodeWithoutDynamics(actuators, 100.0, 100.0);
}
