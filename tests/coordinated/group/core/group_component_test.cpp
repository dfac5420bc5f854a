// The group component: its interfaces, command queues, data areas, the
// cycle times it takes at SAFEOP to OP and the status its first output
// writes.
#include <gtest/gtest.h>

#include <cstring>

#include "coordinated/group/group_test_support.h"

namespace {

using namespace group_test;

class GroupComponentTest : public ::testing::Test, public GroupWorld {};

TEST_F(GroupComponentTest, AnswersItsInterfacesAndRefusesOthers) {
    const uint32_t before = group->RefCount();
    void* out = nullptr;
    ASSERT_EQ(group->QueryInterface(kIidMcCyclicObject, &out), S_OK_);
    EXPECT_EQ(out, static_cast<IMcCyclicObject*>(group));
    EXPECT_EQ(group->RefCount(), before + 1);
    static_cast<IMcCyclicObject*>(out)->Release();
    for (const Guid& iid : {kIidMcCouplingNodeProvider, kIidMcCommandTarget, kIidMcCommandHistory, kIidDataArea}) {
        out = nullptr;
        EXPECT_EQ(group->QueryInterface(iid, &out), S_OK_);
        ASSERT_NE(out, nullptr);
        static_cast<IComponentBase*>(out)->Release();
    }
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(group->QueryInterface(GuidFrom("12345678-0000-0000-0000-000000000000"), &out), Hr(0x9811071Au));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(group->RefCount(), before);
}

TEST_F(GroupComponentTest, QueuesEachCommandTypeToItsTask) {
    const struct {
        uint32_t type, queue;
    } rows[] = {{36, 1}, {37, 1}, {40, 1}, {41, 1}, {112, 1}, {113, 1}, {114, 1}, {4209, 1},
                {45, 2}, {46, 2}, {58, 2}, {100, 2}, {102, 2}, {107, 2}, {109, 2}, {110, 2},
                {115, 2}, {38, 0}, {0, 0}, {4210, 0}};
    for (const auto& r : rows) EXPECT_EQ(group->GetCommandQueue(r.type), r.queue) << r.type;

    ToOp();
    TestRequesterCommand* unsupported = Command(38, 16);
    HRESULT code = E_FAIL_;
    static_cast<IMcCommandTarget*>(group)->SubmitCommand(&code, unsupported);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(unsupported->completed, int32_t(0x98118143u));
    // A preparation-task command outside Standby and Moving: the state refusal.
    TestRequesterCommand* halt = Command(46, 32);
    static_cast<IMcCommandTarget*>(group)->SubmitCommand(&code, halt);
    Cycle();
    EXPECT_EQ(halt->completed, int32_t(0x9811813Eu));
}

TEST_F(GroupComponentTest, HandsOutPointersIntoItsTwoAreas) {
    uint8_t* p = reinterpret_cast<uint8_t*>(1);
    const uint8_t* status = reinterpret_cast<const uint8_t*>(&Core().Status());
    const uint8_t* input = reinterpret_cast<const uint8_t*>(&Core().Input());
    uint32_t size = 0;
    EXPECT_EQ(group->GetDataAreaPointer(2, 0, &size, nullptr, 0), S_OK_);
    EXPECT_EQ(size, 128u);
    size = 0;
    EXPECT_EQ(group->GetDataAreaPointer(1, 100, &size, nullptr, 0), S_OK_);
    EXPECT_EQ(size, 92u);
    size = 0;
    EXPECT_EQ(group->GetDataAreaPointer(1, 0, &size, &p, 0), Hr(0x9811070Bu));  // a query with an out pointer
    size = 4;
    EXPECT_EQ(group->GetDataAreaPointer(1, 190, &size, &p, 1), S_OK_);
    EXPECT_EQ(p, status + 190);
    EXPECT_EQ(size, 2u);
    size = 4;
    EXPECT_EQ(group->GetDataAreaPointer(1, 190, &size, &p, 0), Hr(0x98110705u));
    size = 4;
    EXPECT_EQ(group->GetDataAreaPointer(3, 0, &size, &p, 0), Hr(0x9811070Bu));
    EXPECT_EQ(group->GetDataAreaPointer(2, 0, &size, nullptr, 0), Hr(0x80004003u));
    EXPECT_EQ(group->GetDataAreaPointer(1, 192, &size, &p, 1), Hr(0x98110706u));
    size = 8;
    EXPECT_EQ(group->GetDataAreaPointer(2, 0, &size, &p, 0), S_OK_);
    EXPECT_EQ(p, input);

    // The same blocks through the data-area parameter ids.
    double override = 0;
    uint32_t length = 8;
    EXPECT_EQ(group->GetObjPara(DataAreaBytePid(2, 0), &length, &override, 0), S_OK_);
    EXPECT_EQ(override, 1.0);
}

TEST_F(GroupComponentTest, ParameterFlagsAreRefusedUntouched) {
    uint32_t value = 0xABCDu, length = 4;
    EXPECT_EQ(group->GetObjPara(kPidChartType, &length, &value, 1), Hr(0x98110702u));
    EXPECT_EQ(value, 0xABCDu);
    EXPECT_EQ(group->SetObjPara(kPidChartType, 4, &value, 1), Hr(0x98110702u));
    // The status area's address stays in-process.
    uint64_t address = 0;
    length = 8;
    EXPECT_EQ(group->GetObjPara(kPidStatusAreaAddress, &length, &address, 0), Hr(0x98110703u));
    EXPECT_EQ(address, 0u);
}

TEST_F(GroupComponentTest, TakesItsCycleTimesAndRegistersAtSafeopToOp) {
    met.cycle = 2000000;
    mpt.cycle = 0;
    ASSERT_EQ(ToOp(), S_OK_);
    EXPECT_TRUE(group->RegisteredCyclic());
    EXPECT_DOUBLE_EQ(Core().MetCycleTime(), 0.002);
    EXPECT_DOUBLE_EQ(Core().MptCycleTime(), 0.01);
    mpt.cycle = 4000000;
    Cycle();
    // The first preparation call reads the MPT cycle time again.
    EXPECT_DOUBLE_EQ(Core().MptCycleTime(), 0.004);
    EXPECT_EQ(Core().Status().objectId, kGroupOid);

    // After one output: type 3, Disabled, override 1.0.
    uint32_t type = 0;
    uint16_t state = 0;
    double override = 0;
    std::memcpy(&type, reinterpret_cast<uint8_t*>(&Core().Status()) + 4, 4);
    std::memcpy(&state, reinterpret_cast<uint8_t*>(&Core().Status()) + 8, 2);
    std::memcpy(&override, reinterpret_cast<uint8_t*>(&Core().Status()) + 24, 8);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(override, 1.0);

    // OP to SAFEOP clears the id, the type and the state word.
    EXPECT_EQ(To(group, kObjStateSafeop), S_OK_);
    EXPECT_FALSE(group->RegisteredCyclic());
    EXPECT_EQ(Core().Status().objectId, 0u);
    EXPECT_EQ(Core().Status().groupType, 0u);
    EXPECT_FALSE(Core().Parameters().Committed());
}

TEST_F(GroupComponentTest, OneCycleOfAFreshGroupWritesItsStatus) {
    ToOp();
    Cycle();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&Core().Status());
    uint32_t type = 0;
    uint16_t state = 0;
    double override = 0;
    std::memcpy(&type, bytes + 4, 4);
    std::memcpy(&state, bytes + 8, 2);
    std::memcpy(&override, bytes + 24, 8);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(override, 1.0);
}

class FailingCycleTask : public FakeCyclicTask {
public:
    HRESULT GetCycleTime(int64_t*) override { return Hr(0x98110001u); }
};

TEST(GroupComponentStart, AFailingCycleTimeReadFailsTheStep) {
    FailingCycleTask failing;
    GroupWorld world;
    world.server.objects.erase(std::remove_if(world.server.objects.begin(), world.server.objects.end(),
                                              [](const auto& s) { return s.oid == kMptOid; }),
                               world.server.objects.end());
    world.server.Serve(kMptOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&failing));
    world.server.Serve(kMptOid, kIidTaskContext, static_cast<ITaskContext*>(&failing));
    world.ToPreop();
    ASSERT_EQ(world.To(world.group, kObjStateSafeop), S_OK_);
    EXPECT_EQ(world.To(world.group, kObjStateOp), Hr(0x98110001u));
    EXPECT_FALSE(world.group->RegisteredCyclic());
    EXPECT_EQ(world.group->State(), kObjStateSafeop);
}

}  // namespace
