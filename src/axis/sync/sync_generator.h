// Sync profile generators: bring a follower into a linear coupling with a
// leader and keep it there. Until synchronism the setpoint comes from an
// 18-phase profile the generator plans; afterwards it is the coupled leader
// state, held inside the follower's limits by the tracking context. The owner
// calls Update and GetSetpoint once per cycle, in its own task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "axis/sync/planner_context.h"
#include "profiles/limits.h"
#include "profiles/profile.h"

inline constexpr int32_t kHrNoSyncPlan = static_cast<int32_t>(0x9811813Fu);

// Handed over at construction and by Configure; the generators copy the
// owner's fields unread.
struct CouplingSetup {
    double ratio;  // follower / leader
    double leaderSyncPosition;
    double followerSyncPosition;
    int32_t ownerWords[2];
    int64_t cycleTime;  // ns
    uint64_t ownerFields[3];
    uint8_t progressScaled;
    uint8_t allowBelowLeaderVelocity;
    uint8_t allowAboveLeaderVelocity;
    uint8_t allowReversal;
    double lowerPositionBound;  // may be unset
    double ownerValue;
    double leaderStartDistance;  // may be unset; cleared once the leader reached its start point
    uint64_t ownerTail;
};

enum SyncState : int32_t {
    kSyncApproaching = 0,
    kSyncFinalApproach = 1,
    kSyncSynchronised = 2,
    kSyncUnderLimits = 3,
};

// Mode numbers by which the owner selects a kind.
enum SyncGeneratorKind : int32_t {
    kSyncKindWaiting = 1,
    kSyncKindTimed = 2,
    kSyncKindCatchUp = 3,
};

// The general setpoint-generator interface.
class ISetpointGenerator {
public:
    virtual ~ISetpointGenerator() = default;
    virtual void SetOuterLimits(const LimitBox&) {}
    virtual void Configure(const LimitBox& box, const CouplingSetup& setup) = 0;
    virtual LimitBox GetTrackingLimits() const = 0;
    virtual bool GetStandstill(double, MotionState1D&) const { return false; }
    // t: time since the command started; dt: time since the last setpoint.
    virtual int32_t Update(int32_t& result, double t, const MotionState1D& leader, const MotionState1D& lastSetpoint,
                           double dt) = 0;
    virtual int32_t GetSetpoint(int32_t& result, double t, MotionState1D& out) = 0;
    virtual void UpdateState(double t) = 0;
};

class SyncProfileGenerator : public ISetpointGenerator {
public:
    ~SyncProfileGenerator() override = default;

    void SetOuterLimits(const LimitBox& box) override { outerLimits = box; }
    void Configure(const LimitBox& box, const CouplingSetup& setup) override;
    LimitBox GetTrackingLimits() const override { return context.limits; }
    bool GetStandstill(double t, MotionState1D& out) const override;
    int32_t Update(int32_t& result, double t, const MotionState1D& leader, const MotionState1D& lastSetpoint,
                   double dt) override;
    int32_t GetSetpoint(int32_t& result, double t, MotionState1D& out) override;
    void UpdateState(double t) override;

    virtual int32_t Plan(int32_t& result) = 0;
    virtual int32_t PlanAroundPositionBound(int32_t& result, const MotionState1D& syncTarget) = 0;
    virtual int32_t CheckRestart(int32_t& result, double t, const MotionState1D& leader,
                                 const MotionState1D& lastSetpoint, double dt);
    virtual bool TryReplan(double t, const MotionState1D& leader, const MotionState1D& lastSetpoint, double dt) = 0;

    // The cycle's steps.
    void UpdateTimeScale(double t, const MotionState1D& leader);
    int32_t CheckLeaderDeviation(double t, const MotionState1D& leader, const MotionState1D& lastSetpoint, double dt);
    int32_t Replan(int32_t& result, double t, const MotionState1D& leader, const MotionState1D& lastSetpoint,
                   double dt);
    int32_t ComputeSetpoint(double t, const MotionState1D& leader, const MotionState1D& lastSetpoint, double dt);
    int32_t TrackSetpoint(double t, const MotionState1D& lastSetpoint, double dt);
    void CheckSyncDeviation(const MotionState1D& desired);

    // The planning steps the kinds share.
    LimitBox BuildPlanBox(bool jerkMargin, double epsilon) const;
    LimitBox FirstPlanBox() const { return BuildPlanBox(false, 1e-14); }
    LimitBox SecondPlanBox() const { return BuildPlanBox(true, 1e-14); }
    MotionState1D WaitingVelocityTarget() const;
    int32_t PlanWaitForApproachingLeader();
    int32_t PlanWaitForStartDistance();
    int32_t CheckPositionBound(const MotionState1D& syncTarget);

    double CycleSeconds() const { return static_cast<double>(setup.cycleTime) / 1e9; }
    // Takes over the other generator's whole state, its samples moved in.
    void AssignFrom(SyncProfileGenerator& other);

