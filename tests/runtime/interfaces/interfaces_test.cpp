/*
 * Pins the binary layout that the runtime shares through its interfaces: the vtable slot of each
 * listed operation, the byte order of the ids and the offsets inside shared records. Slots are
 * compared at run time, while ids and records are checked by static_assert and stop the build when
 * they differ. Reordering virtual functions or adding a field in the middle shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/interfaces/interfaces.h"
#include "runtime/services/mutex_handle.h"
#include "runtime/services/spin_lock.h"
#include "runtime/vtable_slot.h"

namespace {

// Slots count from 0, and a virtual function inserted above another shifts all later ones. AddRef
// comes before QueryInterface here, unlike in COM's IUnknown. GetMemoryServices sits in slot 5, 4
// or 3 depending on the services interface, so a pointer must be used only with the interface it
// was obtained for. The cast on KyMutex::Release selects the form that takes a MutexHandle
// pointer.
TEST(PlatformInterfaces, OperationsSitInTheirSlots) {
    struct Case {
        const char* name;
        long slot, expected;
    } cases[] = {
        {"AddRef", VtableSlot(&IComponentBase::AddRef), 0},
        {"QueryInterface", VtableSlot(&IComponentBase::QueryInterface), 1},
        {"Release", VtableSlot(&IComponentBase::Release), 2},
        {"RegisterClassFactory", VtableSlot(&IObjectServer::RegisterClassFactory), 5},
        {"AddObject", VtableSlot(&IObjectServer::AddObject), 6},
        {"QueryServedClass", VtableSlot(&IObjectServer::QueryServedClass), 7},
        {"GetObjectByOid", VtableSlot(&IObjectServer::GetObjectByOid), 10},
        {"UnregisterClassFactory", VtableSlot(&IObjectServer::UnregisterClassFactory), 13},
        {"RemoveObject", VtableSlot(&IObjectServer::RemoveObject), 14},
        {"ServerLog", VtableSlot(&IObjectServer::ServerLog), 16},
        {"ServerLogV", VtableSlot(&IObjectServer::ServerLogV), 18},
        {"RuntimeSystem::Allocate", VtableSlot(&IRuntimeSystem::Allocate), 8},
        {"RuntimeSystem::Free", VtableSlot(&IRuntimeSystem::Free), 9},
        {"MemoryServices::Allocate", VtableSlot(&IMemoryServices::Allocate), 1},
        {"MemoryServices::Free", VtableSlot(&IMemoryServices::Free), 2},
        {"MemoryServices::Activate", VtableSlot(&IMemoryServices::Activate), 10},
        {"RuntimeServices5", VtableSlot(&IRuntimeServices5::GetMemoryServices), 5},
        {"RuntimeServices4", VtableSlot(&IRuntimeServices4::GetMemoryServices), 4},
        {"RuntimeServices2", VtableSlot(&IRuntimeServices2::GetMemoryServices), 3},
        {"QueryRtValue", VtableSlot(&IRtContext::QueryRtValue), 21},
        {"QueryTime", VtableSlot(&IRtContext::QueryTime), 22},
        {"QueryCurrentTask", VtableSlot(&IRtContext::QueryCurrentTask), 30},
        {"QueryTaskStorageIndex", VtableSlot(&IRtContext::QueryTaskStorageIndex), 31},
        {"GetCycleTime", VtableSlot(&ITaskContext::GetCycleTime), 4},
        {"GetCurrentTime", VtableSlot(&ITaskContext::GetCurrentTime), 7},
        {"KyMutex::Acquire", VtableSlot(&IKyMutex::Acquire), 3},
        {"KyMutex::Release", VtableSlot(static_cast<HRESULT (IKyMutex::*)(MutexHandle*)>(&IKyMutex::Release)), 4},
        {"KyMutex::Destroy", VtableSlot(&IKyMutex::Destroy), 5},
        {"LookupFunctionEntry", VtableSlot(&IExceptionServices::LookupFunctionEntry), 3},
        {"DispatchRaise", VtableSlot(&IExceptionFrames::DispatchRaise), 3},
        {"GetStackRange", VtableSlot(&IRtStackRange::GetStackRange), 28},
        {"GetStackBase", VtableSlot(&IRtStackInfo::GetStackBase), 21},
        {"GetCurrentCoreFunction", VtableSlot(&ICurrentCoreQuery::GetCurrentCoreFunction), 3},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names every operation that moved.
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

TEST(PlatformInterfaces, IdsReadAsWritten) {
    // The first three groups become the numbers data1 to data3. The last two groups form the eight
    // bytes of data4 in written order, so B7D3 gives B7 and D3, and the final DE is byte 7.
    constexpr Guid id = GuidFrom("F45BDA2D-94D9-4A92-B7D3-6D7247F48EDE");
    static_assert(id.data1 == 0xF45BDA2Du && id.data2 == 0x94D9 && id.data3 == 0x4A92);
    static_assert(id.data4[0] == 0xB7 && id.data4[1] == 0xD3 && id.data4[7] == 0xDE);
    static_assert(id == kIidKyMutex);
    // Ids of related interfaces must stay distinct, or a query for one could be answered with the
    // other.
    static_assert(!(kIidObjectServer == kIidObjectServerEx));
    static_assert(kIidRtContext.data1 == 0x02000010u && kIidRtContext.data4[0] == 0xE0 && kIidRtContext.data4[7] == 0x64);
}

TEST(PlatformInterfaces, SharedRecordLayouts) {
    // Both the size and the offset are fixed: a field added before savedFlags would move it away
    // from byte 8.
    static_assert(sizeof(RtSpinLock) == 16 && offsetof(RtSpinLock, savedFlags) == 8);
    static_assert(offsetof(MutexHandle, state) == 0 && offsetof(MutexHandle, mutex) == 8);
    // The total size is pinned apart from the two offsets, because they say nothing about the
    // bytes behind the mutex field.
    static_assert(sizeof(MutexHandle) == 256);
    // These offsets fix the order nested, address, argCount, args; args starts at 32, eight bytes
    // after argCount.
    static_assert(offsetof(KyRaiseRecord, nested) == 8 && offsetof(KyRaiseRecord, address) == 16);
    static_assert(offsetof(KyRaiseRecord, argCount) == 24 && offsetof(KyRaiseRecord, args) == 32);
    // All checks above are done by the compiler, so reaching this line is the whole run-time part.
    SUCCEED();
}

}  // namespace
