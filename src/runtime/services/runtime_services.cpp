#include "runtime/services/runtime_services.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_users{0};
std::atomic<IMemoryServices*> g_memoryServices{nullptr};

template <class T>
T* Query(IComponentBase* object, const Guid& iid) {
    void* p = nullptr;
    if (Failed(object->QueryInterface(iid, &p))) return nullptr;
    return static_cast<T*>(p);
}

// Asks one services generation for the memory services; null when it is not
// offered or hands out nothing.
template <class Services>
IMemoryServices* MemoryServicesFrom(IRuntimeSystem* system, const Guid& iid) {
    Services* services = Query<Services>(system, iid);
    if (!services) return nullptr;
    IMemoryServices* memory = nullptr;
    if (Failed(services->GetMemoryServices(&memory))) memory = nullptr;
    services->Release();
    return memory;
}

HRESULT FetchMemoryServices(IObjectServer* server) {
    void* p = nullptr;
    HRESULT hr = server->QueryInterface(kIidObjectServer, &p);
    if (Failed(hr)) return hr;
    if (!p) return kHrInterfaceMissing;
    auto* objects = static_cast<IObjectServer*>(p);
    p = nullptr;
    hr = objects->GetObjectByOid(kOidRuntimeSystem, kIidRuntimeSystem, &p);
    objects->Release();
    if (Failed(hr)) return hr;
    if (!p) return kHrInterfaceMissing;
    auto* system = static_cast<IRuntimeSystem*>(p);

    IMemoryServices* memory = MemoryServicesFrom<IRuntimeServices5>(system, kIidRuntimeServices5);
    if (memory) {
        (void)memory->Activate();
    } else {
        memory = MemoryServicesFrom<IRuntimeServices4>(system, kIidRuntimeServices4);
        if (!memory) memory = MemoryServicesFrom<IRuntimeServices2>(system, kIidRuntimeServices2);
    }
    system->Release();
    if (!memory) return kHrInterfaceMissing;
    g_memoryServices.store(memory, std::memory_order_release);
    return S_OK_;
}

}  // namespace

HRESULT AcquireRuntimeServices(IObjectServer* server, LateDestructorCallback lateDestructors, bool keep) {
    if (server) {
        if (g_users.fetch_add(1, std::memory_order_acq_rel) > 0) return S_NOTHING_DONE;
        HRESULT hr = FetchMemoryServices(server);
        if (Failed(hr)) g_users.store(0, std::memory_order_release);
        return hr;
    }
    // A stop after a failed start is still the last stop; the count stays at 0.
    int32_t users = g_users.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = users > 0 ? users - 1 : 0;
    } while (!g_users.compare_exchange_weak(users, next, std::memory_order_acq_rel));
    if (next > 0) return S_NOTHING_DONE;
    if (lateDestructors) lateDestructors();
    if (!keep) g_memoryServices.store(nullptr, std::memory_order_release);
    return S_OK_;
}

IMemoryServices* GetRuntimeMemoryServices() { return g_memoryServices.load(std::memory_order_acquire); }

int64_t QueryRuntimeTimeNs(IObjectServer* server) {
    if (!server) return kNoRuntimeTime;
    void* p = nullptr;
    if (Failed(server->GetObjectByOid(kOidRtContext, kIidRtContext, &p)) || !p) return kNoRuntimeTime;
    auto* context = static_cast<IRtContext*>(p);
    p = nullptr;
    HRESULT hr = context->QueryCurrentTask(kIidTaskContext, &p);
    context->Release();
    if (Failed(hr) || !p) return kNoRuntimeTime;
    auto* task = static_cast<ITaskContext*>(p);
    int64_t ns = kNoRuntimeTime;
    if (Failed(task->GetCurrentTime(&ns))) ns = kNoRuntimeTime;
    task->Release();
    return ns;
}
