#include "host/scheduler.h"

#include <cstdint>

#include <algorithm>
#include <chrono>

#include "host/host_codes.h"
#include "host/host_output.h"

namespace {
// What the cycle printed is written once it is over.
void RunCycleOf(HostTask* task, int64_t lateNs = 0) {
    HostOutputCycle cycle;
    task->RunCycle(lateNs);
}
}  // namespace

HostScheduler::~HostScheduler() {
    for (auto& t : tasks_) (void)server_.RemoveHostObject(t->Oid());
}

HRESULT HostScheduler::AddTask(const HostTaskConfig& config, HostTask** out) {
    if (config.cycleTimeNs <= 0) return kHostHrBadArgument;
    auto task = std::make_unique<HostTask>(config);
    task->SetPexRouter(router_);
    task->SetPacketRouter(&server_.Runtime().Packets());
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
    RunCycleOf(task);
    return S_OK_;
}

HostTask* HostScheduler::Next() const {
    HostTask* next = nullptr;
    for (auto& t : tasks_)
        if (!next || t->NowNs() < next->NowNs()) next = t.get();
    return next;
}

bool HostScheduler::Step() {
    HostTask* next = Next();
    if (!next) return false;
    RunCycleOf(next);
    return true;
}

int64_t HostScheduler::NextTimeNs() const {
    HostTask* next = Next();
    return next ? next->NowNs() : INT64_MAX;
}

void HostScheduler::RunUntil(int64_t timeNs) {
    for (HostTask* next = Next(); next && next->NowNs() < timeNs; next = Next()) {
        if (between_) between_();
        RunCycleOf(next);
    }
}

void HostScheduler::Wake() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        woken_ = true;
    }
    wakeUp_.notify_one();
}

void HostScheduler::SetClock(std::function<Clock::time_point()> now) {
    now_ = now ? std::move(now) : [] { return Clock::now(); };
}

void HostScheduler::RunUntilPaced(int64_t timeNs, const std::atomic<bool>* stop) {
    HostTask* next = Next();
    if (!next) return;
    const int64_t first = next->NowNs();
    const Clock::time_point start = now_();
    // Between-cycles work asks NextCycleDue only while this run paces.
    pacing_ = true;
    struct PacingEnds {
        bool& pacing;
        ~PacingEnds() { pacing = false; }
    } ends{pacing_};
    for (; next && next->NowNs() < timeNs; next = Next()) {
        if (stop && stop->load(std::memory_order_relaxed)) return;
        due_ = start + std::chrono::nanoseconds(next->NowNs() - first);
        // The wait until the cycle is due serves what was queued meanwhile.
        for (;;) {
            if (between_) between_();
            if (now_() >= due_) break;
            std::unique_lock<std::mutex> lock(wakeMutex_);
            if (!wakeUp_.wait_until(lock, due_, [this] { return woken_; })) break;
            woken_ = false;
            if (stop && stop->load(std::memory_order_relaxed)) return;
        }
        const int64_t late = std::chrono::duration_cast<std::chrono::nanoseconds>(now_() - due_).count();
        mostLateNs_ = std::max(mostLateNs_, late);
        if (late > next->CycleTimeNs()) ++lateCycles_;
        RunCycleOf(next, late);
    }
}
