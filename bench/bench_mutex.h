// A mutex service for benchmarks: a real mutex in the handle's service
// bytes, so that binding allocates nothing. Also the real-time context that
// hands it out (InitRtStackInfo).
#pragma once

#include <mutex>
#include <new>

#include "runtime/services/mutex_handle.h"
#include "runtime/services/rt_context.h"

class BenchMutex final : public IKyMutex, public IRtContext {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidKyMutex) {
            *out = static_cast<IKyMutex*>(this);
            return S_OK_;
        }
        if (iid == kIidComponentBase) {
            *out = static_cast<IRtContext*>(this);
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT Acquire(MutexHandle* h, uint32_t) override {
        if (h->state == kMutexUnbound) {
            h->state = kMutexBound;
            h->mutex = this;
            ::new (h->serviceData) std::mutex();
        }
        Of(h).lock();
        return S_OK_;
    }
    HRESULT Release(MutexHandle* h) override {
        Of(h).unlock();
        return S_OK_;
    }
    HRESULT Destroy(MutexHandle* h) override {
        Of(h).~mutex();
        return S_OK_;
    }
    HRESULT QueryRtValue(uint32_t* v) override { return *v = 0, S_OK_; }
    HRESULT QueryTime(uint64_t* t) override { return *t = 0, S_OK_; }
    HRESULT QueryCurrentTask(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT QueryTaskStorageIndex(uint32_t, uint32_t* i) override { return *i = 0, S_OK_; }

private:
    static std::mutex& Of(MutexHandle* h) { return *std::launder(reinterpret_cast<std::mutex*>(h->serviceData)); }
};


// Runs the body with the service installed as the runtime's.
template <class F>
void WithBenchMutex(F&& body) {
    BenchMutex service;
    InitRtStackInfo(&service);
    body();
    InitRtStackInfo(nullptr);
}
