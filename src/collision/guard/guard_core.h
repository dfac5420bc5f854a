// The least of a member's guard that the domains need: the configuration
// copy the guard works from, the state a (re)start left pending, and the
// loop the member runs on. The guard step completes it.
#pragma once

#include <cstdint>

#include "collision/members/member_records.h"

struct CaLoopInfo {
    double period = 0.0;
    uint32_t domainId = 0;
};

class CaGuardCore {
public:
    // Reads `input`; starts without a configuration copy.
    void InitGuardCore(const RtSharedPtr<CaMemberInput>& input);
    // A fresh start at `state` on the given loop: the copy is dropped, the
    // state is left pending.
    void ResetGuard(const TimedMotionState& state, const CaLoopInfo& loop);
    // Takes the input record's configuration over when it changed (clears
    // the changed flag); always when the guard has no copy yet.
    void ApplyConfiguration();
    void DropPendingState() { pendingSet_ = false; }
    void SetPublishedTime(int64_t ns) { publishedTime_ = ns; }

    const RtOptional<CaMemberConfig>& Config() const { return config_; }
    bool HasPendingState() const { return pendingSet_; }
    const TimedMotionState& PendingState() const { return pending_; }
    const CaLoopInfo& Loop() const { return loop_; }
    int64_t PublishedTime() const { return publishedTime_; }

private:
    RtSharedPtr<CaMemberInput> input_;
    RtOptional<CaMemberConfig> config_;
    TimedMotionState pending_ = kNoTimedMotionState;
    bool pendingSet_ = false;
    CaLoopInfo loop_;
    int64_t publishedTime_ = kCaNoTimeNs;
};

// The guard's own state around its core.
struct CaMemberGuard {
    int32_t guardState = 0;
    TimedMotionState setpoint = kNoTimedMotionState;
    int32_t limitInfo = 0;
    int32_t commitMode = 0;
    int32_t commitPending = 0;
    CaGuardCore core;
};
