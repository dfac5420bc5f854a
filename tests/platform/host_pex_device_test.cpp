// The host's Pex device class on a host of its own: its port opens at
// SAFEOP, requests wait for a cycle of its task, and it closes on the walk
// down; init parameters it cannot take stop it at PREOP.
#include "pexdevice/host_pex_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "ortelia/ortelia.h"
#include "pex/support/registry_value.h"

namespace {

constexpr uint32_t kTask = 0x03000011;
constexpr uint32_t kDeviceOid = 0x05020000;

class HostPexDeviceTest : public ::testing::Test {
protected:
    HostPexDeviceTest() {
        host.trace.SetEcho(false);
        EXPECT_EQ(host.tasks.AddTask({kTask, "Pex task", 10000000, 0, 0}), S_OK_);
        router.SetExternalSink([this](void* p) { answers.push_back(p); });
    }
    ~HostPexDeviceTest() override {
        if (device) {
            WalkComponentObject(host.server, device, kHostStateInit, nullptr);
            device->Release();
        }
        for (void* p : answers) HostFreePacket(p);
        EXPECT_EQ(router.Ports(), 0u);
    }
    HRESULT Create(const InitParamListBuilder& list, uint32_t state = kHostStateOp) {
        void* out = nullptr;
        HRESULT hr = factory.CreateInstance(kClassIdHostPexDevice, kIidServedObject, &out);
        if (Failed(hr)) return hr;
        device = static_cast<IServedObject*>(out);
        device->SetObjectId(kDeviceOid);
        device->SetObjectName("Pex device");
        return WalkComponentObject(host.server, device, state, list.List());
    }
    uint32_t PortNumber() {
        uint32_t port = 0;
        uint32_t length = sizeof port;
        EXPECT_EQ(device->GetObjPara(kPidPexDevicePort, &length, &port, 0), S_OK_);
        return port;
    }
    // A read-state request from a client outside, as the bridge hands it in.
    void SendReadState(uint16_t port, uint32_t invokeId) {
        auto* p = static_cast<uint8_t*>(HostAllocPacket(32));
        NuxHeader h{};
        h.target = HostPacketRouter::LocalAddress(port);
        const uint8_t client[6] = {192, 168, 254, 1, 1, 1};
        std::memcpy(h.source.netId, client, 6);
        h.source.port = 40000;
        h.command = kPexCmdReadState;
        h.stateFlags = kNuxFlagsRequest;
        h.invokeId = invokeId;
        std::memcpy(p, &h, 32);
        router.Send(p);
    }

