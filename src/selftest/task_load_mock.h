// Adds processor load to its caller task on demand: a burst once per
// trigger, or a count in every cycle. Each unit is one call of the real-time
// context's AddLoadUnit.
#pragma once

#include <cstdint>

#include "runtime/component/data_area.h"
#include "selftest/mock_support.h"

inline constexpr Guid kClassIdTaskLoadMock = GuidFrom("050300CA-0000-0000-F000-000000000064");

inline constexpr uint32_t kPidBurstCount = 1;
inline constexpr uint32_t kPidCyclicCount = 2;
inline constexpr uint32_t kPidBurstTrigger = 3;
inline constexpr uint32_t kPidCyclicEnable = 4;


inline constexpr char kTaskLoadNoCaller[] = "TaskLoadMock_KCOM: Invalid OID specified for caller task";
inline constexpr char kTaskLoadAddFailed[] = "Cannot add TaskLoadMock_KCOM to Caller (hr = 0x%08x)";

class TaskLoadMock_KCOM final : public KCyclicHarnessObject {
public:
    TaskLoadMock_KCOM();
    ~TaskLoadMock_KCOM() override;

    // In the caller task: the burst once per trigger, then the cyclic count.
    HRESULT CycleUpdate(ITaskContext* task, uintptr_t context, uint32_t cookie) override;

    bool HoldsRtContext() const { return rtContext_ != nullptr; }
    bool Registered() const { return caller_.Registered(); }

protected:
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;
    HRESULT SetObjStateSP() override;

private:
    LockedParameter* Load(uint32_t pid);
    void DropRtContext();

    uint32_t callerOid_ = 0;
    uint32_t loggerLevel_ = 0;
    MockLogger logger_{&loggerLevel_, ServerRef()};
    CallerTaskLink caller_;
    IRtContext* rtContext_ = nullptr;
    LockedParameter burstCount_{4};
    LockedParameter cyclicCount_{4};
    LockedParameter burstTrigger_{1};
    LockedParameter cyclicEnable_{1};
};

IComponentBase* CreateTaskLoadMock();
