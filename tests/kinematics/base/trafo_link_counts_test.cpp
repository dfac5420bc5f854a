// The link records of the parallel classes whose machines have more joints
// than drives, and of the serial machines: frame and joint counts, the
// chain's frames and the nesting flag (a tree only where the class branches
// from the base).
#include "kinematics/hybrid3/cardan_hybrid.h"
#include "kinematics/hybrid3/five_bar_hybrid.h"
#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/scissors.h"
#include "kinematics/parallel2/two_actuators.h"
#include "kinematics/parallel2/two_arm_picker.h"
#include "kinematics/parallel2/two_carriage_arms.h"
#include "kinematics/parallel3/rail_tripod.h"
#include "kinematics/parallel3/hybrid_delta.h"
#include "kinematics/parallel3/rotary_delta_t.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "kinematics/parallel3/telescopic_tripod.h"
#include "kinematics/parallel3/three_arm_planar.h"
#include "kinematics/parallel3/three_legs.h"
#include "kinematics/parallel3/triaglide.h"
#include "kinematics/parallel4/cable_robot.h"
#include "kinematics/parallel4/cable_sag.h"
#include "kinematics/parallel4/paired_guides.h"
#include "kinematics/composite/five_joint_arm.h"
#include "kinematics/composite/six_joint_arm.h"
#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/rotating_coordinates.h"
#include "kinematics/serial12/single_axes.h"
#include "kinematics/serial12/two_linear_axes.h"
#include "kinematics/serial12/two_link_arms.h"
#include "kinematics/serial12/two_rotary_axes.h"
#include "kinematics/serial3/three_axes.h"
#include "kinematics/serial4/four_axes.h"
#include "kinematics/serial4/four_axes_linear.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "kinematics/serial4/four_axes_rotary.h"

#include <gtest/gtest.h>

namespace {

struct Counts {
    const char* name;
    uint32_t frames, joints;
    uint8_t nesting;
    uint32_t chainFrames, linkCount, linkJoints, flag;
};

template <class Class>
Counts CountsOf(const char* name, uint32_t frames, uint32_t joints, uint8_t nesting) {
    CTrafoCore<Class> core;
    return {name,
            frames,
            joints,
            nesting,
            core.GetLinkFrameChain()->FrameCount(),
            core.GetLinkCount(),
            core.GetLinkDofCount(),
            core.GetLinkNestingFlag()};
}

}  // namespace

TEST(TrafoLinkCounts, ParallelClassesCountTheirPassiveJoints) {
    const Counts table[] = {
        CountsOf<KyP2D_2Y>("2Y", 4, 2, 1),
        CountsOf<KyP2D_2Xscissors2>("2Xscissors2", 6, 4, 1),
        CountsOf<KyP2D_2Xscissors3>("2Xscissors3", 6, 4, 1),
        CountsOf<KyP2D_2Xscissors>("2Xscissors", 8, 6, 1),
        CountsOf<KyP2D_2X>("2X", 8, 6, 1),
        CountsOf<KyP2D_2L>("2L", 6, 4, 1),
        CountsOf<KyP2D_2Cpicker>("2Cpicker", 8, 6, 0),
        CountsOf<KyP3D_3Ztriaglide>("3Ztriaglide", 11, 9, 1),
        CountsOf<KyP3D_3Xtripod>("3Xtripod", 11, 9, 1),
        CountsOf<KyP3D_3Ltripod>("3Ltripod", 11, 9, 1),
        CountsOf<KyP3D_3L>("3L", 11, 9, 1),
        CountsOf<KyP3D_3CdeltaY>("3CdeltaY", 16, 14, 0),
        CountsOf<KyH4D_3CC>("H4D_3CC", 17, 15, 0),
        CountsOf<KyP3D_3CdeltaT>("3CdeltaT", 16, 14, 0),
        CountsOf<KyH3D_2XZ>("H3D_2XZ", 11, 9, 1),
        CountsOf<KyH3D_2CC>("H3D_2CC", 9, 7, 1),
        CountsOf<KyP4D_4X>("P4D_4X", 8, 6, 1),
        CountsOf<KyP3D_3C>("3C", 10, 8, 1),
        CountsOf<KyP4D_4L>("4L", 14, 12, 1),
        CountsOf<KyP4D_4Lsag>("4Lsag", 14, 12, 1),
    };
    for (const Counts& c : table) {
        EXPECT_EQ(c.chainFrames, c.frames) << c.name;
        EXPECT_EQ(c.linkCount, c.frames) << c.name;
        EXPECT_EQ(c.linkJoints, c.joints) << c.name;
        EXPECT_EQ(c.flag, c.nesting) << c.name;
    }
}

