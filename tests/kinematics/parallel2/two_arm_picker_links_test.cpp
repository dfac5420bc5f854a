// The two-arm picker's link tree: the drive frames of a known layout, each
// arm's frames on its elbow and platform joint (the outer arm pointing at
// the joint), the TCP frame at the forward pose, link states against
// finite differences of the poses along seeded drive trajectories.
#include "kinematics/parallel2/two_arm_picker.h"

#include "kinematics/base/link_tree_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace two_arm_picker_links_test_detail {

using Core = CTrafoCore<KyP2D_2Cpicker>;
constexpr uint32_t kFrames = 8;

void Start(Core& core, double d, double t, bool withFrames) {
    trafo_test::StartWithModel(core, [&](CPickerModel& m) {
        m.length[0] = 300, m.length[1] = 500, m.spacing[0] = d, m.spacing[1] = t;
        if (withFrames) trafo_test::SetSkewedFrames(m);
    });
}

using trafo_test::ActiveModel;

Vec3 XAxis(const Frame3x4& f) { return {f.R(0, 0), f.R(1, 0), f.R(2, 0)}; }

struct DriveMotion {
    geotest::Poly4 drive[2];
    void At(double t, CoordinateJet* q) const {
        for (int i = 0; i < 2; ++i) drive[i].At(t, &q[i].pos);
    }
};

}  // namespace two_arm_picker_links_test_detail

namespace tal = two_arm_picker_links_test_detail;

}  // namespace

// D 50 at rest: drive 1's frame at (-50, 0, 0) along -x, drive 2's at
// (50, 0, 0) along +x, through the kernel and through the core.
TEST(TwoArmPickerLinks, DrivesSitAtTheirSpacingAndPointOutwards) {
    tal::Core core;
    tal::Start(core, 50, 0, false);
    const CPickerModel m = tal::ActiveModel(core);
    const double q[2] = {0.0, 0.0};
    Frame3x4 tcp = kIdentityFrame;
    tcp.t = {0, -400, 0};
    Frame3x4 kernel[tal::kFrames], links[tal::kFrames];
    ASSERT_EQ(KyP2D_2Cpicker::GetLinkFrames(m, q, tcp, kernel), 0);
    ASSERT_EQ(core.EvaluateLinkFrames(KinematicDefaultRequest(), q, links), 0);
    for (const Frame3x4* poses : {kernel, links}) {
        EXPECT_LT(geotest::MaxDiff(poses[1].t, Vec3{-50, 0, 0}), 1e-12);
        EXPECT_LT(geotest::MaxDiff(tal::XAxis(poses[1]), Vec3{-1, 0, 0}), 1e-12);
        EXPECT_LT(geotest::MaxDiff(poses[4].t, Vec3{50, 0, 0}), 1e-12);
        EXPECT_LT(geotest::MaxDiff(tal::XAxis(poses[4]), Vec3{1, 0, 0}), 1e-12);
    }
    EXPECT_EQ(KyP2D_2Cpicker::GetLinkFrames(m, q, tcp, nullptr), kPickerMissingInput);
}

// With base frame, offset and tool: the elbows where the drive angles put
// them, each outer arm L2 along its x axis to its platform joint, the
// platform joints at the TCP -/+ T/2, the TCP branch at the forward pose.
TEST(TwoArmPickerLinks, ArmFramesCloseOnThePlatform) {
    tal::Core core;
    tal::Start(core, 100, 40, true);
    const CPickerModel m = tal::ActiveModel(core);
    const KinEvalRequest request = KinematicDefaultRequest();
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    Frame3x4 mechanismBase = base;
    mechanismBase.t = mechanismBase.t + Rotate(base.R, m.baseOffset);
    const double samples[3][2] = {{0.3, 0.3}, {0.5, 0.2}, {-0.2, 0.9}};
    for (const auto& q : samples) {
        Frame3x4 local[tal::kFrames], global[tal::kFrames];
        ASSERT_EQ(core.EvaluateLinkFrames(request, q, local), 0);
        link_tree_test::ComposePoses(KyP2D_2Cpicker::kLinkFrameGroups, local, global);
        Frame3x4 pose = kIdentityFrame;
        ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), 0);
        EXPECT_LT(trafo_test::MaxPoseDiff(global[7], pose), 1e-9);
        Frame3x4 flange = pose;
        PostMultiplyFrameInverse(flange, m.toolFrame);
        const double l1 = m.length[0], d = m.spacing[0], half = 0.5 * m.spacing[1];
        const Vec3 elbows[2] = {{-d - l1 * std::cos(q[0]), -l1 * std::sin(q[0]), 0.0},
                                {d + l1 * std::cos(q[1]), -l1 * std::sin(q[1]), 0.0}};
        for (int arm = 0; arm < 2; ++arm) {
            Frame3x4 elbow = mechanismBase;
            elbow.t = elbow.t + Rotate(base.R, elbows[arm]);
            EXPECT_LT(geotest::MaxDiff(global[2 + 3 * arm].t, elbow.t), 1e-9) << arm;
            EXPECT_LT(geotest::MaxDiff(local[3 + 3 * arm].t, Vec3{m.length[1], 0.0, 0.0}), 1e-9) << arm;
            const Vec3 joint = flange.t + Rotate(base.R, Vec3{arm == 0 ? -half : half, 0.0, 0.0});
            EXPECT_LT(geotest::MaxDiff(global[3 + 3 * arm].t, joint), 1e-9) << arm;
            EXPECT_LT(geotest::MaxDiff(global[3 + 3 * arm].R, flange.R), 1e-12) << arm;
        }
    }
}

TEST(TwoArmPickerLinks, StatesAreTheDerivativesOfThePosesAlongDriveTrajectories) {
    tal::Core core;
    tal::Start(core, 100, 40, true);
    KinEvalRequest request = KinematicDefaultRequest();
    request.orders[3] = 1;
    geotest::Rng rng(47);
    for (int trial = 0; trial < 4; ++trial) {
        tal::DriveMotion motion;
        for (auto& p : motion.drive) {
            for (double& c : p.c) c = rng.Uniform(-0.1, 0.1);
            p.c[0] = rng.Uniform(0.1, 0.6);
        }
        for (double t : {-0.4, 0.0, 0.5}) link_tree_test::ExpectStatesFollowPoses(core, request, motion, t, 2e-3, 1e-6);
    }
}
