#include "host/runtime_objects.h"

#include "ortelia/ortelia.h"

namespace {

// The value the real-time context reports for operation 21.
constexpr uint32_t kRtValue = 1;

template <class T>
HRESULT Hand(T* interface, void** out) {
    interface->AddRef();
    *out = interface;
    return S_OK_;
}

}  // namespace

void* HostMemoryServices::Allocate(size_t size) { return KyMemAllocate(size, nullptr, 0); }
void HostMemoryServices::Free(void* block) {
    if (block) KyMemFree(block);
}

HRESULT RuntimeSystem::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidRuntimeSystem) return Hand(static_cast<IRuntimeSystem*>(this), out);
    if (iid == kIidRuntimeServices5) return Hand(static_cast<IRuntimeServices5*>(this), out);
    return E_NOINTERFACE_;
}

void* RuntimeSystem::Allocate(size_t size) { return memory_.Allocate(size); }
void RuntimeSystem::Free(void* block) { memory_.Free(block); }

HRESULT RuntimeSystem::GetMemoryServices(IMemoryServices** out) {
    if (!out) return E_POINTER_;
    *out = &memory_;
    return S_OK_;
}

HRESULT RtContext::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidRtContext) return Hand(static_cast<IRtContext*>(this), out);
    return E_NOINTERFACE_;
}

HRESULT RtContext::QueryRtValue(uint32_t* value) {
    if (!value) return E_POINTER_;
    *value = kRtValue;
    return S_OK_;
}

HRESULT RtContext::QueryTime(uint64_t* time) {
    if (!time) return E_POINTER_;
    return OsQuerySystemTime(time);
}

HRESULT RtContext::QueryCurrentTask(const Guid&, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    return E_NOINTERFACE_;  // no tasks on this host yet
}

HRESULT RtContext::QueryTaskStorageIndex(uint32_t, uint32_t*) { return E_NOTIMPL_; }