// The serial machines: one frame per joint link between the base and the
// tool end (the parallelogram arms count their passive joint b as a link).
TEST(TrafoLinkCounts, SerialClassesChainOneFramePerLink) {
    const Counts table[] = {
        CountsOf<KyS3D_CCC>("S3D_CCC", 5, 3, 1),   CountsOf<KyS3D_XYZ>("S3D_XYZ", 5, 3, 1),
        CountsOf<KyS3D_XYC>("S3D_XYC", 5, 3, 1),   CountsOf<KyS3D_ZCCc>("S3D_ZCCc", 6, 4, 1),
        CountsOf<KyS4D_ZCCC>("S4D_ZCCC", 6, 4, 1), CountsOf<KyS4D_XZCX>("S4D_XZCX", 6, 4, 1),
        CountsOf<KyS4D_XZCC>("S4D_XZCC", 6, 4, 1), CountsOf<KyS4D_XYZC>("S4D_XYZC", 6, 4, 1),
        CountsOf<KyS4D_XYZA>("S4D_XYZA", 6, 4, 1), CountsOf<KyS4D_XCZC>("S4D_XCZC", 6, 4, 1),
        CountsOf<KyS4D_CCZC>("S4D_CCZC", 6, 4, 1), CountsOf<KyS4D_CBBB>("S4D_CBBB", 6, 4, 1),
        CountsOf<KyS4D_CZXC>("S4D_CZXC", 6, 4, 1), CountsOf<KyS4D_ZCBbC>("S4D_ZCBbC", 7, 5, 1),
        CountsOf<KyS4D_XCBbC>("S4D_XCBbC", 7, 5, 1), CountsOf<KyS4D_CBBbC>("S4D_CBBbC", 7, 5, 1),
    };
    for (const Counts& c : table) {
        EXPECT_EQ(c.chainFrames, c.frames) << c.name;
        EXPECT_EQ(c.linkCount, c.frames) << c.name;
        EXPECT_EQ(c.linkJoints, c.joints) << c.name;
        EXPECT_EQ(c.flag, c.nesting) << c.name;
    }
}

// The one- and two-axis machines and the composite arms: base, one frame per
// link (the two-link arms' dependent tool joint and the wheel chain's third
// wheel among them), tool end.
TEST(TrafoLinkCounts, SmallMachinesAndCompositeArmsChainOneFramePerLink) {
    const Counts table[] = {
        CountsOf<KyS1D_X>("S1D_X", 3, 1, 1),         CountsOf<KyS1D_Y>("S1D_Y", 3, 1, 1),
        CountsOf<KyS1D_Z>("S1D_Z", 3, 1, 1),         CountsOf<KyS1D_A>("S1D_A", 3, 1, 1),
        CountsOf<KyS1D_B>("S1D_B", 3, 1, 1),         CountsOf<KyS1D_C>("S1D_C", 3, 1, 1),
        CountsOf<KyS1D_Zdh>("S1D_Zdh", 3, 1, 1),     CountsOf<KyS1D_Cdh>("S1D_Cdh", 3, 1, 1),
        CountsOf<KyS2D_XY>("S2D_XY", 4, 2, 1),       CountsOf<KyS2D_XC>("S2D_XC", 4, 2, 1),
        CountsOf<KyS2D_ZC>("S2D_ZC", 4, 2, 1),       CountsOf<KyS2D_refXC>("S2D_refXC", 4, 2, 1),
        CountsOf<KyS2D_CB>("S2D_CB", 4, 2, 1),       CountsOf<KyS2D_CA>("S2D_CA", 4, 2, 1),
        CountsOf<KyS2D_BC>("S2D_BC", 4, 2, 1),       CountsOf<KyS2D_AB>("S2D_AB", 4, 2, 1),
        CountsOf<KyS2D_CCc>("S2D_CCc", 5, 3, 1),     CountsOf<KyS2D_CCc2>("S2D_CCc2", 5, 3, 1),
        CountsOf<KyS5D_CBBBC>("S5D_CBBBC", 7, 5, 1), CountsOf<Ky_CBBCB>("CBBCB", 8, 6, 1),
    };
    for (const Counts& c : table) {
        EXPECT_EQ(c.chainFrames, c.frames) << c.name;
        EXPECT_EQ(c.linkCount, c.frames) << c.name;
        EXPECT_EQ(c.linkJoints, c.joints) << c.name;
        EXPECT_EQ(c.flag, c.nesting) << c.name;
    }
}

