// The rotary Y-delta's link tree: frame states against finite differences
// of the link poses along seeded arm trajectories (through the core and the
// kernels alone), the stick branch ending at the forward pose and the outer
// arms ending on the platform corners, the passive values of the jets, and
// the link output's refusals.
#include "kinematics/parallel3/rotary_delta_y.h"

#include "kinematics/base/link_tree_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace rotary_delta_y_links_test_detail {

using Core = CTrafoCore<KyP3D_3CdeltaY>;
constexpr uint32_t kFrames = 16;
constexpr uint32_t kGroups[4] = {3, 3, 3, 6};

void Start(Core& core, bool withFrames) {
    trafo_test::StartWithModel(core, [&](CDeltaYModel& m) {
        if (withFrames) trafo_test::SetSkewedFrames(m);
        m.innerLength[0] = 200, m.innerLength[1] = 220;
        m.outerLength[0] = 500, m.outerLength[1] = 480;
        m.jointDisplacement[0][0] = 100, m.jointDisplacement[1][0] = 90;
        m.tcpDistance[0] = 50, m.tcpDistance[1] = 45;
        m.shaftLength[0] = 300;
        m.shaftLength[1] = 250;
        m.enclosedAngle = 110;
    });
}

using trafo_test::ActiveModel;

KinEvalRequest JerkRequest() {
    KinEvalRequest r = KinematicDefaultRequest();
    r.orders[3] = 1;
    return r;
}

void ComposePoses(const Frame3x4* local, Frame3x4* global) {
    link_tree_test::ComposePoses(KyP3D_3CdeltaY::kLinkFrameGroups, local, global);
}

// Arm-angle trajectories around the arms of a platform point off the
// z axis (near it the stick's azimuth turns too fast for differences).
struct ArmMotion {
    geotest::Poly4 arm[3];
    static ArmMotion Random(geotest::Rng& rng, const CDeltaYModel& model) {
        FrameState s;
        IdentityFrameState(s);
        s.pose.t = {rng.Uniform(80, 140), rng.Uniform(-120, -60), rng.Uniform(-500, -440)};
        CoordinateJet centre[3] = {};
        EXPECT_EQ(KyP3D_3CdeltaY::SolveInverseOrder(model, s, 0, centre), 0);
        ArmMotion m;
        for (int i = 0; i < 3; ++i) {
            for (double& c : m.arm[i].c) c = rng.Uniform(-0.05, 0.05);
            m.arm[i].c[0] = centre[i].pos;
        }
        return m;
    }
    void At(double t, CoordinateJet* q) const {
        for (int i = 0; i < 3; ++i) arm[i].At(t, &q[i].pos);
    }
};

}  // namespace rotary_delta_y_links_test_detail

namespace rdl = rotary_delta_y_links_test_detail;

}  // namespace

// Arms 1-3 and the stick each hang on the base.
TEST(RotaryDeltaYLinks, EachBranchStartsAtTheBase) {
    const uint32_t parents[16] = {0, 0, 1, 2, 0, 4, 5, 0, 7, 8, 0, 10, 11, 12, 13, 14};
    for (uint32_t i = 1; i < 16; ++i) EXPECT_EQ(TrafoLinkTreeParent(rdl::kGroups, 4, i), parents[i]) << i;
}

// Through the core: the link states at the arm jets are the derivatives of
// the link poses at the arm positions, frame by frame in base coordinates.
TEST(RotaryDeltaYLinks, StatesAreTheDerivativesOfThePosesAlongArmTrajectories) {
    rdl::Core core;
    rdl::Start(core, true);
    const KinEvalRequest request = rdl::JerkRequest();
    const CDeltaYModel m = rdl::ActiveModel(core);
    geotest::Rng rng(41);
    for (int trial = 0; trial < 4; ++trial) {
        const rdl::ArmMotion motion = rdl::ArmMotion::Random(rng, m);
        for (double t : {-0.5, 0.0, 0.6}) link_tree_test::ExpectStatesFollowPoses(core, request, motion, t, 2e-3, 1e-6);
    }
}

