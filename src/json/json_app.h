// The module's JSON application object: one per module, brought up by the
// first McInstance that reaches SAFEOP and run on its own task once an
// McInstance reaches OP.
#pragma once

#include <cstdint>

#include "json/json_request_core.h"
#include "runtime/component/component_object.h"
#include "runtime/objects/json_app_link.h"
#include "runtime/interfaces/task_interfaces.h"

class JsonApp final : public KComObject, public IMcJsonApp, public ICyclicCallback, public IPexReadWrite {
public:
    JsonApp();
    ~JsonApp() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    IServedObject* Served() override { return this; }
    bool Initialised() override { return initialised_; }
    HRESULT Initialise(IObjectServer* server) override;
    void Shutdown() override;
    ICyclicCaller* Task() override { return task_; }
    TaskRegistration* TaskRecord() override { return &record_; }
    ICyclicCallback* Callback() override { return this; }
    void SetAppState(uint32_t state) override { SetStateField(state); }

    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) override;
    uint64_t Cycles() const { return cycles_; }

    // Taken only while registered, on group 0xF070, for ReadWrite.
    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData,
                            uint32_t context) override;
    JsonRequestCore& Core() { return core_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;

private:
    void DropTask();

    bool initialised_ = false;
    ICyclicCaller* task_ = nullptr;
    TaskRegistration record_{};
    uint64_t cycles_ = 0;
    IObjectServer* server_ = nullptr;  // not counted: the base keeps it
    JsonRequestCore core_{&server_};
};

// A new reference to the module's application, created on first use and
// kept in the module-wide reference that the module stop releases; null
// when memory is short.
IMcJsonApp* GetJsonAppInstance();
