// The runtime objects the host serves by object id: the runtime system
// 0x01000000 with its memory services, and the real-time context
// 0x02000000. Both are owned by the object server.
#pragma once

#include "host/host_object.h"
#include "runtime/interfaces.h"

// The memory services the runtime system hands out: a borrowed reference
// over Ortelia's allocator, so the live counters see every block.
class HostMemoryServices final : public IMemoryServices {
public:
    void* Allocate(size_t size) override;
    void Free(void* block) override;
    HRESULT Activate() override { return S_OK_; }
};

// Object 0x01000000: IRuntimeSystem and IRuntimeServices5.
class RuntimeSystem final : public IRuntimeSystem, public IRuntimeServices5 {
public:
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override { return refs_.Drop(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    void* Allocate(size_t size) override;  // 8
    void Free(void* block) override;       // 9
    HRESULT GetMemoryServices(IMemoryServices** out) override;

    IComponentBase* AsComponent() { return static_cast<IRuntimeSystem*>(this); }
    int64_t OutstandingReferences() const { return refs_.Outstanding(); }

private:
    HostRefCount refs_;
    HostMemoryServices memory_;
};

// Object 0x02000000: the real-time context, as far as this host has one. It
// tells the time; it offers no stack information (task-local storage stays
// with Ortelia) and no tasks yet.
class RtContext final : public IRtContext {
public:
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override { return refs_.Drop(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT QueryRtValue(uint32_t* value) override;
    HRESULT QueryTime(uint64_t* time) override;
    HRESULT QueryCurrentTask(const Guid& iid, void** out) override;
    HRESULT QueryTaskStorageIndex(uint32_t selector, uint32_t* index) override;

    IComponentBase* AsComponent() { return static_cast<IRtContext*>(this); }
    int64_t OutstandingReferences() const { return refs_.Outstanding(); }

private:
    HostRefCount refs_;
};