    Host host;
    HostPacketRouter& router = host.server.Runtime().Packets();
    HostPexDeviceClassFactory factory;
    IServedObject* device = nullptr;
    std::vector<void*> answers;
};

TEST_F(HostPexDeviceTest, PortOpensAtSafeopAndRequestsWaitForTheTasksCycle) {
    ASSERT_EQ(Create(InitParamListBuilder().Add(kPidPexDevicePort, uint32_t{851}).Add(kPidPexDeviceTask, kTask),
                     kHostStatePreop),
              S_OK_);
    EXPECT_EQ(router.PortType(851), 0u);
    EXPECT_EQ(PortNumber(), 0u);
    ASSERT_EQ(WalkComponentObject(host.server, device, kHostStateOp, nullptr), S_OK_);
    EXPECT_EQ(router.PortType(851), 4u);
    EXPECT_EQ(PortNumber(), 851u);

    SendReadState(851, 7);
    EXPECT_TRUE(answers.empty());  // queued until the task's cycle
    ASSERT_EQ(host.tasks.Tick(kTask), S_OK_);
    ASSERT_EQ(answers.size(), 1u);
    const auto* a = static_cast<const uint8_t*>(answers[0]);
    EXPECT_EQ(LoadU32(a + 28), 7u);            // invoke id
    EXPECT_EQ(LoadU32(a + 20), 8u);            // result, state, device state
    EXPECT_EQ(LoadU32(a + 32), 0u);

    // Back at PREOP the port is gone: a request gets packet error 6.
    ASSERT_EQ(WalkComponentObject(host.server, device, kHostStatePreop, nullptr), S_OK_);
    EXPECT_EQ(router.PortType(851), 0u);
    SendReadState(851, 8);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(static_cast<const NuxHeader*>(answers[1])->errorCode, kHostPacketNoPort);
}

TEST_F(HostPexDeviceTest, PortZeroTakesAFreePort) {
    ASSERT_EQ(Create(InitParamListBuilder().Add(kPidPexDevicePort, uint32_t{0}).Add(kPidPexDeviceTask, kTask)),
              S_OK_);
    const uint32_t port = PortNumber();
    EXPECT_NE(port, 0u);
    EXPECT_EQ(router.PortType(static_cast<uint16_t>(port)), 4u);
}

// The registry value a configuration sets reaches the device it creates.
TEST_F(HostPexDeviceTest, ReadsTheMinimumWatchSizeFromTheRegistry) {
    const uint32_t size = 8192;
    ASSERT_EQ(OrteliaRegSetValue(kPexSystemRegistryKey, kPexMinWatchSizeValue, 4, &size, sizeof size), 0);
    ASSERT_EQ(Create(InitParamListBuilder().Add(kPidPexDeviceTask, kTask), kHostStatePreop), S_OK_);
    OrteliaRegClear();
    EXPECT_EQ(static_cast<HostPexDevice*>(device)->MinWatchSize(), 8192u);
}

TEST_F(HostPexDeviceTest, InitParametersItCannotTakeStopIt) {
    struct Case {
        const char* what;
        InitParamListBuilder list;
        uint32_t state;  // where it stops
        HRESULT result;
    };
    Case cases[] = {
        {"no task", InitParamListBuilder().Add(kPidPexDevicePort, uint32_t{851}), kHostStateInit,
         kHrInterfaceMissing},
        {"port above 65535",
         InitParamListBuilder().Add(kPidPexDevicePort, uint32_t{65536}).Add(kPidPexDeviceTask, kTask),
         kHostStateInit, kHrWrongSize},
        {"port of two bytes",
         InitParamListBuilder().Add(kPidPexDevicePort, uint16_t{851}).Add(kPidPexDeviceTask, kTask),
         kHostStateInit, kHrWrongSize},
        {"unknown parameter", InitParamListBuilder().Add(kPidPexDeviceTask, kTask).Add(0x05FF0041u, uint32_t{1}),
         kHostStateInit, kHrUnknownParameter},
        {"no such task", InitParamListBuilder().Add(kPidPexDeviceTask, uint32_t{0x03000099}), kHostStatePreop,
         kHrInterfaceMissing},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The code without the mark of the failing record.
        EXPECT_EQ(static_cast<uint32_t>(Create(c.list)) & 0xFFFF0FFFu, static_cast<uint32_t>(c.result));
        uint32_t state = 0;
        device->GetObjState(&state);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(router.Ports(), 0u);
        WalkComponentObject(host.server, device, kHostStateInit, nullptr);
        device->Release();
        device = nullptr;
    }
}

// The configured symbols: the table is written at OP (version 1), values
// lie in the device's memory with their initial values, HOST.cycles counts
// the task's cycles, and no address outside that memory is answered.
TEST_F(HostPexDeviceTest, ConfiguredSymbolsAreDownloadedAtOpAndBoundedToItsMemory) {
    const char* symbols =
        R"j([{"name": "MAIN.count", "type": "DINT", "value": -5},)j"
        R"j( {"name": "MAIN.flag", "type": "BOOL", "value": true},)j"
        R"j( {"name": "MAIN.text", "type": "STRING(3)", "value": "abc"},)j"
        R"j( {"name": "MAIN.arr", "type": "ARRAY[-1..1] OF UINT", "value": [7, 8]},)j"
        R"j( {"name": "MAIN.pt", "members": [{"name": "x", "type": "LREAL"}, {"name": "n", "type": "SINT"}],)j"
        R"j(  "value": {"n": -2}, "persistent": true}])j";
    ASSERT_EQ(Create(InitParamListBuilder().Add(kPidPexDeviceTask, kTask).AddText(kPidPexDeviceSymbols, symbols),
                     kHostStateSafeop),
              S_OK_);
    auto* d = static_cast<HostPexDevice*>(device);
    EXPECT_FALSE(d->IsSymbolTableLoaded());
    ASSERT_EQ(WalkComponentObject(host.server, device, kHostStateOp, nullptr), S_OK_);
    ASSERT_TRUE(d->IsSymbolTableLoaded());
    EXPECT_EQ(d->SymbolVersion(), 1u);
    // DINT 4, BOOL 1, STRING(3) 4, 3 UINT 6, the structure 9, HOST.cycles 4.
    const uint8_t want[] = {0xFB, 0xFF, 0xFF, 0xFF, 1, 'a', 'b', 'c', 0, 7, 0, 8, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0, 0, 0, 0};
    uint32_t size = sizeof want;
    auto* memory = static_cast<uint8_t*>(d->GetValueMemory(0x4020, 0, &size, nullptr));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(std::memcmp(memory, want, sizeof want), 0);
    struct Range {
        uint32_t group, offset, size;
        bool inside;
    } ranges[] = {{0x4020, 27, 1, true},  {0x4020, 28, 1, false}, {0x4020, 0, 29, false},
                  {0x4020, 0xFFFFFFFF, 2, false}, {0x4021, 8 * 27, 1, true}, {0x4021, 8 * 28, 1, false},
                  {0x4040, 0, 1, false}};
    for (const Range& r : ranges) {
        uint32_t n = r.size;
        EXPECT_EQ(d->GetValueMemory(r.group, r.offset, &n, nullptr) != nullptr, r.inside)
            << std::hex << r.group << ":" << r.offset << " size " << r.size;
    }
    EXPECT_TRUE(d->IsValueRangeValid(memory + 24, 4));
    EXPECT_FALSE(d->IsValueRangeValid(memory + 24, 5));
    EXPECT_FALSE(d->IsValueRangeValid(memory - 1, 1));

    uint32_t cycles[3] = {};
    for (uint32_t& c : cycles) {
        ASSERT_EQ(host.tasks.Tick(kTask), S_OK_);
        std::memcpy(&c, memory + 24, 4);
    }
    EXPECT_EQ(cycles[1], cycles[0] + 1);
    EXPECT_EQ(cycles[2], cycles[0] + 2);
    // Data only: no method or property to name, no invoker to call one.
    EXPECT_EQ(d->Invoker(), nullptr);
    for (const char* name : {"HOST.cycles#Reset", "MAIN.pt#Get", "MAIN.pt.Value"}) {
        uint32_t error = 0;
        EXPECT_EQ(d->PexSearchSymbol(name, static_cast<uint32_t>(std::strlen(name)), &error, nullptr, nullptr, 0, -1),
                  0u)
            << name;
        EXPECT_EQ(error, 0x710u) << name;
    }

    // Back at PREOP the table and the memory are gone; at OP again both are new.
    ASSERT_EQ(WalkComponentObject(host.server, device, kHostStatePreop, nullptr), S_OK_);
    EXPECT_FALSE(d->IsSymbolTableLoaded());
    size = 1;
    EXPECT_EQ(d->GetValueMemory(0x4020, 0, &size, nullptr), nullptr);
}

TEST_F(HostPexDeviceTest, SymbolListsItCannotHoldStopItAtInit) {
    const char* lists[] = {
        "not json",
        R"j({"name": "a", "type": "DINT"})j",
        R"j([{"type": "DINT"}])j",
        R"j([{"name": "a", "type": "DWORDS"}])j",
        R"j([{"name": "a", "type": "STRING(0)"}])j",
        R"j([{"name": "a", "type": "STRING(5000)"}])j",
        R"j([{"name": "a", "type": "ARRAY[3..1] OF INT"}])j",
        R"j([{"name": "a", "type": "ARRAY[0..70000] OF INT"}])j",
        R"j([{"name": "a", "type": "ARRAY[0..1] OF ARRAY[0..1] OF INT"}])j",
        R"j([{"name": "a", "type": "ARRAY[0..1] OF INT", "value": [1, 2, 3]}])j",
        R"j([{"name": "a", "type": "DINT", "value": 2147483648}])j",
        R"j([{"name": "a", "type": "USINT", "value": -1}])j",
        R"j([{"name": "a", "type": "REAL", "value": 1e39}])j",
        R"j([{"name": "a", "type": "BOOL", "value": 1}])j",
        R"j([{"name": "a", "type": "STRING(2)", "value": "abc"}])j",
        R"j([{"name": "a", "members": [{"name": "x", "type": "INT"}], "value": {"y": 1}}])j",
        R"j([{"name": "a", "type": "DINT"}, {"name": "a", "type": "INT"}])j",
        R"j([{"name": "X.a", "type": "DINT"}, {"name": "x.A", "type": "INT"}])j",
        R"j([{"name": "HOST.cycles", "type": "UDINT"}])j",
        R"j([{"name": "host.CYCLES", "type": "UDINT"}])j",
        R"j([{"name": "a", "type": "DINT", "comment": "x"}])j",
        (R"j([{"name": "a", "type": "ARRAY[0..65535] OF LREAL"}, {"name": "b", "type": "ARRAY[0..65535] OF LREAL"},)j"
         R"j( {"name": "c", "type": "ARRAY[0..65535] OF LREAL"}])j"),
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        EXPECT_EQ(static_cast<uint32_t>(Create(InitParamListBuilder().Add(kPidPexDeviceTask, kTask).AddText(
                      kPidPexDeviceSymbols, list))) & 0xFFFF0FFFu,
                  0x98110706u);
        uint32_t state = 0;
        device->GetObjState(&state);
        EXPECT_EQ(state, kHostStateInit);
        device->Release();
        device = nullptr;
    }
    // A text without its terminator.
    const char raw[] = {'[', ']'};
    EXPECT_EQ(static_cast<uint32_t>(Create(InitParamListBuilder().Add(kPidPexDeviceTask, kTask).AddBytes(
                  kPidPexDeviceSymbols, raw, sizeof raw))) & 0xFFFF0FFFu,
              0x98110706u);
}

}  // namespace
