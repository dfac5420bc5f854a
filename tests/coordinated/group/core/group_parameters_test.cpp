// The group's parameters: defaults, the checks once the group operates, the
// guards, the lengths, and the read-only job list and setpoint blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "coordinated/group/group_test_support.h"

namespace {

using namespace group_test;

class GroupParametersTest : public ::testing::Test, public GroupWorld {
protected:
    template <class T>
    T Read(uint32_t pid) {
        T v{};
        uint32_t length = sizeof v;
        EXPECT_EQ(group->GetObjPara(pid, &length, &v, 0), S_OK_) << std::hex << pid;
        EXPECT_EQ(length, sizeof v);
        return v;
    }
    template <class T>
    HRESULT Write(uint32_t pid, T v) {
        return group->SetObjPara(pid, sizeof v, &v, 0);
    }
    bool Logged(const std::string& text) { return server.LoggedPart(text); }
};

TEST_F(GroupParametersTest, Defaults) {
    EXPECT_EQ(Read<uint32_t>(kPidChartType), 512u);
    EXPECT_EQ(Read<uint32_t>(kPidAdditionalAxes), 0u);
    EXPECT_EQ(Read<uint32_t>(kPidTrafoId), 0u);
    EXPECT_EQ(Read<uint32_t>(kPidTrackingLimitMode), 1u);
    EXPECT_EQ(Read<uint32_t>(kPidJobCapacity), 1000u);
    EXPECT_EQ(Read<uint32_t>(kPidCommandsPerCycle), 3u);
    EXPECT_EQ(Read<uint32_t>(kPidStartPlannerOption), 1u);
    EXPECT_EQ(Read<uint32_t>(kPidBlendPlannerOption), 3u);
    EXPECT_EQ(Read<double>(kPidRampTime), 2.0);
    EXPECT_EQ(Read<uint16_t>(kPidPlannerMode), 256u);
    EXPECT_EQ(Read<uint16_t>(kPidPlannerSelector), 0u);
    EXPECT_EQ(Read<uint8_t>(kPidPlannerFlag3), 0u);
}

TEST_F(GroupParametersTest, AfterStartAWriteIsCheckedAndAFailureKeepsTheOldValue) {
    ASSERT_EQ(ToOp(), S_OK_);
    EXPECT_EQ(Write<uint32_t>(kPidCommandsPerCycle, 11), Hr(0x9811070Bu));
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "\"Grp1\" (OID: 0x%08x): Command Processing Count must be a in the range [1, 10]. (Error ID: "
                  "0x9811070b)",
                  kGroupOid);
    EXPECT_TRUE(Logged(expected));
    EXPECT_EQ(Read<uint32_t>(kPidCommandsPerCycle), 3u);
    EXPECT_EQ(Write<uint32_t>(kPidCommandsPerCycle, 10), S_OK_);
    EXPECT_EQ(Read<uint32_t>(kPidCommandsPerCycle), 10u);

    const struct {
        uint32_t pid;
        uint32_t value;
        HRESULT result;
    } rows[] = {
        {kPidJobCapacity, 9, Hr(0x9811070Bu)},     {kPidJobCapacity, 1000001, Hr(0x9811070Bu)},
        {kPidStartPlannerOption, 0, Hr(0x9811070Bu)}, {kPidBlendPlannerOption, 11, Hr(0x9811070Bu)},
        {kPidJobCapacity, 10, S_OK_},
    };
    for (const auto& r : rows) EXPECT_EQ(Write<uint32_t>(r.pid, r.value), r.result) << std::hex << r.pid;
    EXPECT_EQ(Write<uint16_t>(kPidPlannerMode, 257), Hr(0x98118F73u));
    EXPECT_EQ(Write<uint16_t>(kPidPlannerMode, 300), Hr(0x9811070Bu));
    EXPECT_EQ(Write<uint16_t>(kPidPlannerMode, 259), S_OK_);
    EXPECT_EQ(Write<double>(kPidRampTime, std::nan("")), Hr(0x9811070Bu));
    EXPECT_TRUE(Logged("Time-Override ramp time must be a finite positive number, but was set to nan."));
    EXPECT_EQ(Write<double>(kPidRampTime, 0.0), Hr(0x9811070Bu));
    EXPECT_EQ(Read<double>(kPidRampTime), 2.0);
    // The axis lists are the configuration of a running group: refused.
    const uint32_t ids[2] = {1, 2};
    EXPECT_EQ(group->SetObjPara(kPidMcsAxes, 8, ids, 0), Hr(0x98110712u));
}