// The kernels alone, from a platform trajectory: local states composed
// along the tree against finite differences of the local poses composed
// the same way; the passive jets against differences of the values.
TEST(RotaryDeltaYLinks, KernelStatesFollowAPlatformTrajectory) {
    rdl::Core core;
    rdl::Start(core, false);
    const CDeltaYModel m = rdl::ActiveModel(core);
    geotest::Rng rng(43);
    for (int trial = 0; trial < 4; ++trial) {
        geotest::Poly4 axis[3];
        const double centre[3] = {110, -90, -470};
        for (int a = 0; a < 3; ++a) {
            for (double& c : axis[a].c) c = rng.Uniform(-10, 10);
            axis[a].c[0] = centre[a] + rng.Uniform(-30, 30);
        }
        auto platformAt = [&](double t) {
            FrameState s;
            IdentityFrameState(s);
            double x[4], y[4], z[4];
            axis[0].At(t, x), axis[1].At(t, y), axis[2].At(t, z);
            s.pose.t = {x[0], y[0], z[0]};
            s.vel.v = {x[1], y[1], z[1]};
            s.acc.v = {x[2], y[2], z[2]};
            s.jerk.v = {x[3], y[3], z[3]};
            return s;
        };
        auto posesAt = [&](double t, Frame3x4* global, double* passive) {
            const FrameState s = platformAt(t);
            CoordinateJet q[3] = {};
            EXPECT_EQ(KyP3D_3CdeltaY::SolveInverseOrder(m, s, 0, q), 0);
            const double theta[3] = {q[0].pos, q[1].pos, q[2].pos};
            Frame3x4 local[rdl::kFrames];
            local[0] = kIdentityFrame;
            KyP3D_3CdeltaY::ComputePassiveJoints(m, theta, s.pose.t, passive);
            KyP3D_3CdeltaY::ComputeLinkFrames(m, theta, passive, local);
            rdl::ComposePoses(local, global);
        };
        const double t = 0.2;
        const FrameState s = platformAt(t);
        CoordinateJet q[3] = {};
        ASSERT_EQ(KyP3D_3CdeltaY::SolveInverseOrder(m, s, 3, q), 0);
        CoordinateJet passive[kDeltaPassiveCount] = {};
        ASSERT_EQ(KyP3D_3CdeltaY::ComputePassiveJointJets(m, q, s, passive), 0);
        FrameState local[rdl::kFrames], global[rdl::kFrames];
        ASSERT_EQ(KyP3D_3CdeltaY::ComputeLinkFrameStates(m, q, passive, local), 0);
        IdentityFrameState(global[0]);
        ComposeTrafoLinkTree(rdl::kGroups, 4, local, global);
        for (uint32_t f = 1; f < rdl::kFrames; ++f) {
            auto pose = [&](double tau) {
                Frame3x4 g[rdl::kFrames];
                double v[kDeltaPassiveCount];
                posesAt(tau, g, v);
                return geotest::ToH4(g[f]);
            };
            const FrameState truth = geotest::StateOf(geotest::FiniteDifferenceJet(pose, t, 2e-3));
            const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
            EXPECT_LT(trafo_test::MaxFrameStateDiff(global[f], truth), 1e-6 * scale) << trial << " " << f;
        }
        for (uint32_t i = 0; i < kDeltaPassiveCount; ++i) {
            auto value = [&](double tau) {
                Frame3x4 g[rdl::kFrames];
                double v[kDeltaPassiveCount];
                posesAt(tau, g, v);
                geotest::H4 h;
                h(0, 3) = v[i];
                return h;
            };
            const geotest::H4Jet jet = geotest::FiniteDifferenceJet(value, t, 2e-3);
            const double fd[4] = {jet.d[0](0, 3), jet.d[1](0, 3), jet.d[2](0, 3), jet.d[3](0, 3)};
            const double* got = &passive[i].pos;
            EXPECT_NEAR(got[0], fd[0], 1e-12) << trial << " " << i;
            for (int k = 1; k < 4; ++k) EXPECT_NEAR(got[k], fd[k], 1e-5 * (1.0 + std::fabs(fd[k]))) << i << " " << k;
        }
    }
}

