/*
 * Moves an axis's life state through a small hash table of transitions and queues group jobs in a
 * fixed ring. The constructor fills the table once; FireEvent then hashes the current state with
 * the event, follows the bucket's chain and tells the observer the outcome, refused events
 * included. The ring is independent of the state machine: Post and Take share its read position
 * and entry count under one spin lock, while the state machine takes no lock of its own.
 */
#include "legacy/axis/axis_event_state_machine.h"

const char* AxisLifeStateName(int32_t s) {
    switch (s) {
        case kAxisDisabled: return "Disabled";
        case kAxisInOperation: return "InOperation";
        case kAxisError: return "Error";
        case kAxisResetPending: return "ResetPending";
        default: return "<Unknown State>";
    }
}

const char* AxisLifeEventName(int32_t e) {
    switch (e) {
        case kEventEnable: return "Enable";
        case kEventError: return "Error";
        case kEventDisable: return "Disable";
        case kEventReset: return "Reset";
        case kEventResetDone: return "ResetDone";
        default: return "<Unknown Event>";
    }
}

// State and event form one key, folded into the 97 buckets: Error with Reset gives 2 * 65536 + 3 =
// 131075 and lands in bucket 28. A negative remainder is shifted up so that the index stays in
// range.
uint64_t AxisEventStateMachine::Bucket(int32_t from, int32_t event) {
    const int64_t key = static_cast<int64_t>(from) * 65536 + event;
    const int64_t m = key % static_cast<int64_t>(kBuckets);
    return static_cast<uint64_t>(m < 0 ? m + static_cast<int64_t>(kBuckets) : m);
}

AxisEventStateMachine::AxisEventStateMachine(AxisEventObserver observer)
    : observer_(static_cast<AxisEventObserver&&>(observer)) {
    // Zero is a valid transition index, so -1 marks an empty bucket. This has to happen before the
    // first Add reads a head.
    for (int64_t& b : buckets_) b = -1;
    Add(kAxisDisabled, kEventEnable, kAxisInOperation);
    Add(kAxisDisabled, kEventDisable, kAxisDisabled);
    Add(kAxisDisabled, kEventResetDone, kAxisDisabled);
    Add(kAxisDisabled, kEventReset, kAxisDisabled);
    Add(kAxisError, kEventReset, kAxisResetPending);
    Add(kAxisResetPending, kEventEnable, kAxisResetPending);
    Add(kAxisResetPending, kEventDisable, kAxisResetPending);
    Add(kAxisResetPending, kEventResetDone, kAxisDisabled);
    Add(kAxisInOperation, kEventDisable, kAxisDisabled);
    Add(kAxisInOperation, kEventReset, kAxisInOperation);
}

void AxisEventStateMachine::Add(int32_t from, int32_t event, int32_t to) {
    int64_t& head = buckets_[Bucket(from, event)];
    Transition* t = head < 0 ? nullptr : &transitions_[head];
    Transition* last = nullptr;
    for (; t; last = t, t = t->next)
        if (t->from == from && t->event == event) {
            t->to = to;
            return;
        }
    // The ten pairs the constructor adds fill the table exactly. A further pair needs a larger
    // kTransitions, or it is dropped here without a report.
    if (count_ == kTransitions) return;
    Transition& n = transitions_[count_];
    n = {from, event, to, nullptr};
    if (last)
        last->next = &n;
    else
        head = static_cast<int64_t>(count_);
    ++count_;
}

bool AxisEventStateMachine::FireEvent(int32_t event) {
    const int32_t old = state;
    bool accepted = false;
    const int64_t head = buckets_[Bucket(old, event)];
    for (Transition* t = head < 0 ? nullptr : &transitions_[head]; t; t = t->next)
        if (t->from == old && t->event == event) {
            state = t->to;
            accepted = true;
            break;
        }
    // The table has no row for the Error event, so this fallback is what lets it through from
    // whatever state the axis is in.
    if (!accepted && event == kEventError) {
        state = kAxisError;
        accepted = true;
    }
    if (observer_) observer_(AxisLifeEventName(event), AxisLifeStateName(old), AxisLifeStateName(state), accepted);
    return accepted;
}

AxisCommandRing::AxisCommandRing() { InitializeSpinLock(lock_); }

AxisCommandRing::~AxisCommandRing() { DeleteSpinLock(lock_); }

void AxisCommandRing::Post(RtSharedPtr<GroupJobTicket> job, uint32_t index) {
    {
        RtSpinLockGuard hold(lock_);
        if (count_ < kEntries) {
            // With read_ 98 and count_ 5 the new entry goes to slot (98 + 5) % 100 = 3. The job is
            // moved only on this path, so a refused one can still be completed below.
            Entry& e = entries_[(read_ + count_) % kEntries];
            e.job = static_cast<RtSharedPtr<GroupJobTicket>&&>(job);
            e.index = index;
            ++count_;
            return;
        }
    }
    // Refused outside the lock: the status may call listeners.
    if (job && job->status) job->status->Complete(kHrCommandRingFull, index);
}

RtOptional<AxisCommandRing::Entry> AxisCommandRing::Take() {
    RtOptional<Entry> out;
    RtSpinLockGuard hold(lock_);
    if (count_ == 0) return out;
    Entry& e = entries_[read_];
    out.Emplace(Entry{static_cast<RtSharedPtr<GroupJobTicket>&&>(e.job), e.index});
    read_ = (read_ + 1) % kEntries;
    --count_;
    return out;
}

uint64_t AxisCommandRing::Count() {
    RtSpinLockGuard hold(lock_);
    return count_;
}
