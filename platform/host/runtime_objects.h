// The runtime objects the host serves by object id: the runtime system
// 0x01000000 with its memory services, and the real-time context
// 0x02000000. Both are owned by the object server.
#pragma once

#include <atomic>

#include "host/host_object.h"
#include "host/packet_router.h"
#include "runtime/interfaces/interfaces.h"

// The memory services the runtime system hands out: a borrowed reference
// over Ortelia's allocator, so the live counters see every block.
class HostMemoryServices final : public IMemoryServices {
public:
    void* Allocate(size_t size) override;
    void Free(void* block) override;
    HRESULT Activate() override { return S_OK_; }
};

// A router port: its traffic goes on through the packet router; the
// operations a port does not use for traffic answer 0.
class HostRouterPort final : public IPexRouterPort {
public:
    explicit HostRouterPort(HostPacketRouter& packets) : packets_(packets) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    HRESULT Operation3(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    HRESULT Operation4(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    HRESULT Operation5(uintptr_t, uintptr_t, uint16_t, uintptr_t) override { return 0; }
    HRESULT Operation6(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    // Takes the packet; a size other than its header's is refused and the
    // packet freed.
    HRESULT SendRouted(uint16_t route, void* packet, uint32_t size) override;  // 7
    HRESULT Operation8(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    HRESULT Operation9(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    HRESULT Operation10(uintptr_t, uintptr_t, uint16_t*) override { return 0; }
    // Every target has route 0: the router's own.
    HRESULT RouteOf(const NuxAddress* target, uint16_t kind, uint16_t* route) override;  // 11
    HRESULT Operation12(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    HRESULT Operation13(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    HRESULT Operation1(uintptr_t, uint16_t, uintptr_t, uintptr_t) override { return 0; }
    HRESULT Operation2(uintptr_t, uintptr_t, uintptr_t) override { return 0; }

private:
    HostPacketRouter& packets_;
    std::atomic<uint32_t> refs_{1};
};

// Object 0x01000000: IRuntimeSystem, IRuntimeServices5 and IPexRouterPorts.
class RuntimeSystem final : public IRuntimeSystem, public IRuntimeServices5, public IPexRouterPorts {
public:
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override { return refs_.Drop(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    uint32_t RegisterPort(const NuxPortRegistration* record) override;  // 5
    HRESULT UnregisterPort(uint16_t port) override;                     // 6
    HRESULT SendPacket(void* packet) override;                          // 7
    void* Allocate(size_t size) override;  // 8
    void Free(void* block) override;       // 9
    HRESULT AddRoute(const NuxRouteRecord* record) override;           // 12
    HRESULT RemoveRoute(const uint8_t* netId) override;                // 13
    HRESULT GetFreePort(uint16_t* port) override;                      // 14
    HRESULT GetLocalAddress(uint16_t port, NuxAddress* address) override;  // 16
    HRESULT GetMemoryServices(IMemoryServices** out) override;
    HRESULT OpenPort(void* callback, void* receive, IPexRouterPort** out) override;  // IPexRouterPorts 3
    HRESULT ClosePort(IPexRouterPort* port) override;                               // 4
    // Router ports opened and not closed.
    int64_t OpenRouterPorts() const { return routerPorts_.load(); }

    IComponentBase* AsComponent() { return static_cast<IRuntimeSystem*>(this); }
    HostPacketRouter& Packets() { return packets_; }
    const HostPacketRouter& Packets() const { return packets_; }
    int64_t OutstandingReferences() const { return refs_.Outstanding(); }

private:
    HostRefCount refs_;
    HostMemoryServices memory_;
    HostPacketRouter packets_;
    std::atomic<int64_t> routerPorts_{0};
};

// The mutex service behind the real-time context. A handle is bound at its
// first acquire: the service builds its mutex inside the handle's own data,
// then writes its interface (not counted: the service lives as long as the
// host) and the bound state. A blocking acquire waits as long as it takes,
// so it never answers "not taken"; the mutex is recursive, so a task that
// takes it again does not lock itself out.
class HostMutexService final : public IKyMutex {
public:
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override { return refs_.Drop(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    // Timeout kMutexWait blocks, kMutexTry only tries; any other value waits
    // that many milliseconds. kHrMutexNotTaken when a try or a wait failed.
    HRESULT Acquire(MutexHandle* handle, uint32_t timeout) override;
    // kHostHrMutexNotOwner when the caller does not hold the mutex.
    HRESULT Release(MutexHandle* handle) override;
    // Unbinds the handle (zeroed again, so it can be bound anew). A mutex the
    // caller holds is let go first; one another task holds is left alone
    // (kHrBusy).
    HRESULT Destroy(MutexHandle* handle) override;

    int64_t OutstandingReferences() const { return refs_.Outstanding(); }

private:
    HostRefCount refs_;
};

class HostTask;

// Object 0x02000000: the real-time context. It tells the time, the calling
// task and the task-storage index, and leads to the mutex service. It offers
// no stack information (task-local storage stays with Ortelia).
class RtContext final : public IRtContext {
public:
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override { return refs_.Drop(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    // Counts the unit on the calling task and spins the unit's time there;
    // kHostHrNoCurrentTask outside a task's cycle.
    HRESULT AddLoadUnit(uint32_t) override;
    // Always 1: a device's packets wait for its owner's drain.
    HRESULT QueryPacketDeferral(uint32_t* deferred) override;
    HRESULT QueryRtValue(uint32_t* value) override;
    HRESULT QueryTime(uint64_t* time) override;
    HRESULT QueryCurrentTask(const Guid& iid, void** out) override;
    HRESULT QueryTaskStorageIndex(uint32_t selector, uint32_t* index) override;

    IComponentBase* AsComponent() { return static_cast<IRtContext*>(this); }
    int64_t OutstandingReferences() const { return refs_.Outstanding() + mutex_.OutstandingReferences(); }
    HostMutexService& Mutex() { return mutex_; }
    // The busy time of one load unit (default 1 us).
    void SetLoadUnitNs(int64_t ns) { loadUnitNs_ = ns; }
    int64_t LoadUnitNs() const { return loadUnitNs_; }

private:
    HostRefCount refs_;
    HostMutexService mutex_;
    int64_t loadUnitNs_ = 1000;
};

// The Ortelia task-local slot the context names for selector
// kTaskStorageSelector: while a host task runs its callbacks, the slot
// holds that task (HostTask*).
inline constexpr uint32_t kHostTaskStorageIndex = 0;

// The task running on the calling thread, or null. Set by the scheduler
// around each cycle.
HostTask* CurrentHostTask();
void SetCurrentHostTask(HostTask* task);
