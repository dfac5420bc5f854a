#include "host/cycle_gate.h"

#include "ortelia/ortelia.h"

HostCycleGate::HostCycleGate() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A cycle that waits for a piece lends its priority to the port's thread.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&objects_, &attr);
    pthread_mutexattr_destroy(&attr);
}

HostCycleGate::~HostCycleGate() {
    if (cycleHolds_) pthread_mutex_unlock(&objects_);
    pthread_mutex_destroy(&objects_);
}

void HostCycleGate::Open(std::function<bool()> due) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        due_ = std::move(due);
    }
    if (cycleHolds_) pthread_mutex_unlock(&objects_);
    cycleHolds_ = false;
    changed_.notify_all();
}

void HostCycleGate::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        cycleWaiting_ = true;
    }
    // Until the piece running ends.
    pthread_mutex_lock(&objects_);
    cycleHolds_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    cycleWaiting_ = false;
    due_ = nullptr;
}

// Under `lock`: waits for a gap that is not over, then takes the objects.
void HostCycleGate::TakeInGap(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        changed_.wait(lock, [this] { return open_ && !cycleWaiting_; });
        if (due_ && due_()) {
            open_ = false;  // this gap is over: the next opens after a cycle
            continue;
        }
        // The cycles' thread gave the objects up before it opened, and
        // takes them back in Close only, which it marks first.
        lock.unlock();
        pthread_mutex_lock(&objects_);
        lock.lock();
        if (!cycleWaiting_) return;
        pthread_mutex_unlock(&objects_);
    }
}

void HostCycleGate::Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    TakeInGap(lock);
}

void HostCycleGate::Leave() { pthread_mutex_unlock(&objects_); }

void HostCycleGate::GiveWay() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cycleWaiting_ && !(due_ && due_())) return;
    open_ = false;
    pthread_mutex_unlock(&objects_);
    TakeInGap(lock);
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
