#include "selftest/task_load_mock.h"

#include <cstring>

TaskLoadMock_KCOM::TaskLoadMock_KCOM() : KCyclicHarnessObject(kClassIdTaskLoadMock) {}

TaskLoadMock_KCOM::~TaskLoadMock_KCOM() {
    caller_.Remove();
    DropRtContext();
}

LockedParameter* TaskLoadMock_KCOM::Load(uint32_t pid) {
    switch (pid) {
    case kPidBurstCount: return &burstCount_;
    case kPidCyclicCount: return &cyclicCount_;
    case kPidBurstTrigger: return &burstTrigger_;
    case kPidCyclicEnable: return &cyclicEnable_;
    default: return nullptr;
    }
}

HRESULT TaskLoadMock_KCOM::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (LockedParameter* p = Load(pid)) {
        if (*length < p->Size()) {
            *length = p->Size();
            return kHrWrongSize;
        }
        if (!data) return E_POINTER_;
        p->Get(data);
        *length = p->Size();
        return S_OK_;
    }
    if (pid == kPidHarnessCallerTask) return ReadParamValue(callerOid_, length, data);
    if (pid == kPidHarnessLoggerLevel) return ReadParamValue(loggerLevel_, length, data);
    return kHrUnknownParameter;
}

HRESULT TaskLoadMock_KCOM::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (LockedParameter* p = Load(pid)) {
        if (length != p->Size()) return kHrWrongSize;
        if (!data) return E_POINTER_;
        p->SetFrom(data);
        return S_OK_;
    }
    if (pid == kPidHarnessCallerTask) return WriteParamValue(callerOid_, length, data);
    if (pid == kPidHarnessLoggerLevel) return WriteParamValue(loggerLevel_, length, data);
    return kHrUnknownParameter;
}

void TaskLoadMock_KCOM::DropRtContext() {
    if (rtContext_) rtContext_->Release();
    rtContext_ = nullptr;
}

HRESULT TaskLoadMock_KCOM::SetObjStatePS(const InitParameterList* list) {
    HRESULT hr = ApplyInitParameters(list);
    if (Failed(hr)) return hr;
    DropRtContext();
    if (!Server()) return E_POINTER_;
    void* out = nullptr;
    hr = Server()->GetObjectByOid(kOidRtContext, kIidRtContext, &out);
    if (Succeeded(hr)) rtContext_ = static_cast<IRtContext*>(out);
    return hr;
}

HRESULT TaskLoadMock_KCOM::SetObjStateSO() {
    if (callerOid_ == 0) {
        logger_.Log(kMockError, kTaskLoadNoCaller);
        SetObjStateOS();
        return kHrNoCallerTask;
    }
    HRESULT hr = caller_.Acquire(Server(), callerOid_);
    if (Succeeded(hr)) hr = caller_.Register(static_cast<ICyclicCallback*>(this));
    if (Failed(hr)) {
        logger_.Log(kMockError, kTaskLoadAddFailed, uint32_t(hr));
        SetObjStateOS();
    }
    return hr;
}

HRESULT TaskLoadMock_KCOM::SetObjStateOS() {
    caller_.Remove();
    return S_OK_;
}

HRESULT TaskLoadMock_KCOM::SetObjStateSP() {
    DropRtContext();
    return S_OK_;
}

HRESULT TaskLoadMock_KCOM::CycleUpdate(ITaskContext*, uintptr_t, uint32_t) {
    IRtContext* context = rtContext_;
    if (burstTrigger_.Value() != 0) {
        burstTrigger_.Set(0);
        const uint64_t n = burstCount_.Value();
        for (uint64_t i = 0; context && i < n; ++i) context->AddLoadUnit(1);
    }
    if (cyclicEnable_.Value() != 0) {
        const uint64_t n = cyclicCount_.Value();
        for (uint64_t i = 0; context && i < n; ++i) context->AddLoadUnit(1);
    }
    return S_OK_;
}

IComponentBase* CreateTaskLoadMock() { return static_cast<IServedObject*>(NewComObject<TaskLoadMock_KCOM>()); }
