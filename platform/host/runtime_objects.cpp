#include "host/runtime_objects.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "host/host_codes.h"
#include "host/tasks.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_records.h"
#include "runtime/services/mutex_handle.h"
#include "runtime/services/rt_context.h"

namespace {

// The value the real-time context reports for operation 21.
constexpr uint32_t kRtValue = 1;

template <class T>
HRESULT Hand(T* interface, void** out) {
    interface->AddRef();
    *out = interface;
    return S_OK_;
}

// What the service keeps inside a bound handle's own data.
struct BoundMutex {
    std::recursive_timed_mutex mutex;
    std::atomic<std::thread::id> owner{};
    uint32_t depth = 0;  // touched by the owner only
};
static_assert(sizeof(BoundMutex) <= sizeof(MutexHandle::serviceData));
static_assert(alignof(BoundMutex) <= alignof(MutexHandle));
static_assert(offsetof(MutexHandle, serviceData) % alignof(BoundMutex) == 0);

// Serialises the binding of fresh handles: two tasks may reach an unbound
// handle at once.
std::mutex g_bindLock;

BoundMutex* Bound(MutexHandle* handle) { return std::launder(reinterpret_cast<BoundMutex*>(handle->serviceData)); }

uint32_t StateOf(MutexHandle* handle) { return std::atomic_ref<uint32_t>(handle->state).load(std::memory_order_acquire); }

thread_local HostTask* t_currentTask = nullptr;

}  // namespace

HostTask* CurrentHostTask() { return t_currentTask; }

void SetCurrentHostTask(HostTask* task) {
    t_currentTask = task;
    OrteliaTlsSetValue(kHostTaskStorageIndex, task);
}

HRESULT HostMutexService::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidKyMutex) return Hand(static_cast<IKyMutex*>(this), out);
    return E_NOINTERFACE_;
}

HRESULT HostMutexService::Acquire(MutexHandle* handle, uint32_t timeout) {
    if (!handle) return E_POINTER_;
    if (StateOf(handle) != kMutexBound) {
        std::lock_guard<std::mutex> bind(g_bindLock);
        uint32_t state = StateOf(handle);
        if (state == kMutexUnbound) {
            new (handle->serviceData) BoundMutex;
            handle->mutex = this;
            std::atomic_ref<uint32_t>(handle->state).store(kMutexBound, std::memory_order_release);
        } else if (state != kMutexBound) {
            return E_FAIL_;  // not a handle of ours
        }
    }
    if (handle->mutex != this) return E_FAIL_;
    BoundMutex* m = Bound(handle);
    bool taken = true;
    if (timeout == kMutexWait)
        m->mutex.lock();
    else if (timeout == kMutexTry)
        taken = m->mutex.try_lock();
    else
        taken = m->mutex.try_lock_for(std::chrono::milliseconds(timeout));
    if (!taken) return kHrMutexNotTaken;
    m->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++m->depth;
    OrteliaCountHeldLock(1);
    return S_OK_;
}

HRESULT HostMutexService::Release(MutexHandle* handle) {
    if (!handle) return E_POINTER_;
    if (StateOf(handle) != kMutexBound || handle->mutex != this) return E_FAIL_;
    BoundMutex* m = Bound(handle);
    if (m->owner.load(std::memory_order_relaxed) != std::this_thread::get_id() || m->depth == 0)
        return kHostHrMutexNotOwner;
    if (--m->depth == 0) m->owner.store(std::thread::id{}, std::memory_order_relaxed);
    m->mutex.unlock();
    OrteliaCountHeldLock(-1);
    return S_OK_;
}

HRESULT HostMutexService::Destroy(MutexHandle* handle) {
    if (!handle) return E_POINTER_;
    std::lock_guard<std::mutex> bind(g_bindLock);
    if (StateOf(handle) != kMutexBound || handle->mutex != this) return E_FAIL_;
    BoundMutex* m = Bound(handle);
    if (m->owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        while (m->depth > 0) {
            --m->depth;
            m->mutex.unlock();
        }
        m->owner.store(std::thread::id{}, std::memory_order_relaxed);
    }
    if (!m->mutex.try_lock()) return kHrBusy;
    m->mutex.unlock();
    m->~BoundMutex();
    std::atomic_ref<uint32_t>(handle->state).store(kMutexUnbound, std::memory_order_release);
    handle->mutex = nullptr;
    return S_OK_;
}

