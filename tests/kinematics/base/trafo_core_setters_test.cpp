// The core's frame setters: a frame written through the base setters (also
// in the small chart types the read maps to 1536 + type) is the frame read
// back.
#include "kinematics/base/trafo_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {
namespace trafo_core_setters_test_detail {

using trafo_test::XyzcCore;

Frame3x4 Tr(double x, double y, double z) {
    Frame3x4 f = kIdentityFrame;
    f.t = {x, y, z};
    return f;
}
// Rotation about axis k (0 x, 1 y, 2 z) by a, written out here.
Frame3x4 Rot(int k, double a) {
    Frame3x4 f = kIdentityFrame;
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    f.R(i, i) = std::cos(a);
    f.R(i, j) = -std::sin(a);
    f.R(j, i) = std::sin(a);
    f.R(j, j) = std::cos(a);
    return f;
}
Frame3x4 Mul(const Frame3x4& a, const Frame3x4& b) {
    Frame3x4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += a.R(r, k) * b.R(k, c);
            out.R(r, c) = s;
        }
    const double bt[3] = {b.t.x, b.t.y, b.t.z};
    double t[3];
    for (int r = 0; r < 3; ++r) t[r] = a.R(r, 0) * bt[0] + a.R(r, 1) * bt[1] + a.R(r, 2) * bt[2];
    out.t = {t[0] + a.t.x, t[1] + a.t.y, t[2] + a.t.z};
    return out;
}
// A frame away from every angle sequence's singular middle angle.
Frame3x4 General() { return Mul(Tr(3, -4, 5), Mul(Rot(2, 0.7), Mul(Rot(1, 0.5), Rot(0, 0.3)))); }

// Base chart type, frame mode and offset set through the edit protocol,
// then started.
void StartWithBase(XyzcCore& core, int32_t chartType, int32_t mode, const Vec3& offset) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    edit.block()->model.baseCoords.chartType = chartType;
    edit.block()->model.baseFrameMode = mode;
    edit.block()->model.baseOffset = offset;
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

Frame3x4 BaseOf(XyzcCore& core) {
    Frame3x4 f;
    core.GetBaseFrame(f);
    return f;
}

// The six-coordinate charts the read finds for a type of 0 to 32.
constexpr int32_t kSmallTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21};

}  // namespace trafo_core_setters_test_detail

namespace tcst = trafo_core_setters_test_detail;

}  // namespace

// Every small chart type with a chart, both frame modes, with an offset:
// the frame the base setters write is the frame GetBaseFrame reads.
TEST(TrafoCoreSettersBaseChart, SmallChartTypesWriteWhatTheyRead) {
    const Frame3x4 f = tcst::General();
    for (const int32_t type : tcst::kSmallTypes) {
        for (const int32_t mode : {1, 2}) {
            SCOPED_TRACE(std::to_string(type) + " mode " + std::to_string(mode));
            trafo_test::XyzcCore core;
            tcst::StartWithBase(core, type, mode, {0.5, -1.0, 2.0});
            ASSERT_EQ(core.SetBaseFrame(f), 0);
            EXPECT_LT(trafo_test::MaxPoseDiff(tcst::BaseOf(core), f), 1e-9);
            EXPECT_EQ(core.GetBaseChartType(), type);

            ASSERT_EQ(core.SetBaseTranslation({-7, 8, 9}), 0);
            Frame3x4 truth = f;
            truth.t = {-7, 8, 9};
            EXPECT_LT(trafo_test::MaxPoseDiff(tcst::BaseOf(core), truth), 1e-9);
        }
    }
}

// Re-basing in a small chart type: the same DOFs then reach the new pose.
TEST(TrafoCoreSettersBaseChart, SmallChartTypesRebaseOnANewLocalPose) {
    const Frame3x4 target = tcst::Mul(tcst::Tr(0, 20, 0), tcst::Mul(tcst::Rot(2, 1.0), tcst::Rot(0, 0.4)));
    const CoordinateJet q[4] = {{10, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.3, 0, 0, 0}};
    for (const int32_t type : tcst::kSmallTypes) {
        SCOPED_TRACE(type);
        trafo_test::XyzcCore core;
        tcst::StartWithBase(core, type, 1, {0.0, 0.0, 0.0});
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
        ASSERT_EQ(core.SetLocalPose(target), 0);
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
        EXPECT_LT(trafo_test::MaxPoseDiff(core.localPose(), target), 1e-9);
    }
}
