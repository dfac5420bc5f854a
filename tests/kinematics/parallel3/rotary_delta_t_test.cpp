// The rotary T-delta: its parameter ids and the bar/stem layout, reference
// poses, the zero object's refusals, seeded round trips against the arm
// constraints written here, jets against finite differences, the hook
// refinement and its own trigger, passive joints through the link frames.
#include "kinematics/parallel3/rotary_delta_t.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/delta_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
namespace rotary_delta_t_test_detail {

using Core = CTrafoCore<KyP3D_3CdeltaT>;
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
constexpr int32_t kBadLength = static_cast<int32_t>(0x98118156u);
constexpr int32_t kNoCommonPoint = static_cast<int32_t>(0x98118F7Au);

struct Geometry {
    // bar, stem
    double inner[2] = {200.0, 250.0};
    double outer[2] = {500.0, 550.0};
    double joint[2] = {100.0, 120.0};
    double tcp[2] = {50.0, 60.0};
    double stemHeight = 30.0;
    double upperHook = 0.0, lowerHook = 0.0;
    double offset = 0.0;
};

// Through the parameter ids, as a configuration writes them.
int32_t Configure(Core& core, const Geometry& g) {
    const struct {
        uint32_t id;
        double value;
    } values[] = {{0x05010020, g.inner[0]},   {0x05010021, g.inner[1]}, {0x05010022, g.outer[0]},
                  {0x05010023, g.outer[1]},   {0x05010024, g.upperHook}, {0x05010025, g.lowerHook},
                  {0x05010026, g.joint[0]},   {0x05010027, g.joint[1]}, {0x05010028, g.stemHeight},
                  {0x05010029, g.tcp[0]},     {0x0501002A, g.tcp[1]},   {0x05010120, g.offset}};
    for (const auto& v : values) {
        const int32_t code = core.SetCoreParameter(v.id, sizeof v.value, &v.value);
        if (code < 0) return code;
    }
    return 0;
}

void Start(Core& core, const Geometry& g) {
    ASSERT_EQ(core.Start(), 0);
    ASSERT_EQ(Configure(core, g), 0);
}

using delta_test::ActiveModel;
using delta_test::Forward;
using delta_test::Inverse;
using delta_test::Norm;
using delta_test::PointState;

// The arm's closing error from the geometry alone: arm i at azimuth
// 90 (i + 1) + offset, bar dimensions on arms 1 and 3, the stem's on arm 2
// with its joint raised; in the arm plane the elbow lies sqrt(Lo^2 - y^2) +
// hooks from the platform point (y its offset out of the plane).
double ArmResidual(const Geometry& g, int i, double theta, const Vec3& q) {
    const int s = i == 1 ? 1 : 0;
    const double a = (90.0 * (i + 1) + g.offset) * 3.14159265358979323846 / 180.0;
    const Vec3 r{std::cos(a), std::sin(a), 0.0}, t{-std::sin(a), std::cos(a), 0.0};
    const Vec3 p = q + g.tcp[s] * r;
    const double er = g.joint[s] + g.inner[s] * std::cos(theta);
    const double ez = (i == 1 ? g.stemHeight : 0.0) - g.inner[s] * std::sin(theta);
    const double y = Dot(p, t);
    const double inPlane = std::hypot(Dot(p, r) - er, p.z - ez);
    return inPlane - (std::sqrt(g.outer[s] * g.outer[s] - y * y) + g.upperHook + g.lowerHook);
}

Vec3 RandomPoint(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return {120.0 * u(rng), 120.0 * u(rng), -500.0 + 70.0 * u(rng)};
}

}  // namespace rotary_delta_t_test_detail

namespace rdt = rotary_delta_t_test_detail;

}  // namespace

