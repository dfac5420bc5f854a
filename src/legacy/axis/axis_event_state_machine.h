// The life state of a legacy axis (Disabled, InOperation, Error,
// ResetPending), moved by events through a fixed table of ten transitions
// kept in 97 hash buckets; Error is accepted in every state. And the axis's
// internal command ring: the group jobs a collision-avoidance group posted,
// taken out oldest first by the axis's execution-task drain.
#pragma once

#include <cstdint>

#include "coordinated/group/group_jobs.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/services/spin_lock.h"

enum AxisLifeState : int32_t {
    kAxisDisabled = 0,
    kAxisInOperation = 1,
    kAxisError = 2,
    kAxisResetPending = 3,
};

enum AxisLifeEvent : int32_t {
    kEventEnable = 0,
    kEventError = 1,
    kEventDisable = 2,
    kEventReset = 3,
    kEventResetDone = 4,
};

const char* AxisLifeStateName(int32_t state);
const char* AxisLifeEventName(int32_t event);

using AxisEventObserver = RtCallable<void(const char* event, const char* from, const char* to, bool accepted)>;

class AxisEventStateMachine {
public:
    static constexpr uint32_t kTransitions = 10;
    static constexpr uint32_t kBuckets = 97;

    explicit AxisEventStateMachine(AxisEventObserver observer = AxisEventObserver());

    // Accepted, or refused with the state unchanged.
    bool FireEvent(int32_t event);
    bool IsInOperation() const { return state == kAxisInOperation; }

    int32_t state = kAxisDisabled;

private:
    struct Transition {
        int32_t from;
        int32_t event;
        int32_t to;
        Transition* next;
    };
    static uint64_t Bucket(int32_t from, int32_t event);
    void Add(int32_t from, int32_t event, int32_t to);

    AxisEventObserver observer_;
    Transition transitions_[kTransitions] = {};
    uint64_t count_ = 0;
    int64_t buckets_[kBuckets];
};

inline constexpr HRESULT kHrCommandRingFull = Hr(0x98118144u);

class AxisCommandRing {
public:
    static constexpr uint64_t kEntries = 100;

    struct Entry {
        RtSharedPtr<GroupJobTicket> job;
        uint32_t index = 0;
    };

    AxisCommandRing();
    ~AxisCommandRing();
    AxisCommandRing(const AxisCommandRing&) = delete;
    AxisCommandRing& operator=(const AxisCommandRing&) = delete;

    // A full ring refuses the job: its status slot ends with 0x98118144.
    void Post(RtSharedPtr<GroupJobTicket> job, uint32_t index);
    RtOptional<Entry> Take();
    uint64_t Count();

private:
    Entry entries_[kEntries];
    RtSpinLock lock_{};
    uint64_t read_ = 0;
    uint64_t count_ = 0;
};
