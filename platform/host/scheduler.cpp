#include "host/scheduler.h"

#include "host/host_codes.h"

HostScheduler::~HostScheduler() {
    for (auto& t : tasks_) (void)server_.RemoveHostObject(t->Oid());
}

HRESULT HostScheduler::AddTask(const HostTaskConfig& config, HostTask** out) {
    if (config.cycleTimeNs <= 0) return kHostHrBadArgument;
    auto task = std::make_unique<HostTask>(config);
    HRESULT hr = server_.AddHostObject(config.oid, task->AsComponent());
    if (Failed(hr)) return hr;
    if (out) *out = task.get();
    tasks_.push_back(std::move(task));
    return S_OK_;
}

HostTask* HostScheduler::Find(uint32_t oid) const {
    for (auto& t : tasks_)
        if (t->Oid() == oid) return t.get();
    return nullptr;
}

HRESULT HostScheduler::Tick(uint32_t oid) {
    HostTask* task = Find(oid);
    if (!task) return kHrNotFound;
    task->RunCycle();
    return S_OK_;
}

bool HostScheduler::Step() {
    HostTask* next = nullptr;
    for (auto& t : tasks_)
        if (!next || t->NowNs() < next->NowNs()) next = t.get();
    if (!next) return false;
    next->RunCycle();
    return true;
}

void HostScheduler::RunUntil(int64_t timeNs) {
    for (;;) {
        HostTask* next = nullptr;
        for (auto& t : tasks_)
            if (!next || t->NowNs() < next->NowNs()) next = t.get();
        if (!next || next->NowNs() >= timeNs) return;
        next->RunCycle();
    }
}