TEST(RotaryDeltaT, ZeroObjectRefusesBothDirections) {
    rdt::Core core;
    ASSERT_EQ(core.Start(), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    CoordinateJet q[3] = {};
    EXPECT_EQ(rdt::Inverse(core, rdt::PointState({0, 0, 0}), q), rdt::kOutside);
    FrameState out;
    EXPECT_EQ(rdt::Forward(core, q, out), rdt::kNoCommonPoint);
    // Outer arms but no inner arms: the lengths are refused.
    rdt::Geometry g;
    g.inner[0] = g.inner[1] = 0.0;
    ASSERT_EQ(rdt::Configure(core, g), 0);
    EXPECT_EQ(rdt::Inverse(core, rdt::PointState({0, 0, -450}), q), rdt::kBadLength);
}

TEST(RotaryDeltaT, BarIdsSetArmsOneAndThreeAndTheStemHeightOnlyArmTwo) {
    rdt::Core core;
    rdt::Geometry g;
    g.upperHook = 3.0, g.lowerHook = 4.0;
    rdt::Start(core, g);
    CDeltaTModel m = rdt::ActiveModel(core);
    for (int i : {0, 2}) {
        EXPECT_DOUBLE_EQ(m.innerLength[i], 200.0) << i;
        EXPECT_DOUBLE_EQ(m.outerLength[i], 500.0) << i;
        EXPECT_DOUBLE_EQ(m.jointDisplacement[i][0], 100.0) << i;
        EXPECT_DOUBLE_EQ(m.tcpDistance[i], 50.0) << i;
        EXPECT_DOUBLE_EQ(m.armFrame[i].t.z, 0.0) << i;
    }
    EXPECT_DOUBLE_EQ(m.innerLength[1], 250.0);
    EXPECT_DOUBLE_EQ(m.outerLength[1], 550.0);
    EXPECT_DOUBLE_EQ(m.tcpDistance[1], 60.0);
    EXPECT_DOUBLE_EQ(m.armFrame[1].t.z, 30.0);
    EXPECT_NEAR(m.armFrame[1].t.x, -120.0, 1e-12);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(m.hookSum[i], 7.0) << i;
        EXPECT_EQ(m.hookFlag[i], 1) << i;
    }
    // Offset 0: +y, -x, -y; an offset turns the arms and their Tcp offsets.
    const Vec3 along[3] = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.armCos[i], along[i].x, 1e-14) << i;
        EXPECT_NEAR(m.armSin[i], along[i].y, 1e-14) << i;
    }
    const double offset = 30.0;
    ASSERT_EQ(core.SetCoreParameter(0x05010120, sizeof offset, &offset), 0);
    m = rdt::ActiveModel(core);
    for (int i = 0; i < 3; ++i) {
        const double a = (90.0 * (i + 1) + offset) * kDeltaDegToRad;
        EXPECT_NEAR(m.armCos[i], std::cos(a), 1e-15) << i;
        EXPECT_NEAR(m.tcpOffset[i].y, m.tcpDistance[i] * std::sin(a), 1e-12) << i;
    }
    double read = 0.0;
    ASSERT_EQ(core.GetCoreParameter(0x05010028, sizeof read, &read), 0);
    EXPECT_DOUBLE_EQ(read, 30.0);
}