namespace {

struct InternalJoints {
    const char* name;
    uint32_t count;
    uint16_t code;  // every joint's
    uint32_t gotCount;
    bool codesMatch;
    bool emptyBeyond;
};

// What a caller that knows only the core base reads of the class's joints.
template <class Class>
InternalJoints InternalJointsOf(const char* name, uint32_t count, uint16_t code) {
    CTrafoCore<Class> core;
    CTrafoCoreBase& base = core;
    InternalJoints out = {name, count, code, base.GetInternalJointCount(), true, !base.GetInternalJoint(count)};
    for (uint32_t i = 0; i < out.gotCount; ++i) {
        RtSharedPtr<DofDescriptor> joint = base.GetInternalJoint(i);
        out.codesMatch = out.codesMatch && joint && joint->chart.code == code;
    }
    return out;
}

}  // namespace

// The passive joints each machine solves beside its DOFs, by count and
// code, through the core base: the lifted arm's c, the parallelogram and
// the palletiser's b, the parallel machines' arm angles; none where the
// kinematics has none.
TEST(TrafoInternalJoints, EveryClassAnswersItsPassiveJointsThroughTheCoreBase) {
    const InternalJoints table[] = {
        InternalJointsOf<KyS3D_CCC>("S3D_CCC", 0, 0),          InternalJointsOf<KyS3D_XYC>("S3D_XYC", 0, 0),
        InternalJointsOf<KyS3D_ZCCc>("S3D_ZCCc", 1, 0x64),     InternalJointsOf<KyS4D_ZCBbC>("S4D_ZCBbC", 1, 0x54),
        InternalJointsOf<KyS4D_XCBbC>("S4D_XCBbC", 1, 0x54),   InternalJointsOf<KyS4D_CBBbC>("S4D_CBBbC", 1, 0x54),
        InternalJointsOf<KyS4D_CZXC>("S4D_CZXC", 0, 0),        InternalJointsOf<KyP2D_2Xscissors2>("2Xscissors2", 2, 0x64),
        InternalJointsOf<KyP2D_2Xscissors3>("2Xscissors3", 2, 0x64), InternalJointsOf<KyP2D_2Xscissors>("2Xscissors", 4, 0x64),
        InternalJointsOf<KyP2D_2X>("2X", 4, 0x64),             InternalJointsOf<KyP2D_2L>("2L", 2, 0x64),
    };
    for (const InternalJoints& j : table) {
        EXPECT_EQ(j.gotCount, j.count) << j.name;
        EXPECT_TRUE(j.codesMatch) << j.name;
        EXPECT_TRUE(j.emptyBeyond) << j.name;
    }
}

// A committed evaluation's passive joint is what the base hands out: the
// palletiser's b = -(q1 + q2) keeps the flange level.
TEST(TrafoInternalJoints, TheBaseReadsTheCommittedPassiveJoint) {
    CTrafoCore<KyS4D_CBBbC> core;
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.armLength[0] = 500.0;
        edit.block()->model.armLength[1] = 400.0;
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    core.GetDefaultRequest().stateFlag = 1;
    const CoordinateJet q[4] = {{0.4, 0, 0, 0}, {0.9, 0, 0, 0}, {-1.6, 0, 0, 0}, {0.2, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    CTrafoCoreBase& base = core;
    RtSharedPtr<DofDescriptor> b = base.GetInternalJoint(0);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->current.pos, 0.7, 1e-15);
}
