// The shared records a collision-avoidance member is assembled from: the
// input record its motion object publishes into, the exchange block through
// which its domain entry hands over positions and neighbours, and the
// snapshot block through which it shows its guarded state to neighbours.
// Each record has its own spin lock; configurations are copied under the
// source's lock and used outside it.
#pragma once

#include <cstdint>

#include "collision/gaps/gap_calculators.h"
#include "collision/gaps/track_path.h"
#include "collision/prediction/stop_prediction.h"
#include "collision/spaces/space_graph.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"
#include "runtime/util/no_value.h"

inline constexpr uint32_t kNoSpaceIdU32 = 0xFFFFFFFFu;

struct CaDynamicLimits {
    double velocityMin = 0.0;
    double velocityMax = 0.0;
    double accelerationMin = 0.0;
    double accelerationMax = 0.0;
    double jerkMin = 0.0;
    double jerkMax = 0.0;
    int32_t spaceId = 0;

    LimitBox Box() const { return {velocityMin, velocityMax, accelerationMin, accelerationMax, jerkMin, jerkMax}; }
};

// Same space and all six within 1e-12 (relative and absolute).
bool AreLimitRangesEqual(const CaDynamicLimits& a, const CaDynamicLimits& b);

// The range of positions a profile passes, answered from the limits' jerk
// bounds without scanning when the motion cannot reverse.
class CaPositionRangeEvaluator {
public:
    explicit CaPositionRangeEvaluator(const CaDynamicLimits& limits) : limits_(limits) {}
    ValueRange PositionRange(const Profile& profile) const;

private:
    CaDynamicLimits limits_;
};

// Turns the member's limits into stop predictions; keeps its own copy.
class CaStopProfileSource {
public:
    CaStopProfileSource() = default;
    explicit CaStopProfileSource(const CaDynamicLimits& limits) : limits_(limits) {}

    int32_t GetSpaceId() const { return limits_.spaceId; }
    const CaDynamicLimits& Limits() const { return limits_; }
    CaStopPrediction PlanStopPrediction(const TimedMotionState& state) const;
    CaPositionRangeEvaluator MakeRangeEvaluator() const { return CaPositionRangeEvaluator(limits_); }

private:
    CaDynamicLimits limits_;
};

// The part of the input record the guard and the neighbours copy as one.
struct CaMemberConfig {
    double gap = kNoValueMarker;
    int32_t gapSpaceId = kNoSpaceId;
    int32_t memberType = 0;
    CaGapCalculator gapMode;
    CaGeometryRef geometry;
    CaDynamicLimits limits;
    CaStopProfileSource stopProfileSource;
};

struct CaFreeLimits {
    double lower;
    double upper;
    double position;
    int32_t directionCode;
    uint32_t spaceId;
};

// Written by the domain's free-limit pass, read by the member's guard.
struct CaFreeLimitsSlot {
    CaFreeLimits limits{};
    uint8_t engaged = 0;
};

struct CaMemberInput {
    CaMemberInput() { InitializeSpinLock(lock); }
    ~CaMemberInput() { DeleteSpinLock(lock); }
    CaMemberInput(const CaMemberInput&) = delete;
    CaMemberInput& operator=(const CaMemberInput&) = delete;

    uint8_t changed = 0;
    RtSpinLock lock{};
    CaMemberConfig config;
    uint8_t active = 1;
    RtSharedPtr<CaFreeLimitsSlot> freeLimits;
    int32_t stateCode = 0;
    uint8_t transitionRequest = 0;
};

// A published guarded state; time -1234567890 marks a free slot.
struct CaPublishedState {
    double velocity = kNoValueMarker;
    double acceleration = kNoValueMarker;
    double position = kNoValueMarker;
    uint32_t spaceId = kNoSpaceIdU32;
    int64_t time = kCaNoTimeNs;
    int32_t directionStates[2] = {1, 1};
    uint8_t flag = 0;
};

inline CaPublishedState PublishedStateOf(const TimedMotionState& s) {
    CaPublishedState out;
    out.velocity = s.state.velocity;
    out.acceleration = s.state.acceleration;
    out.position = s.state.position;
    out.spaceId = static_cast<uint32_t>(s.state.spaceId);
    out.time = s.state.time;
    return out;
}

struct CaSnapshotSlot {
    RtOptional<CaMemberConfig> config;
    CaPublishedState state;
};

struct CaMemberSnapshots {
    CaMemberSnapshots() { InitializeSpinLock(lock); }
    ~CaMemberSnapshots() { DeleteSpinLock(lock); }
    CaMemberSnapshots(const CaMemberSnapshots&) = delete;
    CaMemberSnapshots& operator=(const CaMemberSnapshots&) = delete;

    RtSpinLock lock{};
    CaSnapshotSlot slots[2];
};

struct CaSnapshotHeader {
    RtSharedPtr<CaMemberSnapshots> snapshots;
    uint8_t reserved = 0;
    CaPublishedState initial;
    CaMemberConfig config;
};

// The domain's space and the entry's graph, for reading a neighbour's values.
struct CaSpaceSelector {
    uint32_t domainId = 0;
    RtSharedPtr<CSpaceGraph> graph;
};

struct CaNeighbourView {
    uint32_t memberId = 0;
    CaSnapshotHeader header;
    CaSpaceSelector selector;
};

// Where an entry sits on its rail: code 0 first of a loop, 1 last of a loop,
// 2 otherwise (always on an open rail).
struct CaPositionRelation {
    int32_t code = 2;
    double period = kNoValueMarker;
    uint32_t spaceId = kNoSpaceIdU32;
};

struct CaMemberPosition {
    double position = kNoValueMarker;
    uint32_t spaceId = kNoSpaceIdU32;
};

class CaGuardCore;

struct CaMemberExchange {
    CaMemberExchange() {
        InitializeSpinLock(neighbourLock);
        InitializeSpinLock(positionLock);
    }
    ~CaMemberExchange() {
        DeleteSpinLock(positionLock);
        DeleteSpinLock(neighbourLock);
    }
    CaMemberExchange(const CaMemberExchange&) = delete;
    CaMemberExchange& operator=(const CaMemberExchange&) = delete;

    CaSnapshotHeader snapshotHeader;
    RtSharedPtr<CaMemberInput> input;
    uint64_t tag = 0;
    CaGuardCore* guard = nullptr;
    RtOptional<CaNeighbourView> previousView;
    RtOptional<CaNeighbourView> nextView;
    CaPositionRelation relation;
    RtSharedPtr<CSpaceGraph> spaceGraph;
    uint8_t neighbourChanged = 0;
    RtSpinLock neighbourLock{};
    CaMemberPosition position;
    RtSpinLock positionLock{};
};

// {configuration to publish with the state, if any; the snapshot block}.
struct CaSnapshotHolder {
    RtOptional<CaMemberConfig> config;
    CaMemberSnapshots* snapshots = nullptr;
};

// Into the slot of the same time, else a free one, else the older one; the
// holder's configuration goes with it (or the slot's is dropped) and the
// holder is left without one.
void PublishSnapshot(CaSnapshotHolder& holder, const CaPublishedState& state);
