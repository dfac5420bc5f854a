#include "runtime/services/fatal.h"

#include <unwind.h>

#include <atomic>

#include "ortelia/ortelia.h"
#include "runtime/interfaces/interfaces.h"

namespace {

std::atomic<int32_t> g_exceptionUsers{0};
std::atomic<IExceptionServices*> g_exceptionServices{nullptr};
std::atomic<IExceptionFrames*> g_exceptionFrames{nullptr};

// Code addresses of the raising stack: [0] in KyRaise, [1] the call site in
// its caller, and so on.
struct CodeAddresses {
    static constexpr int kCapacity = 2 + 15 + 1;
    const void* at[kCapacity];
    int count = 0;
};

_Unwind_Reason_Code CollectAddress(struct _Unwind_Context* context, void* data) {
    auto* frames = static_cast<CodeAddresses*>(data);
    if (frames->count >= CodeAddresses::kCapacity) return _URC_END_OF_STACK;
    frames->at[frames->count++] = reinterpret_cast<const void*>(_Unwind_GetIP(context));
    return _URC_NO_REASON;
}

// Walks up from KyRaise while the runtime knows how to unwind each frame and
// the skip budget lasts; the raise is reported at the last address reached.
const void* ReportedAddress(IExceptionServices* services, const CodeAddresses& frames, uint32_t flags) {
    uint32_t budget = ((flags >> kRaiseSkipShift) & 0xFu) + 1;
    int i = 0;
    const void* unwindInfo = nullptr;
    HRESULT hr = services->LookupFunctionEntry(frames.at[0], &unwindInfo);
    while (Succeeded(hr) && unwindInfo && budget > 0 && i + 1 < frames.count) {
        --budget;
        ++i;
        unwindInfo = nullptr;
        hr = services->LookupFunctionEntry(frames.at[i], &unwindInfo);
    }
    return frames.at[i];
}

template <class T>
void FetchOnce(IObjectServer* server, const Guid& iid, std::atomic<T*>& slot) {
    if (slot.load(std::memory_order_acquire)) return;
    void* p = nullptr;
    if (Failed(server->QueryInterface(iid, &p))) p = nullptr;
    slot.store(static_cast<T*>(p), std::memory_order_release);
}

template <class T>
void Drop(std::atomic<T*>& slot) {
    if (T* p = slot.exchange(nullptr, std::memory_order_acq_rel)) p->Release();
}

}  // namespace

__attribute__((noinline)) int32_t KyRaise(uint32_t code, uint32_t flags, uint32_t argCount, const uint64_t* args) {
    if (argCount > kRaiseMaxArgs) argCount = kRaiseMaxArgs;
    KyRaiseRecord record{code, flags, nullptr, __builtin_return_address(0), argCount, {}};
    for (uint32_t i = 0; args && i < argCount; ++i) record.args[i] = args[i];

    IExceptionServices* services = g_exceptionServices.load(std::memory_order_acquire);
    IExceptionFrames* frames = g_exceptionFrames.load(std::memory_order_acquire);
    int32_t result = 0;
    if (services) {
        CodeAddresses addresses;
        _Unwind_Backtrace(CollectAddress, &addresses);
        if (addresses.count > 0) record.address = ReportedAddress(services, addresses, flags);
        KyRaiseContext context{record.address, __builtin_frame_address(0)};
        // Without IExceptionFrames the run time's own dispatch is the
        // exception below.
        if (frames) result = frames->DispatchRaise(&record, &context);
    } else if (frames) {
        result = frames->DispatchRaise(&record, nullptr);
    }
    if (flags & kRaiseNonContinuable) throw KyRaised(code, flags, argCount, record.args);
    return result;
}

uint32_t RaiseIfFlagged(uint8_t flag, uint32_t code) {
    if (flag) KyRaise(code, kRaiseNonContinuable, 0, nullptr);
    return code;
}

void RaiseFatalError(uint32_t n) {
    RaiseIfFlagged(1, FatalErrorCode(n));
    TrapUnreachable();
}

void RaiseAllocationFailed() { RaiseFatal(kRaiseAllocationFailed); }

void RaiseFatal(uint32_t code) {
    KyRaise(code, kRaiseNonContinuable, 0, nullptr);
    TrapUnreachable();
}

void AcquireExceptionServices(IObjectServer* server) {
    if (g_exceptionUsers.fetch_add(1, std::memory_order_acq_rel) != 0 || !server) return;
    FetchOnce(server, kIidExceptionServices, g_exceptionServices);
    FetchOnce(server, kIidExceptionFrames, g_exceptionFrames);
}

void ReleaseExceptionServices() {
    // The count never goes below 0: a surplus release must not keep the
    // next start from fetching the services again.
    int32_t users = g_exceptionUsers.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = users > 0 ? users - 1 : 0;
    } while (!g_exceptionUsers.compare_exchange_weak(users, next, std::memory_order_acq_rel));
    if (next > 0) return;
    Drop(g_exceptionFrames);
    Drop(g_exceptionServices);
}
