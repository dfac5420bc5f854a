#include "host/tasks.h"

#include "host/runtime_objects.h"

namespace {

template <class T>
HRESULT Hand(T* interface, void** out) {
    interface->AddRef();
    *out = interface;
    return S_OK_;
}

// Restores the thread's current task when a cycle ends, also by a raise.
class CurrentTaskScope {
public:
    explicit CurrentTaskScope(HostTask* task) : previous_(CurrentHostTask()) { SetCurrentHostTask(task); }
    ~CurrentTaskScope() { SetCurrentHostTask(previous_); }
    CurrentTaskScope(const CurrentTaskScope&) = delete;
    CurrentTaskScope& operator=(const CurrentTaskScope&) = delete;

private:
    HostTask* previous_;
};

}  // namespace

HostTask::HostTask(const HostTaskConfig& config) : config_(config), now_(config.startTimeNs) {}

HRESULT HostTask::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidTaskContext) return Hand(static_cast<ITaskContext*>(this), out);
    return E_NOINTERFACE_;
}

HRESULT HostTask::GetCycleTime(int64_t* ns) {
    if (!ns) return E_POINTER_;
    *ns = config_.cycleTimeNs;
    return S_OK_;
}

HRESULT HostTask::GetLoadCounter(uint32_t* count) {
    if (!count) return E_POINTER_;
    *count = load_;
    return S_OK_;
}

HRESULT HostTask::GetCpuCore(uint32_t* core) {
    if (!core) return E_POINTER_;
    *core = config_.core;
    return S_OK_;
}

HRESULT HostTask::GetCurrentTime(int64_t* ns) {
    if (!ns) return E_POINTER_;
    *ns = now_;
    return S_OK_;
}

void HostTask::RunCycle() {
    {
        CurrentTaskScope scope(this);
    }
    now_ += config_.cycleTimeNs;
    ++load_;
    ++cycles_;
}
