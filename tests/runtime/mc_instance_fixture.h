// A McInstance in PREOP over fake tasks, as the motion-object tests build
// it: the object created, named, its tasks and MJT context served under
// their ids, and their ids written into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/objects/mc_instance.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/task_fakes.h"

struct McInstanceIds {
    uint32_t instance;
    uint32_t met;
    uint32_t mpt;
    uint32_t mjt;
};

// The McInstance (counted once, for the caller) in PREOP.
inline IServedObject* MakeMcInstanceInPreop(FakeObjectServer& server, const McInstanceIds& ids, FakeCyclicTask& met,
                                            FakeCyclicTask& mpt, IComponentBase* mjt) {
    IServedObject* mcObject = nullptr;
    CreateMcInstance()->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&mcObject));
    mcObject->SetObjectId(ids.instance);
    mcObject->SetObjectName("Proj:Ctx");
    met.OfferB();
    for (FakeCyclicTask* t : {&met, &mpt}) {
        const uint32_t oid = t == &met ? ids.met : ids.mpt;
        server.Serve(oid, kIidCyclicCaller, static_cast<ICyclicCaller*>(t));
        server.Serve(oid, kIidTaskContext, static_cast<ITaskContext*>(t));
    }
    server.Serve(ids.mjt, kIidMjtContext, mjt);
    server.Serve(ids.instance, kIidServedObject, mcObject);
    EXPECT_EQ(mcObject->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    for (const auto& [pid, value] : {std::pair{kPidExecutionTask, ids.met}, std::pair{kPidPreparationTask, ids.mpt},
                                     std::pair{kPidMjtContext, ids.mjt}})
        mcObject->SetObjPara(pid, 4, &value, 0);
    return mcObject;
}
