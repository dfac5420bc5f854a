// Planned path jobs: a path-motion job runs along a path with its time law, a
// standstill job holds a position for a duration, a blocker job holds it
// until its blocker is released. Each job carries the status of the item that
// made it: Ready when planned, Active when begun, Done when it ends.
#pragma once

#include <cstdint>

#include "axis/requests/request_status.h"
#include "coordinated/pathdynamics/path_dynamics_planner.h"
#include "coordinated/planning/path_items.h"
#include "motion/states/position_set.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrJobFailed = Hr(0x98118F49u);
inline constexpr HRESULT kHrJobBadTime = Hr(0x98118148u);
inline constexpr HRESULT kHrJobNoChart = Hr(0x98118153u);
inline constexpr double kLargestDuration = 1.7976931348623157e308;
// End-state residue of a path job that counts as rest.
inline constexpr double kRestResidue = 1e-10;

enum PathJobKind : uint32_t {
    kJobPathMotion = 1,
    kJobStandstill = 2,
    kJobBlocker = 3,
};

struct JobInfo {
    uint8_t idle = 0;
    uint8_t standing = 0;
    uint8_t blend = 0;
    uint32_t id = 0;
    uint32_t blockerId = 0;
    double remainingTime = 0;
    double remainingLength = 0;
};

inline JobInfo IdleJobInfo() {
    JobInfo info;
    info.idle = 1;
    return info;
}

struct JobSample {
    bool valid = false;
    bool ended = false;
    double time = 0;
    JobInfo info;
    HRESULT error = S_OK_;  // when not valid
};

class IPathJob {
public:
    virtual ~IPathJob() = default;
    virtual HRESULT Begin(const CMotionState& state) = 0;
    // At time >= duration: the duration, ended, status Done.
    JobSample Sample(double time, CMotionState& state, int order);
    // Error id 0: Aborted; else completed with it.
    void Abort(int32_t errorId);
    virtual bool GetEndState(PositionSet& out) = 0;
    uint32_t GetId() const { return id_; }
    virtual HRESULT Evaluate(double time, CMotionState& state, int order) = 0;
    virtual double GetDuration() = 0;
    virtual double GetPathLength() = 0;
    virtual uint32_t GetKind() const = 0;
    virtual HRESULT TruncateAt(double time) = 0;
    virtual JobInfo GetInfo(double elapsed) = 0;
    virtual HRESULT ShiftBy(const double offset[3]) = 0;

    // Takes the reference over: the held status's state and error go to the
    // new one, or a fresh (Init) status becomes Ready.
    void AdoptStatus(StatusRef ref);
    // The held status Aborted, the new one Active.
    void AttachCommandStatus(StatusRef ref);
    const StatusRef& Status() const { return status_; }

protected:
    IPathJob(uint32_t id) : id_(id) {}
    StatusRef status_;
    uint32_t id_;
};

class StandstillJob : public IPathJob {
public:
    StandstillJob(const PositionSet& positions, uint32_t id, StatusRef status, double duration);

    // Only from rest (every velocity and acceleration exactly 0).
    HRESULT Begin(const CMotionState& state) override;
    bool GetEndState(PositionSet& out) override;
    HRESULT Evaluate(double time, CMotionState& state, int order) override;
    double GetDuration() override { return duration_; }
    double GetPathLength() override { return 0; }
    uint32_t GetKind() const override { return kJobStandstill; }
    HRESULT TruncateAt(double time) override;
    JobInfo GetInfo(double elapsed) override;
    HRESULT ShiftBy(const double offset[3]) override;

    // The held position again (the idle job's new start).
    HRESULT HoldPositions(const PositionSet& positions);
    // Blocker release and halts end a standing job at a time of their choice.
    void SetDuration(double d) { duration_ = d; }
    const CMotionState& Motion() const { return motion_; }
    const PositionSet& Positions() const { return positions_; }

protected:
    HRESULT SyncMotionStateFromPositionSet();

    double duration_;
    PositionSet positions_;
    CMotionState motion_;
};

class BlockerJob final : public StandstillJob {
public:
    BlockerJob(const PositionSet& positions, uint32_t blockerId, uint32_t id, StatusRef status)
        : StandstillJob(positions, id, std::move(status), kLargestDuration), blockerId_(blockerId) {}

