// The planar synchronisation profile: a slave moves from its own state onto
// the geared image of a master's motion without leaving its box, records
// when it will be in sync and replans when master or slave leave the
// recorded course; once in sync it follows the geared master and catches up
// under a box of its own when it falls out. The steps are the sync course's,
// the same as the coupling commands' tracking follower; this class keeps the
// state under its own names. Also the checks of a commanded sync direction.
#pragma once

#include <cstdint>

#include "axis/commands/companions/sync_course.h"
#include "axis/sync/planner_context.h"
#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrSyncDirectionViolated = Hr(0x9811818Eu);
inline constexpr HRESULT kHrSyncNoApproach = Hr(0x9811813Fu);
inline constexpr HRESULT kHrSyncBadDirection = Hr(0x98118148u);

// Direction 0: a >= b, 1: a <= b, 2: always (1e-12 and, between finite
// values, |a + b| * 5e-13 allowed).
HRESULT CheckSyncDirection(double a, double b, int32_t direction);
// Code 1 positive, 2 negative, 3 any: (a, b) by CheckSyncDirection, then x
// against y in the direction the code gives for the sign s.
HRESULT CheckSyncDirections(double s, double x, double y, double a, double b, int32_t code);

enum SyncProfileStatus : int32_t {
    kSyncProfileApproaching = kGearSynchronising,
    kSyncProfileInSync = kGearInSync,
    kSyncProfileLost = kGearCatchingUp,
};

// Five 16-byte pairs; the second halves belong to the owning command, but
// for the in-sync tolerance distance of the tracking.
struct SyncProfileParameters {
    double ratio;
    double toleranceDistance;
    double masterReference;
    uint64_t ownerWord1;
    double slaveReference;
    uint64_t ownerWord2;
    int64_t cycleTime;  // ns
    uint64_t ownerWord3;
    uint16_t directionMode;  // kSyncOnlyPositive, kSyncOnlyNegative, others both
    uint8_t ownerBytes[14];
};
static_assert(sizeof(SyncProfileParameters) == 80);

struct SyncPlanStart {
    MotionState1D master;  // handed to the last plan
    MotionState1D slave;   // the slave state GetState returns
    double startTime;      // s; the profile's start, the no-value marker before a plan
};

// Slot 7 (the plan) belongs to the concrete class; slot 8 here is the base
// form of the check step.
class SyncProfileBase {
public:
    static constexpr uint32_t kProfilePhases = kSyncCoursePhases;  // the move and the hold behind it

    SyncProfileBase(const SyncProfileParameters& parameters, const LimitBox& bounds);
    virtual ~SyncProfileBase() = default;                                     // 0
    virtual void SetCatchUpBox(const LimitBox& box) { target = box; }          // 1
    virtual void Init(const LimitBox& box, const SyncProfileParameters& p);    // 2
    // The profile's next standstill after t (command time, as its result's
    // time); false without a profile or its start.
    virtual bool FindSyncStandstill(double t, TimedMotionState1D& standstill) const;  // 3
    // t the command time, dt the time since the slave state: the check step,
    // then the profile, the coupling or the catch-up.
    virtual HRESULT Update(double t, const MotionState1D& master, const MotionState1D& slave, double dt);  // 4
    virtual MotionState1D GetState() const { return planStart.slave; }  // 5
    // State 1 once the sync instant has passed.
    virtual void CheckSyncReached(double t, const MotionState1D& master);  // 6
    virtual HRESULT PlanSync() = 0;                                        // 7
    // Replans when the course is lost: t the command time, dt the time since
    // the slave state.
    virtual HRESULT CheckReplan(double t, const MotionState1D& master, const MotionState1D& slave, double dt);  // 8
    // Records the starts (the master moved back by dt), plans, and on success
    // takes t - dt as the start time and the slave as the plan's reference.
    HRESULT Replan(double t, const MotionState1D& master, const MotionState1D& slave, double dt);

    double CycleSeconds() const { return static_cast<double>(parameters.cycleTime) / 1e9; }

    MotionState1D slaveStart = {0.0, 0.0, 0.0};
    double masterVelocity = 0.0;
    double masterAcceleration = 0.0;
    double masterPosition = 0.0;
    SyncProfileParameters parameters;
    LimitBox bounds;
    int32_t syncStatus = kSyncProfileApproaching;
    SyncCourseProfile profile;
    bool boundsTouched = false;
    double syncInstant;
    SyncPlanStart planStart;
    LimitBox target = {};  // the catch-up box; all jerk 0: no catch-up
    PlannerContext context;
    bool filterActive = false;
    int32_t deviation = 0;
    CatchUpProfile catchUpProfile;

protected:
    // Inline, so that the view of a small step melts into the fields.
    CoupledFollowerSteps Follower() {
        return {{slaveStart,       masterVelocity,             masterAcceleration,
                 masterPosition,   parameters.ratio,           parameters.masterReference,
                 parameters.slaveReference, parameters.cycleTime, bounds,
                 syncStatus,       profile,                    filterActive,
                 syncInstant,      boundsTouched,              planStart.master,
                 planStart.slave,  planStart.startTime},
                deviation,
                target,
                context,
                catchUpProfile,
                parameters.toleranceDistance};
    }

private:
    bool replanned_ = false;  // in this Update
};

class SyncProfile : public SyncProfileBase {
public:
    SyncProfile(const SyncProfileParameters& parameters, const LimitBox& bounds);

    HRESULT PlanSync() override;
    HRESULT CheckReplan(double t, const MotionState1D& master, const MotionState1D& slave, double dt) override;
};
