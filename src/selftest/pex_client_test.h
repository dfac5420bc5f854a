// Reads and writes Pex parameters of another device from inside its caller
// task: IPexParameterRW sends a request the first time a key (index offset,
// index group) is asked for and reports that request on every later call,
// until the object leaves OP. The requests go through a PexClient on the
// caller task's Pex port and are polled in every cycle of that task.
#pragma once

#include <cstdint>

#include "runtime/component/data_area.h"
#include "runtime/containers/rt_tree_map.h"
#include "runtime/pexclient/pex_client.h"
#include "selftest/mock_support.h"

inline constexpr Guid kClassIdPexClientTest = GuidFrom("050300C5-0000-0000-F000-000000000064");

inline constexpr uint32_t kPidTargetAddress = 0x0503FF01u;  // 8 bytes: net id, port

inline constexpr char kReadFailedFormat[] =
    "Reading PEX parameter failed (Index Offset: 0x%08X, Index Group: 0x%08X, error code: 0x%08X)";
inline constexpr char kWriteFailedFormat[] =
    "Writing Pex Parameter Failed (Index Offset: 0x%08X, Index Group: 0x%08X, error code: 0x%08X)";

class CPexClientTest_KCOM final : public KCyclicHarnessObject, public IPexParameterRW {
public:
    CPexClientTest_KCOM();
    ~CPexClientTest_KCOM() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }
    uint32_t Release() override { return KComObject::Release(); }

    HRESULT CycleUpdate(ITaskContext* task, uintptr_t context, uint32_t cookie) override;

    // 0 with busy set while the key's request waits; 0x9811070A when the
    // key's send failed. The read's buffer must live until busy drops.
    HRESULT ReadParameter(uint32_t indexOffset, uint32_t indexGroup, uint32_t length, void* buffer,
                          uint8_t* busy) override;
    HRESULT WriteParameter(uint32_t indexOffset, uint32_t indexGroup, uint32_t length, const void* data,
                           uint8_t* busy) override;

    const PexClient& Client() const { return client_; }
    uint64_t TableSize() const { return requests_.Count(); }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    class AddressSource final : public PexAddressSource {
    public:
        explicit AddressSource(LockedParameter& address) : address_(address) {}
        void GetTargetAddress(NuxAddress* out) override { address_.Get(out); }

    private:
        LockedParameter& address_;
    };

    HRESULT Report(uint32_t indexOffset, uint32_t indexGroup, const RtSharedPtr<PexPendingRequest>& request,
                   const char* failedFormat, uint8_t* busy);
    static uint64_t Key(uint32_t indexOffset, uint32_t indexGroup) {
        return (uint64_t(indexOffset) << 32) | indexGroup;
    }

    LockedParameter target_{8};
    uint32_t callerOid_ = 0;
    uint32_t loggerLevel_ = 0;
    MockLogger logger_{&loggerLevel_, ServerRef()};
    CallerTaskLink caller_;
    ITaskPexPort* port_ = nullptr;  // counted
    AddressSource address_{target_};
    PexClient client_{&address_};
    RtTreeMap<uint64_t, RtSharedPtr<PexPendingRequest>> requests_;
};

IComponentBase* CreatePexClientTest();
