// A planar component (created by its class's creator) in a McInstance in
// OP over fake tasks: named, served, its context set; walked back and
// released at the end.
#pragma once

#include <gtest/gtest.h>

#include "runtime/component_test_support.h"
#include "runtime/mc_instance_fixture.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

// A planar component made by its class's creator: named, served, its
// context set, one reference held by the caller.
template <class Component>
Component* MakePlanarComponent(LoggingObjectServer& server, IComponentBase* (*create)(), uint32_t oid,
                               uint32_t parent, const char* name, uint32_t context) {
    auto* object = static_cast<Component*>(static_cast<IServedObject*>(create()));
    object->AddRef();
    object->SetObjectId(oid);
    object->SetParentId(parent);
    object->SetObjectName(name);
    server.Serve(oid, kIidServedObject, static_cast<IServedObject*>(object));
    object->SetObjPara(kPidContextOid, 4, &context, 0);
    return object;
}

template <class Component>
struct PlanarComponentWorld {
    static constexpr uint32_t kInstance = 0x05000200, kMet = 0x03000021, kMpt = 0x03000022, kMjt = 0x0300A000;

    PlanarComponentWorld(IComponentBase* (*create)(), uint32_t oid, const char* name) {
        server.Answer(kIidObjectServerEx, &serverEx);
        mc = MakeMcInstanceInPreop(server, {kInstance, kMet, kMpt, kMjt}, met, mpt, &mjt);
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) EXPECT_EQ(To(mc, s), S_OK_);
        object = MakePlanarComponent<Component>(server, create, oid, kInstance, name, kMet);
    }
    ~PlanarComponentWorld() {
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(object, s);
        EXPECT_EQ(object->Release(), 0u);
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(mc, s);
        EXPECT_EQ(mc->Release(), 0u);
    }
    HRESULT To(IServedObject* o, uint32_t s) { return o->SetObjState(s, &server, nullptr); }
    HRESULT ToOp() {
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp})
            if (const HRESULT hr = To(object, s); Failed(hr)) return hr;
        return S_OK_;
    }

    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    FakeComponent mjt;
    IServedObject* mc = nullptr;
    Component* object = nullptr;
};

// A component taken to OP while its McInstance is only in SAFEOP brings the
// instance to OP; with the instance's own step refused (its task takes no
// module) the refusal is the component's result and it stays unregistered.
template <class Component, class Prepare, class Registered>
void ExpectInstanceBroughtToOp(PlanarComponentWorld<Component>& world, Prepare prepare, Registered registered) {
    prepare();
    ASSERT_EQ(world.To(world.mc, kObjStateSafeop), S_OK_);
    world.met.addResult = Hr(0x98110777u);
    EXPECT_EQ(uint32_t(world.ToOp()), 0x98110777u);
    EXPECT_FALSE(registered());
    uint32_t state = 0;
    ASSERT_EQ(world.mc->GetObjState(&state), S_OK_);
    EXPECT_EQ(state, kObjStateSafeop);
    world.met.addResult = S_OK_;
    ASSERT_EQ(world.ToOp(), S_OK_);
    EXPECT_TRUE(registered());
    ASSERT_EQ(world.mc->GetObjState(&state), S_OK_);
    EXPECT_EQ(state, kObjStateOp);
}
