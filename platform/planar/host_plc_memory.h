// The host's PLC memory for planar movers: a data area holding the PLC's
// pointer variables, one block of seven per mover (presence, status, set
// state, actual state, assignments, track state, push record, 8 bytes each,
// in that order). The movers map it and plant their record addresses; the
// host's PLC side announces presence and reads the records through the
// pointers as a PLC does. No parameter or Pex write reaches the bytes: the
// movers write through every pointer each cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/host_identity.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"

inline constexpr Guid kClassIdHostPlcMemory = GuidFrom("05FF0602-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostPlcMemory = "Kvhost::HostPlcMemory";

// Init parameter: u32 object ids of the movers, block k for the k-th.
inline constexpr uint32_t kPidHostPlcMovers = 0x05FF00A0;
inline constexpr uint32_t kHostPlcBlockSize = 64;
inline constexpr uint32_t kHostPlcMaxMovers = 64;

class HostPlcMemory final : public HostServedObject<kClassIdHostPlcMemory>, public IDataArea {
public:
    HostPlcMemory() = default;
    HostPlcMemory(const HostPlcMemory&) = delete;
    HostPlcMemory& operator=(const HostPlcMemory&) = delete;

    uint32_t AddRef() override { return AddRefObject(); }
    uint32_t Release() override { return ReleaseObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    // Area 1, bounded by the blocks of the configured movers.
    HRESULT MapArea(uint32_t length, uint32_t offset, uint32_t area, uint8_t** pointer) override;
    HRESULT UnmapArea() override;
    HRESULT QueryArea(uint32_t area, uint32_t* size) override;

    const std::vector<uint32_t>& Movers() const { return movers_; }
    // The PLC side: presence points at the PLC's own token, or is withdrawn.
    void Announce(size_t mover, bool present);
    // The record behind pointer `index` of the mover's block (0 presence ...
    // 6 push); false while the pointer is null.
    bool ReadRecord(size_t mover, uint32_t index, void* out, uint32_t size) const;

private:
    IObjectServer* server_ = nullptr;
    std::vector<uint32_t> movers_;
    alignas(8) uint8_t memory_[kHostPlcBlockSize * kHostPlcMaxMovers] = {};
    alignas(8) uint8_t token_[8] = {1};
    std::atomic<uint32_t> maps_{0};
};

class HostPlcMemoryClassFactory final : public HostClassFactory<HostPlcMemory> {
public:
    HostPlcMemoryClassFactory() : HostClassFactory(kClassIdHostPlcMemory, kClassNameHostPlcMemory) {}
};
