// A deterministic task that calls its registered callbacks by order with
// their cookies, and a mutex service over real mutexes that never answers
// "not taken" to a blocking acquire.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/services/mutex_handle.h"
#include "runtime/services/rt_context.h"
#include "runtime/platform_fakes.h"
#include "runtime/interfaces/task_interfaces.h"

class FakeKyMutex : public FakeObject<IKyMutex> {
public:
    HRESULT Acquire(MutexHandle* handle, uint32_t timeout) override {
        if (handle->state == kMutexUnbound) {
            handle->state = kMutexBound;
            handle->mutex = this;
        }
        std::mutex& m = Of(handle);
        if (timeout == kMutexWait) {
            m.lock();
            return S_OK_;
        }
        return m.try_lock() ? S_OK_ : kHrMutexNotTaken;
    }
    HRESULT Release(MutexHandle* handle) override {
        Of(handle).unlock();
        return S_OK_;
    }
    HRESULT Destroy(MutexHandle* handle) override {
        std::lock_guard<std::mutex> guard(table_);
        mutexes_.erase(handle);
        return S_OK_;
    }
    using FakeObject<IKyMutex>::Release;

private:
    std::mutex& Of(MutexHandle* handle) {
        std::lock_guard<std::mutex> guard(table_);
        auto& slot = mutexes_[handle];
        if (!slot) slot = std::make_unique<std::mutex>();
        return *slot;
    }
    std::mutex table_;
    std::map<MutexHandle*, std::unique_ptr<std::mutex>> mutexes_;
};

// Installs the fake mutex service as the runtime's for a test's life.
class RuntimeMutexScope {
public:
    RuntimeMutexScope() {
        context.Answer(kIidComponentBase, static_cast<IComponentBase*>(&context));
        context.Answer(kIidKyMutex, &service);
        InitRtStackInfo(&context);
    }
    ~RuntimeMutexScope() { InitRtStackInfo(nullptr); }
    FakeRtContext context;
    FakeKyMutex service;
};

class FakeCyclicTask : public FakeObject<ITaskContext>, public ICyclicCaller, public ICyclicCallerB {
public:
    struct Registration {
        TaskRegistration* record;
        ICyclicCallback* a;
        ICyclicCallbackB* b;
        uint32_t cookie;
        uint32_t order;
    };
    std::vector<Registration> registrations;
    std::vector<uint32_t> removed;  // cookies
    int64_t now = 0;
    int64_t cycle = 1000000;
    uint32_t load = 0;
    uint32_t core = 0;
    HRESULT addResult = S_OK_;
    // A plain task keeps one reference on each registered callback and
    // never gives it back: the registrant balances it.
    bool holdsCallbacks = false;

    FakeCyclicTask() {
        Answer(kIidTaskContext, static_cast<ITaskContext*>(this));
        Answer(kIidCyclicCaller, static_cast<ICyclicCaller*>(this));
    }
    void OfferB() { Answer(kIidCyclicCallerB, static_cast<ICyclicCallerB*>(this)); }

    uint32_t AddRef() override { return FakeObject<ITaskContext>::AddRef(); }
    uint32_t Release() override { return FakeObject<ITaskContext>::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        return FakeObject<ITaskContext>::QueryInterface(iid, out);
    }

    HRESULT GetCycleTime(int64_t* ns) override { return *ns = cycle, S_OK_; }
    HRESULT GetLoadCounter(uint32_t* count) override { return *count = load, S_OK_; }
    HRESULT GetCpuCore(uint32_t* c) override { return *c = core, S_OK_; }
    HRESULT GetCurrentTime(int64_t* ns) override { return *ns = now, S_OK_; }

    HRESULT AddModule(TaskRegistration* record, ICyclicCallback* callback, uint32_t cookie, uint32_t order) override {
        return Add({record, callback, nullptr, cookie, order});
    }
    HRESULT AddModule(TaskRegistration* record, ICyclicCallbackB* callback, uint32_t cookie,
                      uint32_t order) override {
        return Add({record, nullptr, callback, cookie, order});
    }
    HRESULT RemoveModule(TaskRegistration* record) override {
        for (auto it = registrations.begin(); it != registrations.end(); ++it) {
            if (it->record == record) {
                removed.push_back(it->cookie);
                *record = {};
                registrations.erase(it);
                return S_OK_;
            }
        }
        return kHrNotFound;
    }

    // One cycle: every registration by order (registration order among
    // equals), each with its cookie; the clock then advances.
    void Tick() {
        std::vector<Registration> byOrder = registrations;
        std::stable_sort(byOrder.begin(), byOrder.end(),
                         [](const Registration& x, const Registration& y) { return x.order < y.order; });
        for (const Registration& r : byOrder) {
            if (r.a) r.a->CycleUpdate(this, 0, r.cookie);
            if (r.b) r.b->CycleUpdate(this, 0, r.cookie);
        }
        now += cycle;
    }

private:
    HRESULT Add(const Registration& r) {
        if (Failed(addResult)) return addResult;
        if (holdsCallbacks) {
            if (r.a) r.a->AddRef();
            if (r.b) r.b->AddRef();
        }
        r.record->words[3] = registrations.size() + 1;
        registrations.push_back(r);
        return S_OK_;
    }
};
