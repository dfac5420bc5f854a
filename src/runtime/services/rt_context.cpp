#include "runtime/services/rt_context.h"

#include <atomic>

#include "ortelia/ortelia.h"
#include "runtime/services/spin_lock.h"

namespace {

// Default stack window of IRtStackInfo: 4 MiB from the base, 64 KiB aligned.
constexpr uint64_t kStackInfoWindow = 0x3FFFFFu;
constexpr uint64_t kStackInfoMask = ~uint64_t{0xFFFF};
constexpr uint64_t kStackPageSize = 4096;
// The task-local table starts this far above the masked stack address.
constexpr uint64_t kTlsTableOffset = 8;

// Changed only in attach and detach; read by any task.
std::atomic<uint64_t> g_stackBase{0};
std::atomic<uint64_t> g_stackTop{0};
std::atomic<uint64_t> g_stackMask{0};

std::atomic<int32_t> g_users{0};
IRtStackInfo2* g_stackInfo2 = nullptr;
std::atomic<IComponentBase*> g_mutexSource{nullptr};
RtContextHooks g_hooks{nullptr, kNoTlsIndex, nullptr};

template <class T>
T* Query(IComponentBase* object, const Guid& iid) {
    void* p = nullptr;
    if (Failed(object->QueryInterface(iid, &p))) return nullptr;
    return static_cast<T*>(p);
}

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

void ReadStackWindow(IRtContext* context) {
    uint64_t base = 0, top = 0, mask = 0;
    if (auto* range = Query<IRtStackRange>(context, kIidRtStackRange)) {
        uint32_t pages = 0;
        if (Succeeded(range->GetStackRange(&base, &top, &pages)))
            mask = uint64_t{0} - uint64_t{pages} * kStackPageSize;
        else
            base = top = 0;
        range->Release();
    } else if (auto* info = Query<IRtStackInfo>(context, kIidRtStackInfo)) {
        if (Succeeded(info->GetStackBase(&base))) {
            top = base + kStackInfoWindow;
            mask = kStackInfoMask;
        } else {
            base = 0;
        }
        info->Release();
    }
    g_stackBase.store(base, std::memory_order_relaxed);
    g_stackTop.store(top, std::memory_order_relaxed);
    g_stackMask.store(mask, std::memory_order_relaxed);
}

void InstallCurrentCoreHook(IRtContext* context) {
    if (auto* core = Query<ICurrentCoreQuery>(context, kIidCurrentCoreQuery)) {
        CurrentCoreFunction fn = nullptr;
        if (Succeeded(core->GetCurrentCoreFunction(&fn))) g_hooks.currentCore = fn;
        core->Release();
    }
    if (!g_hooks.currentCore) {
        uint32_t index = kNoTlsIndex;
        if (Succeeded(context->QueryTaskStorageIndex(kTaskStorageSelector, &index))) g_hooks.taskStorageIndex = index;
    }
}

void Attach(IRtContext* context) {
    g_stackInfo2 = Query<IRtStackInfo2>(context, kIidRtStackInfo2);
    ReadStackWindow(context);
    g_mutexSource.store(Query<IComponentBase>(context, kIidComponentBase), std::memory_order_release);
    InstallCurrentCoreHook(context);
    g_hooks.callHook = Query<IRtCallHook>(context, kIidRtCallHook);
}

void Detach() {
    g_stackBase.store(0, std::memory_order_relaxed);
    g_stackTop.store(0, std::memory_order_relaxed);
    g_stackMask.store(0, std::memory_order_relaxed);
    ReleaseAndClear(g_stackInfo2);
    if (IComponentBase* source = g_mutexSource.exchange(nullptr, std::memory_order_acq_rel)) source->Release();
    ReleaseAndClear(g_hooks.callHook);
    g_hooks = RtContextHooks{nullptr, kNoTlsIndex, nullptr};
}

}  // namespace

void InitRtStackInfo(IRtContext* context) {
    if (context) {
        if (g_users.fetch_add(1, std::memory_order_acq_rel) == 0) Attach(context);
        return;
    }
    // A detach without attach leaves the count at 0.
    int32_t users = g_users.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = users > 0 ? users - 1 : 0;
    } while (!g_users.compare_exchange_weak(users, next, std::memory_order_acq_rel));
    if (next == 0) Detach();
}

void* RtTlsGetValue(uint32_t index) {
    auto stack = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    uint64_t base = g_stackBase.load(std::memory_order_relaxed);
    uint64_t top = g_stackTop.load(std::memory_order_relaxed);
    if (index != kNoTlsIndex && stack >= base && stack <= top && top != 0) {
        uint64_t table = (stack & g_stackMask.load(std::memory_order_relaxed)) + kTlsTableOffset;
        uint64_t slot = table + uint64_t{index} * sizeof(void*);
        // The slot must lie inside the window; the index comes from the task.
        if (table >= base && slot >= table && slot + sizeof(void*) - 1 <= top)
            return *reinterpret_cast<void* const*>(slot);
    }
    return GetRing0Flag() ? nullptr : OsTlsGetValueUm(index);
}

IComponentBase* GetRuntimeMutexSource() { return g_mutexSource.load(std::memory_order_acquire); }

RtContextHooks GetRtContextHooks() { return g_hooks; }