void* HostMemoryServices::Allocate(size_t size) { return KyMemAllocate(size, nullptr, 0); }
void HostMemoryServices::Free(void* block) {
    if (block) KyMemFree(block);
}

HRESULT RuntimeSystem::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidRuntimeSystem) return Hand(static_cast<IRuntimeSystem*>(this), out);
    if (iid == kIidRuntimeServices5) return Hand(static_cast<IRuntimeServices5*>(this), out);
    if (iid == kIidPexRouterPorts) return Hand(static_cast<IPexRouterPorts*>(this), out);
    return E_NOINTERFACE_;
}

HRESULT RuntimeSystem::OpenPort(void*, void*, IPexRouterPort** out) {
    if (!out) return E_POINTER_;
    *out = new HostRouterPort(packets_);
    ++routerPorts_;
    return S_OK_;
}

HRESULT RuntimeSystem::ClosePort(IPexRouterPort* port) {
    if (!port) return E_POINTER_;
    --routerPorts_;
    return S_OK_;
}

uint32_t HostRouterPort::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT HostRouterPort::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase) return Hand(static_cast<IPexRouterPort*>(this), out);
    return E_NOINTERFACE_;
}

HRESULT HostRouterPort::SendRouted(uint16_t, void* packet, uint32_t size) {
    if (!packet) return E_POINTER_;
    if (size != sizeof(NuxHeader) + static_cast<const NuxHeader*>(packet)->dataLength) {
        HostFreePacket(packet);
        return kHrWrongSize;
    }
    return packets_.Send(packet);
}

HRESULT HostRouterPort::RouteOf(const NuxAddress* target, uint16_t, uint16_t* route) {
    if (!target || !route) return E_POINTER_;
    *route = 0;
    return S_OK_;
}

uint32_t RuntimeSystem::RegisterPort(const NuxPortRegistration* record) { return packets_.Register(record); }
HRESULT RuntimeSystem::UnregisterPort(uint16_t port) { return packets_.Unregister(port); }
HRESULT RuntimeSystem::SendPacket(void* packet) { return packets_.Send(packet); }
HRESULT RuntimeSystem::AddRoute(const NuxRouteRecord* record) { return packets_.AddRoute(record); }
HRESULT RuntimeSystem::RemoveRoute(const uint8_t* netId) { return packets_.RemoveRoute(netId); }

HRESULT RuntimeSystem::GetFreePort(uint16_t* port) {
    if (!port) return E_POINTER_;
    *port = packets_.FreePort();
    return S_OK_;
}

HRESULT RuntimeSystem::GetLocalAddress(uint16_t port, NuxAddress* address) {
    if (!address) return E_POINTER_;
    *address = HostPacketRouter::LocalAddress(port);
    return S_OK_;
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
    if (iid == kIidKyMutex) return Hand(static_cast<IKyMutex*>(&mutex_), out);
    return E_NOINTERFACE_;
}

HRESULT RtContext::AddLoadUnit(uint32_t) {
    HostTask* task = CurrentHostTask();
    if (!task) return kHostHrNoCurrentTask;
    task->CountLoadUnit();
    if (loadUnitNs_ > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(loadUnitNs_);
        while (std::chrono::steady_clock::now() < end) {
        }
    }
    return S_OK_;
}

HRESULT RtContext::QueryPacketDeferral(uint32_t* deferred) {
    if (!deferred) return E_POINTER_;
    *deferred = 1;
    return S_OK_;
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

HRESULT RtContext::QueryCurrentTask(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    HostTask* task = CurrentHostTask();
    if (!task) return kHostHrNoCurrentTask;
    return task->QueryInterface(iid, out);
}

HRESULT RtContext::QueryTaskStorageIndex(uint32_t selector, uint32_t* index) {
    if (!index) return E_POINTER_;
    if (selector != kTaskStorageSelector) return kHostHrBadArgument;
    *index = kHostTaskStorageIndex;
    return S_OK_;
}
