// A Pex device that serves its own parameters: a read or write with the
// object id as index group and a parameter id as index offset reads or
// writes that parameter. Every other request is the device's own. Requests
// queue at the device and are handled in the caller task's cycle.
#pragma once

#include <cstdint>

#include "pex/server/pex_device.h"
#include "runtime/component/data_area.h"
#include "selftest/mock_support.h"

inline constexpr Guid kClassIdPexDeviceMock = GuidFrom("050300C4-0000-0000-F000-000000000064");

inline constexpr uint32_t kPidMockPort = 1;         // u16, opened at PREOP to SAFEOP
inline constexpr uint32_t kPidMockPortInUse = 2;    // u16, read only
inline constexpr uint32_t kPidMockValue4 = 4;       // u32
inline constexpr uint32_t kPidMockValue64 = 0x1000; // u64
inline constexpr uint32_t kPidMockValue32 = 0x2000; // u32
inline constexpr uint32_t kPidMockValue8 = 0x3000;  // u8

inline constexpr uint32_t kPexNoBuffer = 0x70A;

class CPexDeviceMock_KCOM final : public CPexDevice, public KCyclicHarnessObject {
public:
    CPexDeviceMock_KCOM();
    ~CPexDeviceMock_KCOM() override;

    static void* operator new(size_t size) { return MemAllocOrRaise(size); }
    static void operator delete(void* block) { MemFree(block); }

    // The device's request processing, in the caller task.
    HRESULT CycleUpdate(ITaskContext* task, uintptr_t context, uint32_t cookie) override;

    // Typed access of IObjectParameters: the three test values only.
    HRESULT TypedAccess(uint32_t pid, uint32_t* length, uint8_t** pointer) override;
    HRESULT GetParameterPointer(uint32_t pid, uint32_t* size, uint8_t** pointer);

    void PexReadInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset,
                    uint32_t length) override;
    void PexWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t group, uint32_t offset, uint32_t length,
                     const void* data) override;

    bool Registered() const { return caller_.Registered(); }

protected:
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;
    HRESULT SetObjStateSP() override;

private:
    HRESULT AddModuleToCaller();
    void RemoveModuleFromCaller();

    uint16_t port_ = 0;
    uint32_t value4_ = 0;
    uint64_t value64_ = 0;
    uint32_t value32_ = 0;
    uint8_t value8_ = 0;
    uint32_t callerOid_ = 0;
    uint16_t value16_ = 0;
    uint32_t loggerLevel_ = 4;
    MockLogger logger_{&loggerLevel_, ServerRef()};
    CallerTaskLink caller_;
};

IComponentBase* CreatePexDeviceMock();
