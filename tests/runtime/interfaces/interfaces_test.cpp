#include <gtest/gtest.h>

#include <cstring>

#include "runtime/interfaces/interfaces.h"
#include "runtime/services/mutex_handle.h"
#include "runtime/services/spin_lock.h"

namespace {

// The vtable slot of a virtual member function (Itanium C++ ABI: the member
// pointer holds 1 + the byte offset in the vtable).
template <class F>
long Slot(F member) {
    struct {
        ptrdiff_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof raw == sizeof member);
    std::memcpy(&raw, &member, sizeof raw);
    return static_cast<long>((raw.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

TEST(PlatformInterfaces, OperationsSitInTheirSlots) {
    struct Case {
        const char* name;
        long slot, expected;
    } cases[] = {
        {"AddRef", Slot(&IComponentBase::AddRef), 0},
        {"QueryInterface", Slot(&IComponentBase::QueryInterface), 1},
        {"Release", Slot(&IComponentBase::Release), 2},
        {"RegisterClassFactory", Slot(&IObjectServer::RegisterClassFactory), 5},
        {"AddObject", Slot(&IObjectServer::AddObject), 6},
        {"QueryServedClass", Slot(&IObjectServer::QueryServedClass), 7},
        {"GetObjectByOid", Slot(&IObjectServer::GetObjectByOid), 10},
        {"UnregisterClassFactory", Slot(&IObjectServer::UnregisterClassFactory), 13},
        {"RemoveObject", Slot(&IObjectServer::RemoveObject), 14},
        {"ServerLog", Slot(&IObjectServer::ServerLog), 16},
        {"ServerLogV", Slot(&IObjectServer::ServerLogV), 18},
        {"RuntimeSystem::Allocate", Slot(&IRuntimeSystem::Allocate), 8},
        {"RuntimeSystem::Free", Slot(&IRuntimeSystem::Free), 9},
        {"MemoryServices::Allocate", Slot(&IMemoryServices::Allocate), 1},
        {"MemoryServices::Free", Slot(&IMemoryServices::Free), 2},
        {"MemoryServices::Activate", Slot(&IMemoryServices::Activate), 10},
        {"RuntimeServices5", Slot(&IRuntimeServices5::GetMemoryServices), 5},
        {"RuntimeServices4", Slot(&IRuntimeServices4::GetMemoryServices), 4},
        {"RuntimeServices2", Slot(&IRuntimeServices2::GetMemoryServices), 3},
        {"QueryRtValue", Slot(&IRtContext::QueryRtValue), 21},
        {"QueryTime", Slot(&IRtContext::QueryTime), 22},
        {"QueryCurrentTask", Slot(&IRtContext::QueryCurrentTask), 30},
        {"QueryTaskStorageIndex", Slot(&IRtContext::QueryTaskStorageIndex), 31},
        {"GetCycleTime", Slot(&ITaskContext::GetCycleTime), 4},
        {"GetCurrentTime", Slot(&ITaskContext::GetCurrentTime), 7},
        {"KyMutex::Acquire", Slot(&IKyMutex::Acquire), 3},
        {"KyMutex::Release", Slot(static_cast<HRESULT (IKyMutex::*)(MutexHandle*)>(&IKyMutex::Release)), 4},
        {"KyMutex::Destroy", Slot(&IKyMutex::Destroy), 5},
        {"LookupFunctionEntry", Slot(&IExceptionServices::LookupFunctionEntry), 3},
        {"DispatchRaise", Slot(&IExceptionFrames::DispatchRaise), 3},
        {"GetStackRange", Slot(&IRtStackRange::GetStackRange), 28},
        {"GetStackBase", Slot(&IRtStackInfo::GetStackBase), 21},
        {"GetCurrentCoreFunction", Slot(&ICurrentCoreQuery::GetCurrentCoreFunction), 3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

TEST(PlatformInterfaces, IdsReadAsWritten) {
    constexpr Guid id = GuidFrom("F45BDA2D-94D9-4A92-B7D3-6D7247F48EDE");
    static_assert(id.data1 == 0xF45BDA2Du && id.data2 == 0x94D9 && id.data3 == 0x4A92);
    static_assert(id.data4[0] == 0xB7 && id.data4[1] == 0xD3 && id.data4[7] == 0xDE);
    static_assert(id == kIidKyMutex);
    static_assert(!(kIidObjectServer == kIidObjectServerEx));
    static_assert(kIidRtContext.data1 == 0x02000010u && kIidRtContext.data4[0] == 0xE0 && kIidRtContext.data4[7] == 0x64);
}

TEST(PlatformInterfaces, SharedRecordLayouts) {
    static_assert(sizeof(RtSpinLock) == 16 && offsetof(RtSpinLock, savedFlags) == 8);
    static_assert(offsetof(MutexHandle, state) == 0 && offsetof(MutexHandle, mutex) == 8);
    static_assert(sizeof(MutexHandle) == 256);
    static_assert(offsetof(KyRaiseRecord, nested) == 8 && offsetof(KyRaiseRecord, address) == 16);
    static_assert(offsetof(KyRaiseRecord, argCount) == 24 && offsetof(KyRaiseRecord, args) == 32);
    SUCCEED();
}

}  // namespace
