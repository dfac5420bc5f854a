// The task-load mock, the Pex device mock and the Pex client test object on
// a host: load units counted by the host's real-time context, Pex reads and
// writes from a task's port to the device mock's port and back, and answers
// of a scripted service on the host's router.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/packet_router.h"
#include "ortelia/ortelia.h"
#include "selftest/harness_support.h"
#include "selftest/pex_client_test.h"
#include "selftest/pex_device_mock.h"
#include "selftest/task_load_mock.h"
#include "runtime/vtable_slot.h"

namespace {

constexpr uint32_t kTask = 0x03010010;
constexpr uint32_t kDeviceTask = 0x03010020;
constexpr uint32_t kLoadOid = 0x05030200;
constexpr uint32_t kDeviceOid = 0x05030300;
constexpr uint32_t kClientOid = 0x05030400;
constexpr uint16_t kDevicePort = 852;

template <class T>
HRESULT Set(IComponentObject* o, uint32_t pid, T value) {
    return o->SetObjPara(pid, sizeof value, &value, 0);
}

template <class T>
T Get(IComponentObject* o, uint32_t pid) {
    T value{};
    uint32_t length = sizeof value;
    EXPECT_EQ(o->GetObjPara(pid, &length, &value, 0), S_OK_);
    return value;
}

TEST(HarnessInterfaces, OperationsSitInTheirSlots) {
    EXPECT_EQ(VtableSlot(&IRtContext::AddLoadUnit), 3);
    EXPECT_EQ(VtableSlot(&IPexParameterRW::ReadParameter), 3);
    EXPECT_EQ(VtableSlot(&IPexParameterRW::WriteParameter), 4);
    EXPECT_TRUE(kIidPexParameterRW == GuidFrom("B831DC1E-6063-4CEF-B302-6BF01A96B8BE"));
}

// ---- task-load mock ----------------------------------------------------------------

class TaskLoadMockTest : public HarnessHost {
protected:
    TaskLoadMockTest() {
        AddTask(kTask);
        host.server.Context().SetLoadUnitNs(0);
        mock = Make<TaskLoadMock_KCOM>(kLoadOid, "Load");
    }
    uint64_t UnitsLastCycle() { return host.tasks.Find(kTask)->LoadUnitsLastCycle(); }
    TaskLoadMock_KCOM* mock = nullptr;
};

TEST_F(TaskLoadMockTest, ABurstAddsItsCountInOneCycleAndClearsTheTrigger) {
    ASSERT_EQ(Set(mock, kPidHarnessCallerTask, kTask), S_OK_);
    ASSERT_EQ(Walk(mock, kHostStateOp), S_OK_);
    ASSERT_EQ(Set(mock, kPidBurstCount, uint32_t{1000}), S_OK_);
    ASSERT_EQ(Set(mock, kPidBurstTrigger, uint8_t{1}), S_OK_);
    Tick(kTask);
    EXPECT_EQ(UnitsLastCycle(), 1000u);
    EXPECT_EQ(Get<uint8_t>(mock, kPidBurstTrigger), 0u);
    Tick(kTask);
    EXPECT_EQ(UnitsLastCycle(), 0u);
    EXPECT_EQ(host.tasks.Find(kTask)->LoadUnits(), 1000u);
}

TEST_F(TaskLoadMockTest, CyclicLoadAddsItsCountInEveryCycle) {
    ASSERT_EQ(Set(mock, kPidHarnessCallerTask, kTask), S_OK_);
    ASSERT_EQ(Walk(mock, kHostStateOp), S_OK_);
    ASSERT_EQ(Set(mock, kPidCyclicEnable, uint8_t{1}), S_OK_);
    Tick(kTask, 3);
    EXPECT_EQ(host.tasks.Find(kTask)->LoadUnits(), 0u);  // count 0: none
    ASSERT_EQ(Set(mock, kPidCyclicCount, uint32_t{7}), S_OK_);
    Tick(kTask, 3);
    EXPECT_EQ(UnitsLastCycle(), 7u);
    EXPECT_EQ(host.tasks.Find(kTask)->LoadUnits(), 21u);
    // Only while registered.
    ASSERT_EQ(Walk(mock, kHostStateSafeop), S_OK_);
    Tick(kTask);
    EXPECT_EQ(UnitsLastCycle(), 0u);

    const int64_t before = OrteliaGetMemStats().allocations;
    ASSERT_EQ(Walk(mock, kHostStateOp), S_OK_);
    const int64_t registered = OrteliaGetMemStats().allocations;
    Tick(kTask, 100);
    EXPECT_EQ(OrteliaGetMemStats().allocations, registered);
    (void)before;
}

TEST_F(TaskLoadMockTest, WithoutACallerTaskSafeopToOpFailsAndSaysSoAtLevelOne) {
    ASSERT_EQ(Walk(mock, kHostStateSafeop), S_OK_);
    EXPECT_TRUE(mock->HoldsRtContext());
    EXPECT_EQ(Walk(mock, kHostStateOp), kHrNoCallerTask);
    EXPECT_TRUE(Traced().empty());  // level 0 keeps quiet
    ASSERT_EQ(Set(mock, kPidHarnessLoggerLevel, uint32_t{1}), S_OK_);
    EXPECT_EQ(Walk(mock, kHostStateOp), kHrNoCallerTask);
    EXPECT_EQ(Traced(0x84), std::vector<std::string>{"TaskLoadMock_KCOM: Invalid OID specified for caller task"});

    ASSERT_EQ(Set(mock, kPidHarnessCallerTask, uint32_t{0x03019999}), S_OK_);
    EXPECT_LT(Walk(mock, kHostStateOp), 0);
    EXPECT_FALSE(mock->Registered());
    ASSERT_EQ(Traced(0x84).size(), 2u);
    EXPECT_EQ(Traced(0x84)[1].rfind("Cannot add TaskLoadMock_KCOM to Caller (hr = 0x", 0), 0u);
    ASSERT_EQ(Walk(mock, kHostStatePreop), S_OK_);
    EXPECT_FALSE(mock->HoldsRtContext());
}

TEST_F(TaskLoadMockTest, ParametersKeepTheirSizesAndThereAreNoDataAreas) {
    EXPECT_EQ(Set(mock, kPidBurstTrigger, uint32_t{1}), kHrWrongSize);
    EXPECT_EQ(Set(mock, kPidBurstCount, uint8_t{1}), kHrWrongSize);
    EXPECT_EQ(Set(mock, 5u, uint32_t{1}), kHrUnknownParameter);
    EXPECT_EQ(Set(mock, 0x8005u, uint32_t{1}), S_NOTHING_DONE);
    uint8_t small = 0;
    uint32_t length = 1;
    EXPECT_EQ(mock->GetObjPara(kPidBurstCount, &length, &small, 0), kHrWrongSize);
    EXPECT_EQ(length, 4u);

    ASSERT_EQ(Set(mock, kPidHarnessCallerTask, kTask), S_OK_);
    ASSERT_EQ(Walk(mock, kHostStateSafeop), S_OK_);
    void* out = nullptr;
    ASSERT_EQ(mock->QueryInterface(kIidDataArea, &out), S_OK_);
    auto* areas = static_cast<IDataArea*>(out);
    uint8_t* p = nullptr;
    EXPECT_EQ(areas->MapArea(4, 0, 1, &p), kHrUnknownArea);
    EXPECT_EQ(mock->HoldCount(), 1);  // OP reached, the mapping's hold given back
    areas->Release();
    ASSERT_EQ(mock->QueryInterface(kIidCyclicCallback, &out), S_OK_);
    static_cast<IComponentBase*>(out)->Release();
    EXPECT_EQ(mock->QueryInterface(kIidPexParameterRW, &out), kHrInterfaceMissing);
}

// ---- Pex device mock and client test object ---------------------------------------

// A service on the host's router that answers every request with a set
// result and counts what reaches it.
class ScriptedService final : public HostPexService {
public:
    uint32_t result = 0;
    int requests = 0;
    uint32_t group = 0;
    uint32_t offset = 0;
    HostPexAnswer ReadWrite(uint32_t g, uint32_t o, uint32_t readLength, const uint8_t*, uint32_t) override {
        ++requests;
        group = g;
        offset = o;
        HostPexAnswer a;
        a.result = result;
        if (result == 0) a.data.assign(readLength, 0x11);
        return a;
    }
};

class PexMocksTest : public HarnessHost {
protected:
    PexMocksTest() {
        AddTask(kTask);
        AddTask(kDeviceTask);
        device = Make<CPexDeviceMock_KCOM>(kDeviceOid, "Device");
        client = Make<CPexClientTest_KCOM>(kClientOid, "Client");
        EXPECT_EQ(Set(device, kPidMockPort, kDevicePort), S_OK_);
        EXPECT_EQ(Set(device, kPidHarnessCallerTask, kDeviceTask), S_OK_);
        EXPECT_EQ(Set(client, kPidHarnessCallerTask, kTask), S_OK_);
        Target(HostPacketRouter::LocalAddress(kDevicePort));
    }
    void Target(const NuxAddress& a) { EXPECT_EQ(client->SetObjPara(kPidTargetAddress, sizeof a, &a, 0), S_OK_); }
    void Up() {
        ASSERT_EQ(Walk(device, kHostStateOp), S_OK_);
        ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    }
    // One round: the device drains and answers, the client's task polls.
    void Round() {
        Tick(kDeviceTask);
        Tick(kTask);
    }
    struct Outcome {
        HRESULT hr;
        uint8_t busy;
    };
    template <class T>
    Outcome Read(uint32_t offset, uint32_t group, T& value, uint32_t length = sizeof(T)) {
        uint8_t busy = 9;
        const HRESULT hr = client->ReadParameter(offset, group, length, &value, &busy);
        return {hr, busy};
    }
    template <class T>
    Outcome Write(uint32_t offset, uint32_t group, const T& value, uint32_t length = sizeof(T)) {
        uint8_t busy = 9;
        const HRESULT hr = client->WriteParameter(offset, group, length, &value, &busy);
        return {hr, busy};
    }
    // Polls a key until busy drops (at most a few rounds).
    template <class F>
    Outcome Settle(F call) {
        Outcome o = call();
        for (int i = 0; i < 5 && o.hr == S_OK_ && o.busy; ++i) {
            Round();
            o = call();
        }
        return o;
    }