// Reference poses of the stated dimensions: the arm residuals written here
// vanish at them, and the two directions agree.
TEST(RotaryDeltaT, ReferencePosesCloseEveryArm) {
    rdt::Core core;
    const rdt::Geometry g;
    rdt::Start(core, g);
    CoordinateJet q[3] = {{0.2, 0, 0, 0}, {0.4, 0, 0, 0}, {0.3, 0, 0, 0}};
    FrameState out;
    ASSERT_EQ(rdt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, 73.49151795196909, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 19.57324914273801, 1e-9);
    EXPECT_NEAR(out.pose.t.z, -479.4199963772918, 1e-9);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rdt::ArmResidual(g, i, q[i].pos, out.pose.t), 0.0, 1e-9) << i;
    CoordinateJet back[3] = {};
    ASSERT_EQ(rdt::Inverse(core, out, back, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-12) << i;

    ASSERT_EQ(rdt::Inverse(core, rdt::PointState({0, 0, -550}), back, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(back[0].pos, 0.5352022795530265, 1e-12);
    EXPECT_NEAR(back[1].pos, 0.45318738628984545, 1e-12);
    EXPECT_NEAR(back[2].pos, 0.5352022795530265, 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rdt::ArmResidual(g, i, back[i].pos, {0, 0, -550}), 0.0, 1e-9) << i;
}

TEST(RotaryDeltaT, BarArmsTakeEqualAnglesInTheXzPlane) {
    rdt::Core core;
    rdt::Geometry g;
    g.stemHeight = -40.0, g.inner[1] = 180.0;
    rdt::Start(core, g);
    for (double x : {-60.0, 0.0, 45.0}) {
        CoordinateJet q[3] = {};
        ASSERT_EQ(rdt::Inverse(core, rdt::PointState({x, 0.0, -480.0}), q, {1, 0, 0, 0}), 0);
        EXPECT_NEAR(q[0].pos, q[2].pos, 1e-12) << x;
    }
}

TEST(RotaryDeltaT, InverseRefusalsLeaveEarlierArmsWritten) {
    rdt::Core core;
    rdt::Start(core, rdt::Geometry{});
    struct Case {
        double turn;   // about z
        double spin2;  // sum of the angular squares of velocity and acceleration
        double jerkSpin;
        int32_t code;
    } cases[] = {{2e-6, 0.0, 0.0, rdt::kOutside},
                 {1e-7, 0.0, 0.0, 0},
                 {0.0, 1e-8, 0.0, rdt::kOutside},
                 {0.0, 0.99e-8, 0.0, 0},
                 {0.0, 0.0, 5.0, 0}};
    for (const Case& c : cases) {
        FrameState s = rdt::PointState({10, -20, -480});
        RotationAboutZ(s.pose.R, c.turn);
        s.vel.w = {std::sqrt(0.5 * c.spin2), 0.0, 0.0};
        s.acc.w = {0.0, 0.0, std::sqrt(0.5 * c.spin2)};
        s.jerk.w = {c.jerkSpin, 0.0, 0.0};
        CoordinateJet q[3] = {};
        EXPECT_EQ(rdt::Inverse(core, s, q), c.code) << c.turn << " " << c.spin2;
    }
    // Arm 1 sees (600, 0, -450) beyond its outer arm sideways: nothing
    // written. With a long stem inner arm, (0, -250, -100) is too close to
    // arm 3's drive for its arms only: arms 1 and 2 written.
    CoordinateJet q[3] = {{9.0, 0, 0, 0}, {9.0, 0, 0, 0}, {9.0, 0, 0, 0}};
    EXPECT_EQ(rdt::Inverse(core, rdt::PointState({600, 0, -450}), q, {1, 0, 0, 0}), rdt::kOutside);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q[i].pos, 9.0) << i;
    rdt::Geometry g;
    g.inner[1] = 500.0;
    ASSERT_EQ(rdt::Configure(core, g), 0);
    const Vec3 p{0, -250, -100};
    EXPECT_EQ(rdt::Inverse(core, rdt::PointState(p), q, {1, 0, 0, 0}), rdt::kOutside);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(rdt::ArmResidual(g, i, q[i].pos, p), 0.0, 1e-9) << i;
    EXPECT_EQ(q[2].pos, 9.0);
}

TEST(RotaryDeltaT, SeededRoundTripsCloseEveryArm) {
    for (double offset : {0.0, 25.0}) {
        rdt::Core core;
        rdt::Geometry g;
        g.offset = offset;
        rdt::Start(core, g);
        delta_test::ExpectSeededRoundTripsCloseEveryArm(
            core, 23, rdt::RandomPoint,
            [&](int i, double theta, const Vec3& p) { return rdt::ArmResidual(g, i, theta, p); });
    }
}

// Jets of both directions along seeded polynomial motions against central
// differences of the next lower order.
TEST(RotaryDeltaT, JetsMatchFiniteDifferences) {
    for (double hook : {0.0, 12.0}) {
        rdt::Core core;
        rdt::Geometry g;
        g.lowerHook = hook;
        rdt::Start(core, g);
        delta_test::ExpectJetsMatchFiniteDifferences(core, hook, 8, rdt::RandomPoint);
    }
}

// Hooks on any arm (here all share arm 1's) start the refinement: without
// it the closed form misses the arm constraints off the arm planes.
TEST(RotaryDeltaT, HooksRefineUntilTheInverseGivesTheAnglesBack) {
    struct Case {
        double hook;
        bool refined;
    } cases[] = {{1e-8, false}, {10.0, true}};
    for (const Case& c : cases) {
        rdt::Core core;
        rdt::Geometry g;
        g.upperHook = c.hook;
        rdt::Start(core, g);
        EXPECT_EQ(KyP3D_3CdeltaT::NeedsRefinement(rdt::ActiveModel(core)), c.refined) << c.hook;
        std::mt19937 rng(3);
        for (int k = 0; k < 10; ++k) {
            const Vec3 p = rdt::RandomPoint(rng);
            CoordinateJet q[3] = {};
            ASSERT_EQ(rdt::Inverse(core, rdt::PointState(p), q, {1, 0, 0, 0}), 0);
            FrameState out;
            ASSERT_EQ(rdt::Forward(core, q, out, {1, 0, 0, 0}), 0);
            EXPECT_LT(rdt::Norm(out.pose.t - p), 1e-6) << c.hook << " " << k;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(rdt::ArmResidual(g, i, q[i].pos, out.pose.t), 0.0, 1e-6) << k;
            // Far off arm 1's plane the closed form misses by more than the
            // tolerance: one step allowed is not enough.
            if (c.refined && std::fabs(p.x) > 60.0) {
                EXPECT_EQ(rdt::Forward(core, q, out, {1, 0, 0, 0}, 1), kDeltaNotConverged) << k;
            }
        }
    }
}

TEST(RotaryDeltaT, ARefusedRefinementRestoresTheArmJets) {
    rdt::Core core;
    rdt::Geometry g;
    g.upperHook = 10.0;
    rdt::Start(core, g);
    delta_test::ExpectRefusedRefinementRestoresTheArmJets(core, {40, 30, -480}, 1);
}

// The link frames from the passive joints put each outer arm from its elbow
// onto its platform joint and end the stick at the platform.
TEST(RotaryDeltaT, PassiveJointsCloseTheLinkFrames) {
    rdt::Core core;
    rdt::Start(core, rdt::Geometry{});
    delta_test::ExpectPassiveJointsCloseTheLinkFrames(core, rdt::RandomPoint);
}

// No torque model whatever the bodies: every dynamics request is refused.
TEST(RotaryDeltaT, DynamicsRequestsAreRefused) {
    rdt::Core core;
    rdt::Start(core, rdt::Geometry{});
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.platformMass = 2.0;
        ASSERT_EQ(edit.Commit(), 0);
    }
    EXPECT_FALSE(core.HasDynamicsModel());
    constexpr int32_t kNoModel = static_cast<int32_t>(0x98118120u);
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q[3] = {{0.2, 0.1, 0, 0}, {0.4, 0, 0, 0}, {0.3, 0, 0, 0}};
    double tau[3] = {7.0, 7.0, 7.0};
    EXPECT_EQ(core.InverseDynamicsFromDofs(request, q, tau), kNoModel);
    EXPECT_EQ(tau[0], 7.0);
    EXPECT_EQ(core.ForwardDynamicsFromDofs(request, q, tau), kNoModel);
    double kinetic = 1.0, potential = 1.0;
    EXPECT_EQ(core.EnergyFromDofs(request, q, kinetic, potential), kNoModel);
}

// The passive jets with the raised stem joint against central differences
// of the passive positions along a platform motion.
TEST(RotaryDeltaT, PassiveJetsMatchFiniteDifferences) {
    rdt::Core core;
    rdt::Geometry g;
    g.stemHeight = 45.0;
    rdt::Start(core, g);
    delta_test::ExpectPassiveJetsMatchFiniteDifferences(core, {30, -40, -490});
}