TEST_F(GroupParametersTest, BeforeStartAWriteIsTakenAndTheStartFails) {
    ToPreop();
    EXPECT_EQ(Write<uint32_t>(kPidCommandsPerCycle, 11), S_OK_);
    EXPECT_EQ(Read<uint32_t>(kPidCommandsPerCycle), 11u);
    ASSERT_EQ(To(group, kObjStateSafeop), S_OK_);
    EXPECT_EQ(To(group, kObjStateOp), Hr(0x9811070Bu));
    EXPECT_EQ(group->State(), kObjStateSafeop);
    EXPECT_FALSE(group->RegisteredCyclic());
    // A failed commit takes writes unchecked again.
    EXPECT_EQ(Write<uint32_t>(kPidCommandsPerCycle, 4), S_OK_);
    EXPECT_EQ(To(group, kObjStateOp), S_OK_);
}

TEST_F(GroupParametersTest, TheConfigurationChecksAtStart) {
    const struct {
        uint32_t pid;
        uint32_t value;
        HRESULT result;
        const char* message;
    } rows[] = {
        {kPidChartType, 1026, Hr(0x98118142u), "Axis convention is not supported. (Error ID: 0x9811070b)"},
        {kPidAdditionalAxes, 9, Hr(0x9811070Bu),
         "Number of additional axes must be in the range [0, 8]. (Error ID: 0x9811070b)"},
    };
    for (const auto& r : rows) {
        GroupWorld world;
        world.ToPreop();
        EXPECT_EQ(SetU32(world.group, r.pid, r.value), S_OK_);
        ASSERT_EQ(world.To(world.group, kObjStateSafeop), S_OK_);
        EXPECT_EQ(world.To(world.group, kObjStateOp), r.result);
        EXPECT_TRUE(world.server.LoggedPart(r.message)) << r.message;
    }
}

TEST_F(GroupParametersTest, AMissingTransformationFailsEveryStart) {
    ToPreop();
    ASSERT_EQ(SetU32(group, kPidTrafoId, 0x05010500), S_OK_);
    ASSERT_EQ(To(group, kObjStateSafeop), S_OK_);
    EXPECT_EQ(To(group, kObjStateOp), Hr(0x9811071Au));
    EXPECT_EQ(To(group, kObjStateOp), Hr(0x9811071Au));
    ASSERT_EQ(SetU32(group, kPidTrafoId, 0), S_OK_);
    EXPECT_EQ(To(group, kObjStateOp), S_OK_);
    EXPECT_EQ(Core().Layout().mcsCount, 2u);
}

