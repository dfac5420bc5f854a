// The group's internal state (disabled, waiting for its axes, standing by,
// moving, stopping, following machine or axis coordinates) with an error
// flag: a fixed table of 22 transitions, fixed rules for Disable, Error and
// ResetDone, and two conditions re-evaluated on every update.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_callable.h"

enum GroupInternalState : int32_t {
    kGroupDisabled = 0,
    kGroupNotReady = 1,
    kGroupStandby = 2,
    kGroupMoving = 3,
    kGroupStopping = 4,
    kGroupFollowingMcs = 5,
    kGroupFollowingAcs = 6,
};

enum GroupEvent : int32_t {
    kEventEnable = 0,
    kEventDisable = 1,
    kEventStop = 2,
    kEventStopDone = 3,
    kEventError = 4,
    kEventResetDone = 5,
    kEventSourcePath = 6,
    kEventSourceFollowMcs = 7,
    kEventSourceFollowAcs = 8,
};

// The reported group state codes (status area, JSON "groupState").
enum GroupStateCode : uint16_t {
    kReportedInvalid = 0,
    kReportedDisabled = 1,
    kReportedStandby = 2,
    kReportedMoving = 3,
    kReportedStopping = 4,
    kReportedErrorStop = 5,
    kReportedHoming = 6,
    kReportedNotReady = 7,
    kReportedSuspended = 8,
    kReportedFollowingMcs = 9,
    kReportedFollowingAcs = 10,
};

class GroupStateMachine {
public:
    static constexpr uint32_t kTransitionCount = 22;
    static constexpr uint32_t kBucketCount = 97;

    GroupStateMachine(RtCallable<bool()> motionPending, RtCallable<bool()> allAxesReady);
    GroupStateMachine(const GroupStateMachine&) = delete;
    GroupStateMachine& operator=(const GroupStateMachine&) = delete;

    bool Raise(int32_t event);
    bool CanRaise(int32_t event) const;
    // NotReady -> Standby once all axes are ready, Standby -> NotReady when
    // one is not, Standby <-> Moving by pending motion.
    void Update();
    uint16_t GetReportedState() const;

    // The row's target for (from, event), or -1.
    int32_t Lookup(int32_t from, int32_t event) const;
    // The inline form: applies the row for (state, event) and updates; false
    // without a row. The caller decides whether the error flag blocks it.
    bool ApplyRow(int32_t event);

    int32_t State() const { return state_; }
    bool ErrorFlag() const { return errorFlag_ != 0; }
    // For the owner's fixed rules (Disable to 0) and tests.
    void SetState(int32_t state) { state_ = state; }

private:
    struct Transition {
        int32_t from;
        int32_t event;
        int32_t to;
        int64_t next;  // index in the bucket's chain, -1 at the end
    };
    static constexpr int64_t Key(int32_t from, int32_t event) { return int64_t(from) * 65536 + event; }
    void Insert(int32_t from, int32_t event, int32_t to);

    RtCallable<bool()> motionPending_;
    RtCallable<bool()> allAxesReady_;
    int32_t state_ = kGroupDisabled;
    uint8_t errorFlag_ = 0;
    Transition transitions_[kTransitionCount] = {};
    uint64_t transitionCount_ = 0;
    int64_t buckets_[kBucketCount];
};