    uint32_t GetKind() const override { return kJobBlocker; }
    JobInfo GetInfo(double elapsed) override {
        JobInfo info = StandstillJob::GetInfo(elapsed);
        info.blockerId = blockerId_;
        return info;
    }
    uint32_t BlockerId() const { return blockerId_; }
    bool Released() const { return released_ != 0; }
    void MarkReleased() { released_ = 1; }

private:
    uint32_t blockerId_;
    uint8_t released_ = 0;
};

// The plan is the preparation task's; the execution task samples the
// trajectory it publishes, swapped under the job's lock, so that a re-plan
// never holds the lock while it plans.
class PathMotionJob final : public IPathJob {
public:
    PathMotionJob(uint32_t id, StatusRef status, FixedBlockPool* pool);
    ~PathMotionJob() override { DeleteSpinLock(lock_); }

    // Plans the path from rest; the trajectory is published on success.
    HRESULT PlanFromRest(RtSharedPtr<IPathGeometry> path, PathLimitPair&& limits, uint32_t maxSegments);

    HRESULT Begin(const CMotionState& state) override;
    bool GetEndState(PositionSet& out) override;
    // At the duration, velocity and acceleration residue below 1e-10 is
    // written as 0, so that a following standstill begins.
    HRESULT Evaluate(double time, CMotionState& state, int order) override;
    double GetDuration() override;
    double GetPathLength() override;
    uint32_t GetKind() const override { return kJobPathMotion; }
    HRESULT TruncateAt(double time) override;
    JobInfo GetInfo(double elapsed) override;
    HRESULT ShiftBy(const double offset[3]) override;

    // A stop planned into the job from its local time; `atRest` when the
    // motion rests inside the job. The stop's jerk stays within the cap
    // unless resting needs more.
    HRESULT PlanStop(double time, bool& atRest, double deceleration, double jerk, double factor,
                     double jerkCap = kUncappedStopJerk);
    // A stop from the state at the job's start (braking carried over).
    HRESULT PlanStopFrom(const MotionState1D& state, bool& atRest, double deceleration, double jerk, double factor,
                         double jerkCap = kUncappedStopJerk);
    // The time law's state at its end.
    MotionState1D ExitState();
    // A stop planned into the plan alone (the halt's walk through several
    // jobs) becomes the job's: flagged, no blend-out, published.
    void TakePlannedStop();
    // The plan back to the published trajectory: a stop planned into it
    // and not taken.
    void DropPlannedStop();

    // The time law's state at its start (the entry pair).
    MotionState1D EntryState();
    bool PathIsLinearMetric();
    // False without a blend-in or with a planned stop; true when a re-plan
    // is pending or (with a blend-out) the plan was re-planned; otherwise
    // whether the target differs from the entry pair (1e-12).
    bool NeedsBlendInUpdate(const MotionState1D& target);
    // The plan again from the target entry state; when that fails, a stop
    // from it (0x98118F49 when that stop rests inside the job). A plan the
    // axes' check refuses keeps the job's law (kHrPathPastAxes) ahead of
    // its activation; at its activation the stop is tried, and where the
    // check refuses that too the law stays and the answer is the same.
    HRESULT UpdateBlendIn(const MotionState1D& target, bool activating = false);
    // Whether the last update was refused from this very state.
    bool WasRefusedFrom(const MotionState1D& target) const;

    RtSharedPtr<PathTrajectory> Trajectory();
    // The preparation task's plan; Publish hands its trajectory over.
    PathDynamicsPlanner& Plan() { return plan_; }
    void Publish();

    RtSharedPtr<PathItem> pathItem;
    RtSharedPtr<BlendItem> blendItem;
    uint8_t isBlendJob = 0;
    uint8_t stopPlanned = 0;
    uint8_t hasBlendIn = 0;
    uint8_t hasBlendOut = 0;
    uint8_t replanPending = 0;
    uint8_t replanned = 0;
    // Superposition blending: path lengths of this job's own path.
    double blendInLength = 0;
    double blendOutLength = 0;

private:
    PathDynamicsPlanner plan_;
    uint8_t refusedEntry_ = 0;
    MotionState1D refused_{0.0, 0.0, 0.0};
    RtSpinLock lock_{};
    RtSharedPtr<PathTrajectory> trajectory_;
};

// An idle standstill: job id 0, no status, the largest duration.
RtSharedPtr<StandstillJob> MakeIdleJob(FixedBlockPool* pool, const PositionSet& positions);