TEST_F(GroupParametersTest, LengthsAndGuards) {
    uint16_t two = 0;
    EXPECT_EQ(group->SetObjPara(kPidChartType, 2, &two, 0), Hr(0x98110705u));
    EXPECT_EQ(group->SetObjPara(kPidChartType, 4, nullptr, 0), Hr(0x98110706u));
    uint8_t small[2] = {};
    uint32_t length = 2;
    EXPECT_EQ(group->GetObjPara(kPidChartType, &length, small, 0), Hr(0x98110705u));
    EXPECT_EQ(length, 4u);
    // More than 16 configured axes, or a length that is not whole ids.
    uint32_t ids[17] = {};
    EXPECT_EQ(group->SetObjPara(kPidMcsAxes, sizeof ids, ids, 0), Hr(0x98110705u));
    EXPECT_EQ(group->SetObjPara(kPidMcsAxes, 6, ids, 0), Hr(0x98110705u));
    ids[0] = 7;
    ids[1] = 9;
    EXPECT_EQ(group->SetObjPara(kPidMcsAxes, 8, ids, 0), S_OK_);
    uint32_t back[2] = {};
    length = 4;
    EXPECT_EQ(group->GetObjPara(kPidMcsAxes, &length, back, 0), Hr(0x98110705u));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(group->GetObjPara(kPidMcsAxes, &length, back, 0), S_OK_);
    EXPECT_EQ(back[1], 9u);

    // The chart type while an axis is bound, the planner settings while
    // enabled.
    ToOp();
    FakeMemberAxis& a = AddFakeAxis(0x05020001, "AxisA");
    FakeMemberAxis& b = AddFakeAxis(0x05020002, "AxisB");
    ASSERT_EQ(AddAxis(a.oid, 1, 512), 0);
    EXPECT_EQ(Write<uint32_t>(kPidChartType, 768), Hr(0x98110704u));
    ASSERT_EQ(AddAxis(b.oid, 1, 513), 0);
    ASSERT_EQ(Simple(36), 0);
    EXPECT_EQ(Write<uint32_t>(kPidCommandsPerCycle, 5), Hr(0x98110704u));
    EXPECT_EQ(Write<uint8_t>(kPidPlannerFlag0, 1), S_OK_);
}

TEST_F(GroupParametersTest, JobListAndSetpointBlocksCheckTheirBuffers) {
    ToOp();
    uint8_t buffer[240] = {};
    uint32_t length = 100;
    EXPECT_EQ(group->GetObjPara(kPidJobList, &length, buffer, 0), Hr(0x98110705u));
    EXPECT_EQ(length, 24u);
    length = 48;
    EXPECT_EQ(group->GetObjPara(kPidJobList, &length, buffer, 0), S_OK_);
    EXPECT_EQ(length, 0u);  // no planner, no jobs

    length = 16;
    EXPECT_EQ(group->GetObjPara(kPidMcsSetpoints, &length, buffer, 0), Hr(0x98110705u));
    EXPECT_EQ(length, 64u);
    length = 64;
    Core().Setpoint(1).position = 2.5;
    EXPECT_EQ(group->GetObjPara(kPidMcsSetpoints, &length, buffer, 0), S_OK_);
    double block[8];
    std::memcpy(block, buffer, sizeof block);
    EXPECT_EQ(block[4], 2.5);  // entry 1: {position, velocity, acceleration, 0}
    length = 0;
    EXPECT_EQ(group->GetObjPara(kPidAcsSetpoints, &length, nullptr, 0), S_OK_);
    EXPECT_EQ(length, 0u);
}

TEST_F(GroupParametersTest, TheJobListCopiesWhatFitsAndScalesTheTimeByTheOverride) {
    RecordingPlanning planning;
    Core().SetPlanning(&planning);
    ToOp();
    planning.jobs = 10;
    planning.status.targetRate = 0.5;
    GroupJobRecord records[10] = {};
    uint32_t length = 24;  // room for one record of ten
    EXPECT_EQ(group->GetObjPara(kPidJobList, &length, records, 0), S_OK_);
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(records[0].jobId, 1u);
    EXPECT_EQ(records[0].remainingTime, 8.0);
    EXPECT_EQ(records[1].jobId, 0u);
    planning.status.targetRate = 0;
    length = sizeof records;
    EXPECT_EQ(group->GetObjPara(kPidJobList, &length, records, 0), S_OK_);
    EXPECT_EQ(length, 240u);
    EXPECT_TRUE(std::isinf(records[9].remainingTime));
    Core().SetPlanning(nullptr);
}

}  // namespace
