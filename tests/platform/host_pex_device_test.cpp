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

}  // namespace
