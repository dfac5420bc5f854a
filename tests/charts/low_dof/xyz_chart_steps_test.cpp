// Chart XYZ step by step: the turn operations (nothing to split), the DOF
// codes by index, the identity rotations whatever the range, the planar
// inverse's Z, and a velocity-only inverse that commits the positions the
// caller left. Truth: the chart's coordinates are the point itself.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/classes/low_dof_charts.h"
#include "math/frames/frame_state.h"

namespace {
namespace xyz_chart_steps_test {

RtSharedPtr<CMcsChart> MakeXyz() { return CreateMcsChart(kMcsChartXYZ); }

TEST(ChartXYZSteps, TurnsCodesAndIdentityRotations) {
    RtSharedPtr<CMcsChart> xyz = MakeXyz();
    const double in[3] = {10, -20, 30};
    double out[3] = {};
    McsConfiguration config{};
    for (int i = 0; i < 8; ++i) config.turns[i] = config.half[i] = 5;
    EXPECT_EQ(xyz->SplitTurnsFromPositions(in, nullptr, &config), 1);
    EXPECT_EQ(config.half[0], 5);
    ASSERT_EQ(xyz->SplitTurnsFromPositions(in, out, &config), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i], in[i]);
        EXPECT_EQ(config.turns[i], 0);
        EXPECT_EQ(config.half[i], 2);
    }
    EXPECT_EQ(config.turns[3], 5);
    double back[3] = {};
    ASSERT_EQ(xyz->ApplyTurnsToPositions(out, &config, back), 0);
    EXPECT_EQ(back[1], -20.0);

    EXPECT_EQ(xyz->GetDofCode(0), 0x11u);
    EXPECT_EQ(xyz->GetDofCode(2), 0x31u);
    EXPECT_EQ(xyz->GetDofCode(3), 0u);
    EXPECT_EQ(xyz->GetDofCode(static_cast<uint32_t>(-1)), 0u);

    // Velocity only: still the identity matrix and zero rates.
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeCached, 0, 0x00000100);
    const CoordinateJet jets[3] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
    RotationState r;
    for (double& m : r.R.m) m = 7;
    r.w = r.alpha = r.zeta = {7, 7, 7};
    ASSERT_EQ(xyz->ConvertToRotationJets(&vel, jets, nullptr, &r), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.R.m[i], (i % 4 == 0) ? 1.0 : 0.0) << i;
    EXPECT_EQ(r.w.x, 0.0);
    EXPECT_EQ(r.zeta.z, 0.0);
}

TEST(ChartXYZSteps, PlanarInverseAndVelocityOnlyCommit) {
    RtSharedPtr<CMcsChart> xyz = MakeXyz();
    // A turned planar frame: X, Y jets as with heading 0, Z's orders 0.
    McsChartRequest acc = MakeMcsChartRequest(kMcsModeCached, 0, 0x00010100);
    FrameState2D planar{};
    planar.s = 1;
    planar.c = 0;
    planar.x = 3;
    planar.y = 4;
    planar.vx = 1;
    planar.vy = 2;
    planar.wz = 0.5;
    planar.ax = -1;
    planar.ay = 0.25;
    planar.alphaz = 3;
    CoordinateJet jets[3] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(xyz->ConvertFromFrameState2D(&acc, &planar, nullptr, jets), 0);
    EXPECT_EQ(jets[0].pos, 9.0);
    EXPECT_EQ(jets[0].vel, 1.0);
    EXPECT_EQ(jets[1].acc, 0.25);
    EXPECT_EQ(jets[2].vel, 0.0);
    EXPECT_EQ(jets[2].acc, 0.0);
    EXPECT_EQ(jets[2].pos, 9.0);
    EXPECT_EQ(jets[2].jerk, 9.0);

    // Range (1, 1) in mode 2: the velocity of the origin v + w x t, the
    // positions left as passed and committed as the reference.
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, 0x00000100);
    const Vec3 t = {1, 2, 0};
    const Vec3 v = {0.5, 0, 0}, w = {0, 0, 2};
    const FrameState s = {{kIdentityRotation, t}, {v, w}, {}, {}};
    CoordinateJet out[3] = {{11, 0, 0, 0}, {12, 0, 0, 0}, {13, 0, 0, 0}};
    ASSERT_EQ(xyz->ConvertFromFrameState(&commit, &s, nullptr, out), 0);
    EXPECT_DOUBLE_EQ(out[0].vel, 0.5 - 2 * 2);
    EXPECT_DOUBLE_EQ(out[1].vel, 2 * 1);
    EXPECT_EQ(out[2].vel, 0.0);
    EXPECT_EQ(out[0].pos, 11.0);
    ASSERT_EQ(xyz->Reference()->valid, 1);
    EXPECT_EQ(xyz->Reference()->descriptors[0]->reference.pos, 11.0);
    EXPECT_EQ(xyz->Reference()->descriptors[2]->reference.pos, 13.0);
}

}  // namespace xyz_chart_steps_test
}  // namespace
