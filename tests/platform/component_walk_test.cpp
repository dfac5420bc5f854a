// The object server's walk of component objects, against a component class
// that a loaded module file serves through its class factory.
#include <gtest/gtest.h>

#include <string>

#include "platform/component_probe/component_probe.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"

namespace {

const std::string kComponentProbe = std::string(KV_TEST_PROBE_DIR) + "/ComponentProbe.kmx";

TEST(NextComponentState, OneNeighbourAtATime) {
    struct Case {
        uint32_t from, to, next;
    };
    const Case cases[] = {{1, 8, 2}, {2, 8, 4}, {4, 8, 8}, {8, 1, 4}, {4, 1, 2}, {2, 1, 1},
                          {4, 4, 4}, {1, 3, 0}, {5, 1, 0}, {8, 2, 4}};
    for (const Case& c : cases) EXPECT_EQ(NextComponentState(c.from, c.to), c.next) << c.from << " -> " << c.to;
}

class ComponentWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.trace.SetEcho(false);
        host.trace.SetCapture(true);
        ASSERT_EQ(host.loader.Load(kComponentProbe, &module), S_OK_);
        ASSERT_EQ(module->classFactories, 1u);
    }
    void TearDown() override {
        host.loader.UnloadAll();
        HostLeakReport r = host.CheckLeaks();
        EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                               << ", registrations " << r.registrations << ", modules " << r.modules;
    }

    IComponentObject* Create(uint32_t oid, const char* name) {
        IComponentObject* object = nullptr;
        EXPECT_EQ(CreateComponentObject(host.server, kComponentProbeClass, oid, 0x05000100, name, &object), S_OK_);
        return object;
    }
    static uint32_t StateOf(IComponentObject* object) {
        uint32_t state = 0;
        object->GetObjState(&state);
        return state;
    }

    Host host;
    LoadedModule* module = nullptr;
};

TEST_F(ComponentWalkTest, CreatesNamesAndWalksUpAndDownOneStepAtATime) {
    IComponentObject* object = Create(0x05FF0100, "Probe 1");
    ASSERT_NE(object, nullptr);
    char name[16] = {};
    object->GetObjectName(name, sizeof name);
    EXPECT_STREQ(name, "Probe 1");
    uint32_t parent = 0;
    object->GetParentId(&parent);
    EXPECT_EQ(parent, 0x05000100u);
    EXPECT_EQ(StateOf(object), kHostStateInit);

    InitParamListBuilder list;
    list.Add(kComponentProbeGain, uint32_t{42}).Add(kComponentProbeOffset, uint64_t{0x1234567890ull});
    ASSERT_EQ(WalkComponentObject(host.server, object, kHostStateOp, list.List()), S_OK_);
    EXPECT_EQ(StateOf(object), kHostStateOp);
    uint32_t gain = 0;
    uint32_t length = 4;
    ASSERT_EQ(object->GetObjPara(kComponentProbeGain, &length, &gain, 0), S_OK_);
    EXPECT_EQ(gain, 42u);
    uint64_t offset = 0;
    length = 8;
    ASSERT_EQ(object->GetObjPara(kComponentProbeOffset, &length, &offset, 0), S_OK_);
    EXPECT_EQ(offset, 0x1234567890ull);

    // The INIT to PREOP step registered it under its id.
    void* served = nullptr;
    ASSERT_EQ(host.server.GetObjectByOid(0x05FF0100, kIidServedObject, &served), S_OK_);
    EXPECT_EQ(served, static_cast<void*>(object));
    static_cast<IServedObject*>(served)->Release();

    ASSERT_EQ(WalkComponentObject(host.server, object, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(StateOf(object), kHostStateInit);
    EXPECT_EQ(host.server.GetObjectByOid(0x05FF0100, kIidServedObject, &served), kHrNotFound);
    EXPECT_EQ(object->Release(), 0u);
}

TEST_F(ComponentWalkTest, AMappedAreaKeepsTheObjectInOpUntilItIsUnmapped) {
    IComponentObject* object = Create(0x05FF0101, "Probe 2");
    ASSERT_EQ(WalkComponentObject(host.server, object, kHostStateSafeop, nullptr), S_OK_);
    void* q = nullptr;
    ASSERT_EQ(host.server.GetObjectByOid(0x05FF0101, kIidDataArea, &q), S_OK_);
    auto* area = static_cast<IDataArea*>(q);
    uint8_t* p = nullptr;
    ASSERT_EQ(area->MapArea(kComponentProbeAreaSize, 0, kComponentProbeArea, &p), S_OK_);  // into OP
    EXPECT_EQ(StateOf(object), kHostStateOp);
    p[5] = 0x5A;

    // The walk down is held at OP.
    EXPECT_EQ(WalkComponentObject(host.server, object, kHostStateInit, nullptr), S_NOTHING_DONE);
    EXPECT_EQ(StateOf(object), kHostStateOp);
    uint8_t byte = 0;
    uint32_t length = 1;
    const uint32_t pid = 0x80000000u | (kComponentProbeArea << 24) | 5;
    ASSERT_EQ(object->GetObjPara(pid, &length, &byte, 0), S_OK_);
    EXPECT_EQ(byte, 0x5A);

    ASSERT_EQ(area->UnmapArea(), S_OK_);
    EXPECT_EQ(StateOf(object), kHostStateSafeop);
    ASSERT_EQ(WalkComponentObject(host.server, object, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(StateOf(object), kHostStateInit);
    area->Release();
    object->Release();
}

TEST_F(ComponentWalkTest, AFailingInitListLeavesTheObjectInInitAndIsTraced) {
    IComponentObject* object = Create(0x05FF0102, "Probe 3");
    InitParamListBuilder list;
    list.Add(kComponentProbeGain, uint32_t{1})
        .Add(kComponentProbeOffset, uint64_t{2})
        .Add(kComponentProbeGain, uint64_t{3});  // 8 bytes for a 4-byte value
    EXPECT_EQ(WalkComponentObject(host.server, object, kHostStateOp, list.List()), Hr(0x98113705u));
    EXPECT_EQ(StateOf(object), kHostStateInit);
    EXPECT_EQ(host.trace.Count("KySetObjPara failed ('Probe 3' OID 0x05FF0102) hr = 0x98110705, PID = 0x05FF0001, "
                               "LEN = 8"),
              1u);
    void* served = nullptr;
    EXPECT_EQ(host.server.GetObjectByOid(0x05FF0102, kIidServedObject, &served), kHrNotFound);

    // Another try with a good list goes through.
    InitParamListBuilder good;
    good.Add(kComponentProbeGain, uint32_t{4});
    EXPECT_EQ(WalkComponentObject(host.server, object, kHostStatePreop, good.List()), S_OK_);
    EXPECT_EQ(WalkComponentObject(host.server, object, 3, nullptr), kHrInvalidState);
    EXPECT_EQ(WalkComponentObject(host.server, object, kHostStateInit, nullptr), S_OK_);
    object->Release();
}

TEST_F(ComponentWalkTest, AnUnknownClassIsNotCreated) {
    IComponentObject* object = reinterpret_cast<IComponentObject*>(1);
    const Guid unknown = {0x05FF0199u, 0, 0, {0xF0, 0, 0, 0, 0, 0, 0, 0x64}};
    EXPECT_EQ(CreateComponentObject(host.server, unknown, 1, 0, "x", &object), kHrNotFound);
    EXPECT_EQ(object, nullptr);
}

}  // namespace
