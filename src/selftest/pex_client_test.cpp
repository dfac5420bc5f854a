#include "selftest/pex_client_test.h"

#include <cstring>

CPexClientTest_KCOM::CPexClientTest_KCOM() : KCyclicHarnessObject(kClassIdPexClientTest) {}

CPexClientTest_KCOM::~CPexClientTest_KCOM() { SetObjStateOS(); }

HRESULT CPexClientTest_KCOM::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidPexParameterRW) {
        AddRef();
        *out = static_cast<IPexParameterRW*>(this);
        return S_OK_;
    }
    return KCyclicHarnessObject::QueryClassInterface(iid, out);
}

HRESULT CPexClientTest_KCOM::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (pid == kPidTargetAddress) {
        if (*length < target_.Size()) {
            *length = target_.Size();
            return kHrWrongSize;
        }
        if (!data) return E_POINTER_;
        target_.Get(data);
        *length = target_.Size();
        return S_OK_;
    }
    if (pid == kPidHarnessCallerTask) return ReadParamValue(callerOid_, length, data);
    if (pid == kPidHarnessLoggerLevel) return ReadParamValue(loggerLevel_, length, data);
    return kHrUnknownParameter;
}

HRESULT CPexClientTest_KCOM::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (pid == kPidTargetAddress) {
        if (length != target_.Size()) return kHrWrongSize;
        if (!data) return E_POINTER_;
        target_.SetFrom(data);
        return S_OK_;
    }
    if (pid == kPidHarnessCallerTask) return WriteParamValue(callerOid_, length, data);
    if (pid == kPidHarnessLoggerLevel) return WriteParamValue(loggerLevel_, length, data);
    return kHrUnknownParameter;
}

HRESULT CPexClientTest_KCOM::SetObjStatePS(const InitParameterList* list) { return ApplyInitParameters(list); }

HRESULT CPexClientTest_KCOM::SetObjStateSO() {
    HRESULT hr = callerOid_ == 0 ? kHrNoCallerTask : caller_.Acquire(Server(), callerOid_);
    if (Succeeded(hr)) hr = caller_.Register(static_cast<ICyclicCallback*>(this));
    if (caller_.Task()) {
        void* out = nullptr;
        if (Succeeded(caller_.Task()->QueryInterface(kIidTaskPexPort, &out))) port_ = static_cast<ITaskPexPort*>(out);
    }
    client_.SetPort(port_);
    client_.Word() = 0;
    if (Failed(hr)) SetObjStateOS();
    return hr;
}

HRESULT CPexClientTest_KCOM::SetObjStateOS() {
    requests_.ClearByErase();
    // Requests still out would write into their callers' buffers later on.
    client_.DropPending();
    client_.SetPort(nullptr);
    if (port_) port_->Release();
    port_ = nullptr;
    caller_.Remove();
    return S_OK_;
}

HRESULT CPexClientTest_KCOM::CycleUpdate(ITaskContext*, uintptr_t, uint32_t) {
    client_.Poll();
    return S_OK_;
}

HRESULT CPexClientTest_KCOM::Report(uint32_t indexOffset, uint32_t indexGroup,
                                    const RtSharedPtr<PexPendingRequest>& request, const char* failedFormat,
                                    uint8_t* busy) {
    if (!request) return kHrCreationFailed;
    const bool done = request->Done();
    if (busy) *busy = done ? 0 : 1;
    if (done && request->Status() != 0)
        logger_.Log(kMockError, failedFormat, indexOffset, indexGroup, uint32_t(request->Status()));
    return S_OK_;
}

HRESULT CPexClientTest_KCOM::ReadParameter(uint32_t indexOffset, uint32_t indexGroup, uint32_t length, void* buffer,
                                           uint8_t* busy) {
    const uint64_t key = Key(indexOffset, indexGroup);
    auto* node = requests_.Find(key);
    if (!node) {
        if (length > 0 && !buffer) return E_POINTER_;
        PexSubmitResult sent =
            client_.SendRead(indexOffset, indexGroup, length, [buffer, length](int32_t status, const void* data,
                                                                               uint64_t n) {
                if (status == 0 && data && buffer) std::memcpy(buffer, data, n < length ? n : length);
            });
        requests_.FindOrInsert(key) = std::move(sent.request);
        node = requests_.Find(key);
    }
    return Report(indexOffset, indexGroup, node->value, kReadFailedFormat, busy);
}

HRESULT CPexClientTest_KCOM::WriteParameter(uint32_t indexOffset, uint32_t indexGroup, uint32_t length,
                                            const void* data, uint8_t* busy) {
    const uint64_t key = Key(indexOffset, indexGroup);
    auto* node = requests_.Find(key);
    if (!node) {
        if (length > 0 && !data) return E_POINTER_;
        PexSubmitResult sent = client_.SendWrite(indexOffset, indexGroup, length, data, nullptr);
        requests_.FindOrInsert(key) = std::move(sent.request);
        node = requests_.Find(key);
    }
    return Report(indexOffset, indexGroup, node->value, kWriteFailedFormat, busy);
}

IComponentBase* CreatePexClientTest() { return static_cast<IServedObject*>(NewComObject<CPexClientTest_KCOM>()); }
