// Tasks as the motion objects meet them: registration of cyclic callbacks
// with a task and the callbacks it makes. Operations in vtable slot order.
#pragma once

#include <cstdint>

#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"

inline constexpr Guid kIidCyclicCaller = GuidFrom("0300001E-0000-0000-E000-000000000064");
inline constexpr Guid kIidCyclicCallerB = GuidFrom("03000026-0000-0000-E000-000000000064");
inline constexpr Guid kIidCyclicCallback = GuidFrom("03000010-0000-0000-E000-000000000064");
inline constexpr Guid kIidCyclicCallbackB = GuidFrom("03000025-0000-0000-E000-000000000064");

// Tasks that offer no second caller interface, get no RemoveModule and are
// not released by the objects that register with them.
inline constexpr uint32_t kOidPlainTaskA = 0x05000010;
inline constexpr uint32_t kOidPlainTaskB = 0x05000020;
constexpr bool IsPlainTask(uint32_t oid) { return oid == kOidPlainTaskA || oid == kOidPlainTaskB; }

// Filled and owned by the task; the registrant only keeps it between
// AddModule and RemoveModule. A registration counts as made while the
// fourth word is not 0.
struct TaskRegistration {
    uint64_t words[6];
    bool Registered() const { return words[3] != 0; }
};
static_assert(sizeof(TaskRegistration) == 48);

// The caller handed to a callback is the task's own context.
class ICyclicCallback : public IComponentBase {
public:
    virtual HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) = 0;  // 3

protected:
    ~ICyclicCallback() = default;
};

class ICyclicCallbackB : public IComponentBase {
public:
    virtual HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) = 0;  // 3

protected:
    ~ICyclicCallbackB() = default;
};

class ICyclicCaller : public IComponentBase {
public:
    virtual HRESULT AddModule(TaskRegistration* record, ICyclicCallback* callback, uint32_t cookie,
                              uint32_t order) = 0;          // 3
    virtual HRESULT RemoveModule(TaskRegistration* record) = 0;  // 4

protected:
    ~ICyclicCaller() = default;
};

class ICyclicCallerB : public IComponentBase {
public:
    virtual HRESULT AddModule(TaskRegistration* record, ICyclicCallbackB* callback, uint32_t cookie,
                              uint32_t order) = 0;          // 3
    virtual HRESULT RemoveModule(TaskRegistration* record) = 0;  // 4

protected:
    ~ICyclicCallerB() = default;
};
