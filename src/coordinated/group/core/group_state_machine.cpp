/*
 * Keeps the group's state and error flag, and decides which events may change them. The
 * constructor loads the transition rows into a small chained hash table, which Lookup then
 * searches by state and event. Raise handles Error and ResetDone by fixed rules, tries the table
 * for the rest and falls back to a fixed rule for Disable. Update then adjusts the state by the
 * two owner-supplied conditions, so an event can end in a state other than its row's target.
 */
#include "coordinated/group/core/group_state_machine.h"

#include <utility>

namespace {
namespace group_state_machine_detail {

struct Row {
    int32_t from, event, to;
};

// Enable is a self-loop in every enabled state; Stop only in Standby, Moving
// and Stopping; the source events in Standby and the following states.
constexpr Row kRows[GroupStateMachine::kTransitionCount] = {
    {0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {2, 2, 4}, {2, 6, 2}, {2, 7, 5}, {2, 8, 6}, {3, 0, 3},
    {3, 2, 4}, {3, 6, 3}, {4, 0, 4}, {4, 2, 4}, {4, 3, 2}, {4, 6, 4}, {5, 0, 5}, {5, 6, 2},
    {5, 8, 6}, {5, 7, 5}, {6, 0, 6}, {6, 6, 2}, {6, 8, 6}, {6, 7, 5},
};

}  // namespace group_state_machine_detail
}  // namespace

GroupStateMachine::GroupStateMachine(RtCallable<bool()> motionPending, RtCallable<bool()> allAxesReady)
    : motionPending_(std::move(motionPending)), allAxesReady_(std::move(allAxesReady)) {
    // Buckets must read -1 before the first Insert, since 0 is a valid transition index.
    for (int64_t& b : buckets_) b = -1;
    for (const auto& row : group_state_machine_detail::kRows) Insert(row.from, row.event, row.to);
}

// Walks the chain by the address of its links, so one store appends to an empty bucket or a
// chain's end alike. A repeated pair overwrites its target; a new one is dropped once the array is
// full.
void GroupStateMachine::Insert(int32_t from, int32_t event, int32_t to) {
    const uint64_t bucket = uint64_t(Key(from, event)) % kBucketCount;
    int64_t* link = &buckets_[bucket];
    while (*link >= 0) {
        Transition& t = transitions_[*link];
        if (t.from == from && t.event == event) {
            t.to = to;
            return;
        }
        link = &t.next;
    }
    if (transitionCount_ >= kTransitionCount) return;
    const int64_t index = int64_t(transitionCount_++);
    transitions_[index] = {from, event, to, -1};
    *link = index;
}

int32_t GroupStateMachine::Lookup(int32_t from, int32_t event) const {
    // State 2 with event 7 has key 131079, which falls into bucket 32. Different pairs can share a
    // bucket, so both fields are compared.
    for (int64_t i = buckets_[uint64_t(Key(from, event)) % kBucketCount]; i >= 0; i = transitions_[i].next)
        if (transitions_[i].from == from && transitions_[i].event == event) return transitions_[i].to;
    return -1;
}

bool GroupStateMachine::ApplyRow(int32_t event) {
    const int32_t to = Lookup(state_, event);
    if (to < 0) return false;
    state_ = to;
    // Enable in Disabled leads to NotReady, and this call moves on to Standby at once if all axes
    // are ready.
    Update();
    return true;
}

bool GroupStateMachine::Raise(int32_t event) {
    if (event == kEventError) {
        errorFlag_ = 1;
        // An enabled group drops to NotReady, a disabled one stays Disabled. Update is not called,
        // so the state rests there until a later event or update.
        state_ = state_ >= kGroupNotReady && state_ <= kGroupFollowingAcs ? kGroupNotReady : kGroupDisabled;
        return true;
    }
    if (event == kEventResetDone) {
        errorFlag_ = 0;
        Update();
        return true;
    }
    // While the error flag is set, Disable still passes; it leaves the flag as it is, and
    // ResetDone clears it.
    if (errorFlag_ && event != kEventDisable) return false;
    if (ApplyRow(event)) return true;
    // Disable has no row in the table, so it arrives here from any state.
    if (event != kEventDisable) return false;
    state_ = kGroupDisabled;
    Update();
    return true;
}

bool GroupStateMachine::CanRaise(int32_t event) const {
    if (event == kEventError || event == kEventResetDone || event == kEventDisable) return true;
    if (errorFlag_) return false;
    return Lookup(state_, event) >= 0;
}

// Takes at most one step per call: NotReady with ready axes and pending motion reaches Standby
// first and Moving on the next call. Stopping and the following states are left alone.
void GroupStateMachine::Update() {
    switch (state_) {
        case kGroupNotReady:
            if (allAxesReady_()) state_ = kGroupStandby;
            break;
        case kGroupStandby:
            if (!allAxesReady_())
                state_ = kGroupNotReady;
            else if (motionPending_())
                state_ = kGroupMoving;
            break;
        case kGroupMoving:
            if (!motionPending_()) state_ = kGroupStandby;
            break;
        default: break;
    }
}

uint16_t GroupStateMachine::GetReportedState() const {
    // The error flag hides the internal state, even Disabled.
    if (errorFlag_) return kReportedErrorStop;
    switch (state_) {
        case kGroupDisabled: return kReportedDisabled;
        case kGroupNotReady: return kReportedNotReady;
        case kGroupStandby: return kReportedStandby;
        case kGroupMoving: return kReportedMoving;
        case kGroupStopping: return kReportedStopping;
        case kGroupFollowingMcs: return kReportedFollowingMcs;
        case kGroupFollowingAcs: return kReportedFollowingAcs;
        default: return kReportedInvalid;
    }
}
