#include "runtime/services/mutex_handle.h"

#include "runtime/services/fatal.h"
#include "runtime/services/rt_context.h"

namespace {

[[noreturn]] void RaiseMutexFailed() { RaiseFatal(kRaiseMutexFailed); }

// Acquire through the bound service, or (unbound) through a fresh one from
// the real-time context, released again afterwards.
HRESULT AcquireThroughService(MutexHandle& handle, uint32_t timeout) {
    if (handle.state == kMutexBound) {
        if (!handle.mutex) RaiseMutexFailed();
        return handle.mutex->Acquire(&handle, timeout);
    }
    if (handle.state != kMutexUnbound) RaiseMutexFailed();
    IComponentBase* source = GetRuntimeMutexSource();
    void* p = nullptr;
    if (!source || Failed(source->QueryInterface(kIidKyMutex, &p)) || !p) RaiseMutexFailed();
    auto* fresh = static_cast<IKyMutex*>(p);
    HRESULT hr = fresh->Acquire(&handle, timeout);
    fresh->Release();
    return hr;
}

}  // namespace

void MutexHandle::Lock() {
    HRESULT hr = AcquireThroughService(*this, kMutexWait);
    if (Failed(hr) && hr != kHrMutexNotTaken) RaiseMutexFailed();
}

bool MutexHandle::TryLock() {
    HRESULT hr = AcquireThroughService(*this, kMutexTry);
    if (Succeeded(hr)) return true;
    if (hr == kHrMutexNotTaken) return false;
    RaiseMutexFailed();
}

void MutexHandle::Unlock() {
    if (state != kMutexBound || !mutex || Failed(mutex->Release(this))) RaiseMutexFailed();
}

void MutexHandle::Destroy() {
    if (state != kMutexBound) return;
    if (!mutex) RaiseMutexFailed();
    (void)mutex->Destroy(this);
}
