#include "host/cycle_gate.h"

#include "ortelia/ortelia.h"

void HostCycleGate::Open(std::function<bool()> due) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        due_ = std::move(due);
    }
    changed_.notify_all();
}

void HostCycleGate::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    cycleWaiting_ = true;
    changed_.wait(lock, [this] { return !held_; });
    cycleWaiting_ = false;
    due_ = nullptr;
}

void HostCycleGate::Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return open_ && !cycleWaiting_; });
        if (!(due_ && due_())) break;
        open_ = false;  // this gap is over: the next opens after a cycle
    }
    held_ = true;
}

void HostCycleGate::Leave() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

void HostCycleGate::GiveWay() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cycleWaiting_ && !(due_ && due_())) return;
    // This gap is over: the next opens after a cycle.
    open_ = false;
    held_ = false;
    changed_.notify_all();
    for (;;) {
        changed_.wait(lock, [this] { return open_ && !cycleWaiting_; });
        if (!(due_ && due_())) break;
        open_ = false;
    }
    held_ = true;
}

bool HostCycleGate::CycleWaits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cycleWaiting_;
}

HostGateUser*& CurrentGateUser() {
    thread_local HostGateUser* user = nullptr;
    return user;
}

void HostGateAtLookup(uint32_t oid) {
    HostGateUser* user = CurrentGateUser();
    if (!user || !user->gate || oid == user->ungatedOid) return;
    if (!user->held) {
        user->gate->Enter();
        user->held = true;
    } else if (user->mayGiveWay && OrteliaLocksHeld() == 0) {
        user->gate->GiveWay();
    }
}
