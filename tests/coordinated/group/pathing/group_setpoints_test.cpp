// The group's setpoint step: once per time stamp, tiny rates written as 0,
// every entry stamped; without planning every position held at rest.
#include <gtest/gtest.h>

#include "coordinated/group/pathing/path_test_support.h"

namespace {

using namespace path_test;

// A planning that writes the values it is given into every entry.
class ScriptedPlanning final : public IGroupPlanning {
public:
    double position = 1.0, velocity = 2.0, acceleration = 3.0;
    int evaluations = 0;
    HRESULT StartPlanning(const GroupPlanningStart&) override { return S_OK_; }
    void AbortAll(int32_t) override {}
    HRESULT SetAxisLimits(const GroupAxisLimits&) override { return S_OK_; }
    HRESULT EvaluatePath(int64_t, AxisSetpointEntry* e, uint32_t n) override {
        ++evaluations;
        for (uint32_t i = 0; i < n; ++i) e[i] = {velocity, acceleration, position + i, 0};
        return S_OK_;
    }
    HRESULT ProcessCommands() override { return S_OK_; }
    bool MotionPending() override { return false; }
    uint32_t GetJobInfoList(GroupJobRecord*, uint32_t) override { return 0; }
    void SetOverride(double, bool) override {}
    bool OverrideHeld() override { return false; }
    void SetPlannerFlags(const uint8_t (&)[5]) override {}
    const GroupPlanningStatus& Status() override { return status; }
    GroupPlanningStatus status;
};

class GroupSetpoints : public ::testing::Test, public PathGroup {};

TEST_F(GroupSetpoints, OncePerTimeStampTinyRatesZeroEveryEntryStamped) {
    ScriptedPlanning planning;
    Core().SetPlanning(&planning);
    EnableXY();
    ASSERT_EQ(Core().ComputeSetpoints(5000), S_OK_);
    EXPECT_EQ(Core().Setpoint(1).position, 2.0);
    planning.position = 9.0;
    planning.velocity = 5e-11;
    planning.acceleration = -1e-10;
    // The same stamp again, or an older one: nothing recomputed.
    for (int64_t t : {int64_t(5000), int64_t(4000)}) {
        EXPECT_EQ(Core().ComputeSetpoints(t), S_OK_);
        EXPECT_EQ(planning.evaluations, 1);
        EXPECT_EQ(Core().Setpoint(0).position, 1.0);
        EXPECT_EQ(Core().Setpoint(0).time, 5000);
    }
    ASSERT_EQ(Core().ComputeSetpoints(6000), S_OK_);
    for (uint32_t i = 0; i < Core().SetpointCount(); ++i) {
        EXPECT_EQ(Core().Setpoint(i).position, 9.0 + i);
        EXPECT_EQ(Core().Setpoint(i).velocity, 0.0);
        EXPECT_EQ(Core().Setpoint(i).acceleration, 0.0);
        EXPECT_EQ(Core().Setpoint(i).time, 6000);
    }
    Core().SetPlanning(nullptr);
}

TEST_F(GroupSetpoints, AScaledCoordinateIsDividedByItsFactor) {
    ScriptedPlanning planning;
    Core().SetPlanning(&planning);
    ASSERT_EQ(ToOp(), S_OK_);
    const uint32_t xyc = kChartXYC;
    ASSERT_EQ(Core().SetObjPara(kPidChartType, 4, &xyc), S_OK_);
    const double f = Core().CoordinateScale(2);
    ASSERT_NE(f, 1.0);
    EXPECT_EQ(Core().CoordinateScale(0), 1.0);
    for (uint32_t i = 0; i < 3; ++i) {
        FakeMemberAxis& axis = AddFakeAxis(0x05020001 + i, "Axis");
        ASSERT_EQ(AddAxis(axis.oid, 1, int32_t(512 + i)), 0);
    }
    ASSERT_EQ(Simple(36), 0);
    planning.position = 3.0;
    planning.velocity = 1.5;
    planning.acceleration = -2.0;
    ASSERT_EQ(Core().ComputeSetpoints(9000), S_OK_);
    EXPECT_EQ(Core().Setpoint(0).position, 3.0);
    EXPECT_EQ(Core().Setpoint(1).position, 4.0);
    EXPECT_DOUBLE_EQ(Core().Setpoint(2).position, 5.0 / f);
    EXPECT_DOUBLE_EQ(Core().Setpoint(2).velocity, 1.5 / f);
    EXPECT_DOUBLE_EQ(Core().Setpoint(2).acceleration, -2.0 / f);
    Core().SetPlanning(nullptr);
}

TEST_F(GroupSetpoints, WithoutPlanningPositionsAreHeldAtRest) {
    BindXY();
    HRESULT hr = S_OK_;
    Core().WriteAxisSetpoint(&hr, 0, AxisSetpointEntry{3.0, 1.0, 7.5, 0});
    Core().WriteAxisSetpoint(&hr, 1, AxisSetpointEntry{-2.0, 4.0, -1.5, 0});
    ASSERT_FALSE(Core().PlanningActive());
    ASSERT_EQ(Core().ComputeSetpoints(7000), S_OK_);
    EXPECT_EQ(Core().Setpoint(0).position, 7.5);
    EXPECT_EQ(Core().Setpoint(1).position, -1.5);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Core().Setpoint(i).velocity, 0.0);
        EXPECT_EQ(Core().Setpoint(i).acceleration, 0.0);
        EXPECT_EQ(Core().Setpoint(i).time, 7000);
    }
}

}  // namespace