// The stick branch carries the platform: base, stick and tool give the
// forward pose; each outer arm ends on its platform corner.
TEST(RotaryDeltaYLinks, StickEndsAtTheForwardPoseAndOuterArmsOnTheCorners) {
    rdl::Core core;
    rdl::Start(core, true);
    const CDeltaYModel m = rdl::ActiveModel(core);
    const KinEvalRequest request = KinematicDefaultRequest();
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    const double samples[3][3] = {{0.3, 0.4, 0.2}, {-0.2, 0.1, 0.5}, {0.6, 0.55, 0.05}};
    for (const auto& q : samples) {
        Frame3x4 local[rdl::kFrames], global[rdl::kFrames];
        ASSERT_EQ(core.EvaluateLinkFrames(request, q, local), 0);
        EXPECT_LT(trafo_test::MaxPoseDiff(local[0], base), 1e-12);
        rdl::ComposePoses(local, global);
        Frame3x4 pose = kIdentityFrame;
        ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), 0);
        EXPECT_LT(trafo_test::MaxPoseDiff(global[15], pose), 1e-9);
        // The platform in base coordinates: the pose without the tool.
        Frame3x4 tool = m.toolFrame, platform = pose;
        PostMultiplyFrameInverse(platform, tool);
        for (int i = 0; i < 3; ++i) {
            const Frame3x4& arm = global[3 + 3 * i];
            const Vec3 x{arm.R(0, 0), arm.R(1, 0), arm.R(2, 0)};
            const Vec3 corner = platform.t + Rotate(platform.R, m.tcpOffset[i]);
            EXPECT_LT(geotest::MaxDiff(arm.t + m.outerLength[i] * x, corner), 1e-9) << i;
        }
    }
}

TEST(RotaryDeltaYLinks, LinkOutputNeedsJetsAndARecord) {
    rdl::Core core;
    rdl::Start(core, true);
    const CDeltaYModel m = rdl::ActiveModel(core);
    CalcContext* context = core.GetDofSide()->AcquireContext(KinematicDefaultRequest());
    ASSERT_NE(context, nullptr);
    const CoordinateJet q[3] = {{0.3, 0.1, 0.0, 0.0}, {0.4, 0.0, 0.2, 0.0}, {0.2, 0.0, 0.0, 0.3}};
    FrameState platform;
    IdentityFrameState(platform);
    platform.pose.t = {20, 30, -450};
    FrameState out[rdl::kFrames];
    EXPECT_EQ(KyP3D_3CdeltaY::InverseWithLinkFrames(m, nullptr, platform, out, *context), kDeltaMissingInput);
    EXPECT_EQ(KyP3D_3CdeltaY::InverseWithLinkFrames(m, q, platform, nullptr, *context), kDeltaMissingInput);
    ASSERT_EQ(KyP3D_3CdeltaY::InverseWithLinkFrames(m, q, platform, out, *context), 0);
    // Base at rest, tool on the last frame, passive values in the context.
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    EXPECT_LT(trafo_test::MaxFrameStateDiff(out[0], FrameState{base, {}, {}, {}}), 1e-12);
    Frame3x4 last = kIdentityFrame;
    last.t = m.baseOffset;
    PostMultiplyFrame(last, m.toolFrame);
    EXPECT_LT(trafo_test::MaxPoseDiff(out[15].pose, last), 1e-12);
    const double theta[3] = {0.3, 0.4, 0.2};
    double passive[kDeltaPassiveCount];
    KyP3D_3CdeltaY::ComputePassiveJoints(m, theta, platform.pose.t, passive);
    for (uint32_t i = 0; i < kDeltaPassiveCount; ++i) EXPECT_DOUBLE_EQ(context->auxOutputs[i], passive[i]) << i;
    core.GetDofSide()->ReleaseContext(context);
}

// At the base origin the stick has no direction: its jets keep what they
// held, the arms' jets are written.
TEST(RotaryDeltaYLinks, StickJetsAtTheBaseOriginKeepTheirContents) {
    rdl::Core core;
    rdl::Start(core, false);
    const CDeltaYModel m = rdl::ActiveModel(core);
    FrameState platform;
    IdentityFrameState(platform);
    platform.vel.v = {1, 2, 3};
    const CoordinateJet q[3] = {{0.3, 0.1, 0.0, 0.0}, {0.4, 0.0, 0.2, 0.0}, {0.2, 0.0, 0.0, 0.3}};
    CoordinateJet passive[kDeltaPassiveCount];
    for (uint32_t i = 0; i < kDeltaPassiveCount; ++i) passive[i] = {7.0, 7.0, 7.0, 7.0};
    ASSERT_EQ(KyP3D_3CdeltaY::ComputePassiveJointJets(m, q, platform, passive), 0);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_NE(passive[i].pos, 7.0) << i;
    for (uint32_t i = 6; i < kDeltaPassiveCount; ++i) {
        EXPECT_EQ(passive[i].pos, 7.0) << i;
        EXPECT_EQ(passive[i].jerk, 7.0) << i;
    }
}