    MotionState1D followerStart = {0.0, 0.0, 0.0};
    double leaderVelocity = 0.0;
    double leaderAcceleration = 0.0;
    double leaderReference = 0.0;
    CouplingSetup setup;
    LimitBox limits = {};
    int32_t direction = 0;
    int32_t state = kSyncApproaching;
    FixedProfile<18> profile;
    MotionState1D output = {0.0, 0.0, 0.0};
    double origin;
    double syncTime;
    double approachStart;
    double replanDeadline;
    double timeRate = 1.0;
    double timeRateSlope = 0.0;
    double timeScale = 1.0;
    uint8_t clampOutput = 0;
    MotionState1D leaderAtPlan = {0.0, 0.0, 0.0};
    int32_t deviationCount = 0;
    LimitBox outerLimits = {};
    PlannerContext context;

protected:
    explicit SyncProfileGenerator(const CouplingSetup& setup);
    SyncProfileGenerator(const SyncProfileGenerator&) = default;
    SyncProfileGenerator& operator=(const SyncProfileGenerator&) = delete;

    // Replan on a copy of the same kind; the state is taken over when it answers 0.
    template <class Kind>
    static bool ReplanOnCopy(Kind& self, double t, const MotionState1D& leader, const MotionState1D& lastSetpoint,
                             double dt) {
        Kind copy(self);
        copy.replanCopy_ = true;
        int32_t r = 0;
        copy.Replan(r, t, leader, lastSetpoint, dt);
        if (r != 0) return false;
        self.AssignFrom(copy);
        return true;
    }

    // A TryReplan copy: its own failed Replan does not widen and retry again.
    bool replanCopy_ = false;
};

class WaitingSyncGenerator final : public SyncProfileGenerator {
public:
    explicit WaitingSyncGenerator(const CouplingSetup& setup) : SyncProfileGenerator(setup) {}
    WaitingSyncGenerator(const WaitingSyncGenerator&) = default;

    int32_t Update(int32_t& result, double t, const MotionState1D& leader, const MotionState1D& lastSetpoint,
                   double dt) override;
    int32_t Plan(int32_t& result) override;
    int32_t PlanAroundPositionBound(int32_t& result, const MotionState1D& syncTarget) override;
    bool TryReplan(double t, const MotionState1D& leader, const MotionState1D& lastSetpoint, double dt) override;
    // Adopts a direct catch-up that arrives within [remaining - tolerance,
    // remaining + extra] of the sync time.
    int32_t TryDirectCatch(double t, double extra, double tolerance);
};

class TimedSyncGenerator final : public SyncProfileGenerator {
public:
    explicit TimedSyncGenerator(const CouplingSetup& setup) : SyncProfileGenerator(setup) {}
    TimedSyncGenerator(const TimedSyncGenerator&) = default;

    int32_t Plan(int32_t& result) override;
    int32_t PlanAroundPositionBound(int32_t& result, const MotionState1D& syncTarget) override;
    bool TryReplan(double t, const MotionState1D& leader, const MotionState1D& lastSetpoint, double dt) override;
    // Fills the profile's gaps to a duration; false when no plan exists.
    bool ReplanApproachWithDuration(const LimitBox& box, double duration, SevenPhaseProfile& approach) const;
    bool StretchParkMove(const LimitBox& box, double duration, FixedProfile<18>& park) const;
};

class CatchUpSyncGenerator final : public SyncProfileGenerator {
public:
    explicit CatchUpSyncGenerator(const CouplingSetup& setup) : SyncProfileGenerator(setup) {}
    CatchUpSyncGenerator(const CatchUpSyncGenerator&) = default;

    int32_t Plan(int32_t& result) override;
    int32_t PlanAroundPositionBound(int32_t& result, const MotionState1D& syncTarget) override;
    int32_t CheckRestart(int32_t& result, double t, const MotionState1D& leader, const MotionState1D& lastSetpoint,
                         double dt) override;
    bool TryReplan(double t, const MotionState1D& leader, const MotionState1D& lastSetpoint, double dt) override;
    // Lifts the box to what the target needs; true when more than the tiny margin was needed.
    bool FitBoxToTarget(LimitBox& box, const MotionState1D& target) const;
};

struct LeaderArrival {
    double time;
    double velocity;
    double acceleration;
};
// The leader keeps its acceleration for half the horizon, lets it fall
// linearly to 0 by the horizon and then moves on at constant velocity.
LeaderArrival PredictLeaderArrival(double velocity, double acceleration, double distance, double horizon);

// Construct a kind in place in memory the owner allocated; each answers true.
inline constexpr size_t kSyncGeneratorBytes = sizeof(WaitingSyncGenerator);
bool CreateWaitingSyncGenerator(void* memory, const CouplingSetup& setup);
bool CreateTimedSyncGenerator(void* memory, const CouplingSetup& setup);
bool CreateCatchUpSyncGenerator(void* memory, const CouplingSetup& setup);
// By mode number; false (nothing constructed) for an unknown kind, a null
// block or one smaller than kSyncGeneratorBytes.
bool CreateSyncGenerator(int32_t kind, void* memory, size_t bytes, const CouplingSetup& setup);
