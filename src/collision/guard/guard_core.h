// The least of a member's guard that the domains need: the configuration
// copy the guard works from (taken over from the input record when it
// changed), the snapshot holder that carries a new configuration into the
// next published snapshot, and the (re)start a domain gives the member. The
// guard step completes it.
#pragma once

#include <cstdint>

#include "collision/guard/prediction_cache.h"
#include "collision/members/member_records.h"

struct CaLoopInfo {
    double period = 0.0;
    uint32_t domainId = 0;
};

// A neighbour as the guard sees it: its newest usable snapshot (taken at
// most once per cycle) and a prediction cache living as long as it.
struct CaNeighbourSlot {
    bool present = false;
    uint32_t neighbourId = 0;
    RtSharedPtr<CaMemberSnapshots> snapshots;
    uint8_t snapshotFresh = 0;
    bool hasSnapshot = false;
    // Its configuration is the last one a snapshot carried, kept through
    // the snapshots without one.
    CaSnapshotSlot snapshot;
    // The neighbour's configuration until a snapshot carries one.
    CaMemberConfig headerConfig;
    CaSpaceSelector selector;
    RtSharedPtr<CSpaceGraph> graph;
    bool hasCache = false;
    CaPredictionCache cache;
    TaggedValue defaultOffset{kNoValueMarker, kNoSpaceId};
    int32_t side = 0;

    const CaMemberConfig& Config() const {
        return snapshot.config.Engaged() ? snapshot.config.Value() : headerConfig;
    }
};

class CaGuardCore {
public:
    void InitGuardCore(const RtSharedPtr<CaMemberInput>& input, const RtSharedPtr<CaMemberSnapshots>& snapshots);
    // Takes the input record over when it changed (clearing the flag) and
    // hands the new configuration to the snapshot holder; then the relation
    // and graph when given. True when anything was taken.
    bool ApplyConfiguration(const CaPositionRelation* relation, const RtSharedPtr<CSpaceGraph>* graph);
    // Enters a domain at `state`: the first snapshot slot holds it, the
    // second is free; no pending state, nothing published yet.
    void ResetGuard(const TimedMotionState& state, const CaLoopInfo& loop);
    void DropPendingState() { pendingSet_ = false; }
    void SetPendingState(const TimedMotionState& s, int64_t taskTime) {
        pending_ = s;
        pendingSet_ = true;
        pendingTaskTime_ = taskTime;
    }
    void SetPublishedTime(int64_t ns) { publishedTime_ = ns; }

    const CaMemberConfig& Config() const { return config_; }
    bool Active() const { return active_ != 0; }
    int32_t StateCode() const { return stateCode_; }
    const RtSharedPtr<CaFreeLimitsSlot>& FreeLimits() const { return freeLimits_; }
    const CaPositionRelation& Relation() const { return relation_; }
    CaSnapshotHolder& Holder() { return holder_; }
    bool HasPendingState() const { return pendingSet_; }
    const TimedMotionState& PendingState() const { return pending_; }
    int64_t PendingTaskTime() const { return pendingTaskTime_; }
    uint8_t TransitionRequest() const { return transitionRequest_; }
    const RtSharedPtr<CaMemberSnapshots>& Snapshots() const { return snapshots_; }
    const RtSharedPtr<CaMemberInput>& Input() const { return input_; }
    CaPredictionCache& OwnCache() { return ownCache_; }
    const CaSpaceConverter& Converter() const { return converter_; }
    int32_t* DirectionStates() { return directionState_; }
    int32_t DirectionState(int32_t side) const { return directionState_[side]; }
    int64_t lastExchangeTime = kCaNoTimeNs;
    CaNeighbourSlot neighbours[2];
    int64_t PublishedTime() const { return publishedTime_; }

private:
    RtSharedPtr<CaMemberInput> input_;
    RtSharedPtr<CaMemberSnapshots> snapshots_;
    CaMemberConfig config_;
    uint8_t active_ = 1;
    RtSharedPtr<CaFreeLimitsSlot> freeLimits_;
    int32_t stateCode_ = 0;
    uint8_t transitionRequest_ = 0;
    CaPositionRelation relation_;
    RtSharedPtr<CSpaceGraph> graph_;
    CaSnapshotHolder holder_;
    TimedMotionState pending_ = kNoTimedMotionState;
    bool pendingSet_ = false;
    int64_t pendingTaskTime_ = kCaNoTimeNs;
    CaSpaceConverter converter_;
    CaPredictionCache ownCache_;
    int32_t directionState_[2] = {1, 1};
    int64_t publishedTime_ = kCaNoTimeNs;
};

// The neighbour for which the setpoint was last replaced, and whether it
// was replaced in this step.
struct CaLimitInfo {
    uint32_t limitingNeighbourId = 0;
    uint8_t limited = 0;
};

// The guard's own state around its core.
struct CaMemberGuard {
    int32_t guardState = 0;
    TimedMotionState setpoint = kNoTimedMotionState;
    CaLimitInfo limitInfo;
    int32_t commitMode = 0;
    int32_t commitPending = 0;
    CaGuardCore core;
};