    CPexDeviceMock_KCOM* device = nullptr;
    CPexClientTest_KCOM* client = nullptr;
};

TEST_F(PexMocksTest, AWriteThenAReadOfTheDeviceRoundTrip) {
    Up();
    const uint32_t written = 0xCAFE0042;
    Outcome w = Write(kPidMockValue32, kDeviceOid, written);
    EXPECT_EQ(w.hr, S_OK_);
    EXPECT_EQ(w.busy, 1);
    w = Settle([&] { return Write(kPidMockValue32, kDeviceOid, written); });
    EXPECT_EQ(w.hr, S_OK_);
    EXPECT_EQ(w.busy, 0);
    EXPECT_EQ(Get<uint32_t>(device, kPidMockValue32), written);

    // Reads and writes share one table: the read of that key reports the
    // write until the object leaves OP.
    uint32_t back = 0;
    Outcome r = Read(kPidMockValue32, kDeviceOid, back);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(back, 0u);
    ASSERT_EQ(Walk(client, kHostStateSafeop), S_OK_);
    ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    r = Read(kPidMockValue32, kDeviceOid, back);
    EXPECT_EQ(r.busy, 1);
    EXPECT_EQ(back, 0u);
    Round();
    r = Read(kPidMockValue32, kDeviceOid, back);
    EXPECT_EQ(r.hr, S_OK_);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(back, written);

    // The 64-bit value with its own length, the read-only port number.
    ASSERT_EQ(Set(device, kPidMockValue64, uint64_t{0x0123456789ABCDEFull}), S_OK_);
    uint64_t wide = 0;
    EXPECT_EQ(Settle([&] { return Read(kPidMockValue64, kDeviceOid, wide); }).busy, 0);
    EXPECT_EQ(wide, 0x0123456789ABCDEFull);
    uint16_t port = 0;
    EXPECT_EQ(Settle([&] { return Read(kPidMockPortInUse, kDeviceOid, port); }).busy, 0);
    EXPECT_EQ(port, kDevicePort);
    EXPECT_EQ(host.tasks.Find(kTask)->PexHandlesOut(), 0u);
}

TEST_F(PexMocksTest, DeviceFailuresComeBackAsPexCodes) {
    Up();
    ASSERT_EQ(Set(client, kPidHarnessLoggerLevel, uint32_t{1}), S_OK_);
    struct Row {
        bool write;
        uint32_t offset;
        uint32_t group;
        uint32_t length;
        uint32_t error;
    };
    const Row rows[] = {
        {false, kPidMockValue64, kDeviceOid, 4, 0x705},  // too short for the value
        {true, kPidMockValue8, kDeviceOid, 2, 0x705},    // not its size
        {false, 3, kDeviceOid, 4, 0x703},                // not a parameter
        {true, kPidMockPortInUse, kDeviceOid, 2, 0x703},  // read only
        {false, 0x1234, 0x4040, 4, 0x701},               // another group: the device's own
    };
    for (const Row& row : rows) {
        uint64_t data = 0;
        Outcome o = row.write ? Settle([&] { return Write(row.offset, row.group, data, row.length); })
                              : Settle([&] { return Read(row.offset, row.group, data, row.length); });
        EXPECT_EQ(o.hr, S_OK_);
        EXPECT_EQ(o.busy, 0);
        char expected[160];
        std::snprintf(expected, sizeof expected, row.write ? kWriteFailedFormat : kReadFailedFormat, row.offset,
                      row.group, row.error);
        EXPECT_TRUE(TracedLine(expected)) << expected;
    }
}

TEST_F(PexMocksTest, TheDeviceTracesEachStepAtLevelFour) {
    Up();
    Walk(device, kHostStateSafeop);
    const std::vector<std::string> lines = Traced(0x80);
    const std::vector<std::string> expected = {
        "DaRu::CPexDeviceMock_KCOM::SetObjStatePS() >>> ",
        "DaRu::CPexDeviceMock_KCOM::SetObjStatePS() <<< hr=0x00000000",
        "DaRu::CPexDeviceMock_KCOM::SetObjStateSO() >>> ",
        "DaRu::CPexDeviceMock_KCOM::AddModuleToCaller() >>> ",
        "DaRu::CPexDeviceMock_KCOM::AddModuleToCaller() <<< hr=0x00000000",
        "DaRu::CPexDeviceMock_KCOM::SetObjStateSO() <<< hr=0x00000000",
        "DaRu::CPexDeviceMock_KCOM::SetObjStateOS() >>> ",
        "DaRu::CPexDeviceMock_KCOM::RemoveModuleFromCaller() >>> ",
        "DaRu::CPexDeviceMock_KCOM::RemoveModuleFromCaller() <<< ",
        "DaRu::CPexDeviceMock_KCOM::SetObjStateOS() <<< hr=0x00000000",
    };
    EXPECT_EQ(lines, expected);

    host.trace.Clear();
    Walk(device, kHostStateOp);
    uint32_t v = 0;
    Settle([&] { return Read(kPidMockValue4, kDeviceOid, v); });
    const std::vector<std::string> indication = Traced(0x80);
    ASSERT_EQ(indication.size(), 6u);
    EXPECT_EQ(indication[4].rfind("DaRu::CPexDeviceMock_KCOM::PexReadInd() >>> oid=0x05030300, invokeId=", 0), 0u);
    EXPECT_NE(indication[4].find(", indexGroup=0x05030300, indexOffset=0x00000004, cbLength=4"), std::string::npos);
    EXPECT_EQ(indication[5], "DaRu::CPexDeviceMock_KCOM::PexReadInd() <<< ");

    // Level 3: quiet.
    ASSERT_EQ(Set(device, kPidHarnessLoggerLevel, uint32_t{3}), S_OK_);
    host.trace.Clear();
    Walk(device, kHostStateSafeop);
    EXPECT_TRUE(Traced(0x80).empty());
}

TEST_F(PexMocksTest, WithoutACallerTaskNeitherRegisters) {
    ASSERT_EQ(Set(device, kPidHarnessCallerTask, uint32_t{0}), S_OK_);
    ASSERT_EQ(Set(client, kPidHarnessCallerTask, uint32_t{0}), S_OK_);
    EXPECT_EQ(Walk(device, kHostStateOp), kHrNoCallerTask);
    EXPECT_TRUE(TracedLine("DaRu::CPexDeviceMock_KCOM::AddModuleToCaller() <<< hr=0x9811071d"));
    EXPECT_EQ(Walk(client, kHostStateOp), kHrNoCallerTask);
    EXPECT_FALSE(device->Registered());
    EXPECT_TRUE(host.tasks.Find(kTask)->Registrations().empty());
}

TEST_F(PexMocksTest, AnIdleDeviceCycleAllocatesNothing) {
    Up();
    uint32_t v = 0;
    Settle([&] { return Read(kPidMockValue4, kDeviceOid, v); });
    const int64_t before = OrteliaGetMemStats().allocations;
    Tick(kDeviceTask, 100);
    Tick(kTask, 100);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

TEST_F(PexMocksTest, TypedAccessReachesTheThreeTestValues) {
    uint32_t size = 0;
    uint8_t* p = nullptr;
    EXPECT_EQ(device->GetParameterPointer(kPidMockValue64, &size, nullptr), S_OK_);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(device->GetParameterPointer(kPidMockValue64, &size, &p), S_OK_);
    ASSERT_NE(p, nullptr);
    *reinterpret_cast<uint64_t*>(p) = 77;
    EXPECT_EQ(Get<uint64_t>(device, kPidMockValue64), 77u);
    size = 0;
    EXPECT_EQ(device->GetParameterPointer(kPidMockValue8, &size, &p), kHrUnknownArea);
    size = 2;
    EXPECT_EQ(device->GetParameterPointer(kPidMockValue8, &size, &p), kHrWrongSize);
    size = 1;
    EXPECT_EQ(device->GetParameterPointer(kPidMockValue8, &size, nullptr), E_POINTER_);
    EXPECT_EQ(device->GetParameterPointer(kPidMockValue4, &size, &p), kHrUnknownParameter);
    EXPECT_EQ(device->GetParameterPointer(0x81000000, &size, &p), kHrUnknownArea);
}

class ClientOnServiceTest : public PexMocksTest {
protected:
    ClientOnServiceTest() {
        Target(kServiceAddress);
        host.pex.Route(kServiceAddress, &service);
    }
    ~ClientOnServiceTest() override { host.pex.Unroute(kServiceAddress); }
    static constexpr NuxAddress kServiceAddress{{10, 0, 0, 7, 1, 1}, 900};
    ScriptedService service;
};

TEST_F(ClientOnServiceTest, AFailedAnswerReportsItsCodeOnEveryCall) {
    ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    ASSERT_EQ(Set(client, kPidHarnessLoggerLevel, uint32_t{1}), S_OK_);
    service.result = 0x710;
    uint32_t v = 0;
    Outcome o = Read(0x20, 0x4000, v);
    EXPECT_EQ(o.hr, S_OK_);
    EXPECT_EQ(o.busy, 1);
    EXPECT_TRUE(Traced(0x84).empty());
    Tick(kTask);
    for (int call = 1; call <= 3; ++call) {
        o = Read(0x20, 0x4000, v);
        EXPECT_EQ(o.hr, S_OK_);
        EXPECT_EQ(o.busy, 0);
        EXPECT_EQ(Traced(0x84).size(), size_t(call));
    }
    EXPECT_EQ(Traced(0x84)[0],
              "Reading PEX parameter failed (Index Offset: 0x00000020, Index Group: 0x00004000, error code: "
              "0x00000710)");
    EXPECT_EQ(service.requests, 1);
    // The task's port took the offset first and the group second.
    EXPECT_EQ(service.group, 0x4000u);
    EXPECT_EQ(service.offset, 0x20u);

    // A write to the same key is not sent and reports the read.
    const uint32_t data = 5;
    o = Write(0x20, 0x4000, data);
    EXPECT_EQ(o.busy, 0);
    EXPECT_EQ(service.requests, 1);
    EXPECT_EQ(Traced(0x84).back(),
              "Writing Pex Parameter Failed (Index Offset: 0x00000020, Index Group: 0x00004000, error code: "
              "0x00000710)");
}

TEST_F(ClientOnServiceTest, LeavingOpForgetsTheRequests) {
    ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    uint32_t v = 0;
    EXPECT_EQ(Settle([&] { return Read(1, 2, v); }).busy, 0);
    EXPECT_EQ(v, 0x11111111u);
    EXPECT_EQ(Read(1, 2, v).busy, 0);
    EXPECT_EQ(service.requests, 1);
    ASSERT_EQ(Walk(client, kHostStateSafeop), S_OK_);
    ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    EXPECT_EQ(Read(1, 2, v).busy, 1);
    EXPECT_EQ(service.requests, 2);
}

TEST_F(ClientOnServiceTest, ASendWithoutAPortFailsForThatKeyUntilOpIsLeft) {
    ASSERT_EQ(Walk(client, kHostStateSafeop), S_OK_);
    uint32_t v = 0;
    EXPECT_EQ(Read(1, 2, v).hr, kHrCreationFailed);
    EXPECT_EQ(client->TableSize(), 1u);
    ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    EXPECT_EQ(Read(1, 2, v).hr, kHrCreationFailed);  // the entry stays
    ASSERT_EQ(Walk(client, kHostStateSafeop), S_OK_);
    ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    EXPECT_EQ(Read(1, 2, v).hr, S_OK_);
}

TEST_F(ClientOnServiceTest, LeavingOpWhileARequestWaitsGivesItsHandleBackAndItNeverWrites) {
    HostPexFaults faults;
    faults.neverAnswer = true;
    host.pex.SetFaults(faults);
    ASSERT_EQ(Walk(client, kHostStateOp), S_OK_);
    uint32_t v = 0;
    EXPECT_EQ(Read(1, 2, v).busy, 1);
    const int64_t allocations = OrteliaGetMemStats().allocations;
    Tick(kTask, 100);  // Poll of a waiting request
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
    EXPECT_EQ(host.tasks.Find(kTask)->PexHandlesOut(), 1u);
    ASSERT_EQ(Walk(client, kHostStateSafeop), S_OK_);
    EXPECT_EQ(host.tasks.Find(kTask)->PexHandlesOut(), 0u);
    EXPECT_EQ(client->Client().PendingCount(), 0u);
    host.pex.SetFaults({});
}

}  // namespace
