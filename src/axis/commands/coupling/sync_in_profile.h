// The synchronisation profiles of the gear-in commands: from its own state
// the slave moves on a planned profile onto the geared image of the master
// (planned as if the master kept its velocity, re-planned whenever it does
// not), then follows it rigidly. The tracking form also watches the coupled
// motion and catches up under limits of its own when the slave falls out.
// The steps themselves are the sync course's (shared with the planar sync
// profile); these classes hold the state and the plans. Used only in the
// slave's execution task; nothing here allocates.
#pragma once

#include <cstdint>

#include "axis/commands/companions/sync_course.h"
#include "axis/sync/planner_context.h"
#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/interfaces/result_codes.h"

// Direction of the synchronising motion of SyncInProfile: 0 positive, 1
// negative, 2 either. The tracking form counts 1, 2 and 3.
struct GearSyncParameters {
    double ratio = 1.0;
    int64_t cycleTime = 1000000;  // ns
    double masterSyncPosition = 0.0;
    double slaveSyncPosition = 0.0;
    int32_t direction = 2;
    // The tracking form's in-sync tolerance distance.
    double toleranceDistance = 0.0;
};

// What both families share: the plan's starting point, its master
// prediction and the profile.
class GearSyncCourse {
public:
    static constexpr uint32_t kPhases = kSyncCoursePhases;

    GearSyncCourse(const LimitBox& box, const GearSyncParameters& parameters);

    MotionState1D slaveAtPlan{0.0, 0.0, 0.0};
    double masterVelocityAtPlan = 0.0;      // masterAtPlan
    double masterAccelerationAtPlan = 0.0;
    double masterOrigin = 0.0;
    GearSyncParameters parameters;
    LimitBox box;
    int32_t state = kGearSynchronising;
    SyncCourseProfile profile;
    bool filterActive = false;
    double syncDuration;
    bool boxWidened = false;
    MotionState1D masterAtLastPlan{0.0, 0.0, 0.0};
    MotionState1D slave{0.0, 0.0, 0.0};
    double origin;

protected:
    // Inline, so that the view of a small step melts into the fields.
    SyncCourseSteps Course() {
        return {slaveAtPlan,      masterVelocityAtPlan,          masterAccelerationAtPlan,
                masterOrigin,     parameters.ratio,              parameters.masterSyncPosition,
                parameters.slaveSyncPosition, parameters.cycleTime, box,
                state,            profile,                       filterActive,
                syncDuration,     boxWidened,                    masterAtLastPlan,
                slave,            origin};
    }
};

// Operations in slot order: 0 destructor, 1 Update, 2 GetState,
// 3 CheckSyncReached, 4 Plan, 5 OnSyncReached.
class SyncInProfile : public GearSyncCourse {
public:
    using GearSyncCourse::GearSyncCourse;
    virtual ~SyncInProfile() = default;
    // x: time since the command's start, m the master, s the slave's last
    // setpoint dt before x.
    virtual HRESULT Update(double x, const MotionState1D& m, const MotionState1D& s, double dt);
    virtual MotionState1D GetState() const { return slave; }
    virtual void CheckSyncReached(double x, const MotionState1D& m);
    virtual HRESULT Plan() = 0;
    virtual void OnSyncReached(const MotionState1D&, double) {}

    HRESULT Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt);
};

// Position coupling at the given sync positions (MC_GearInPos).
class GearInPosSyncProfile final : public SyncInProfile {
public:
    using SyncInProfile::SyncInProfile;
    HRESULT Plan() override;

private:
    HRESULT Fallback(SyncCourseSteps& course, const LimitBox& used);
};

// Velocity coupling at whatever offset the slave has once it runs at the
// geared velocity (MC_GearIn).
class GearInSyncProfile final : public SyncInProfile {
public:
    using SyncInProfile::SyncInProfile;
    HRESULT Plan() override;
    void OnSyncReached(const MotionState1D& m, double overshoot) override;
};

// The tracking form (MC_GearInPos from any state). Operations in slot
// order: 0 destructor, 1 SetCatchUpBox, 2 Update, 3 GetState,
// 4 CheckSyncReached, 5 Plan, 6 OnSyncReached.
class CoupledFollower : public GearSyncCourse {
public:
    static constexpr int32_t kDeviationLimit = CoupledFollowerSteps::kDeviationLimit;

    CoupledFollower(const LimitBox& box, const GearSyncParameters& parameters, const LimitBox& catchUpBox);
    virtual ~CoupledFollower() = default;
    virtual void SetCatchUpBox(const LimitBox& b) { catchUpBox = b; }
    virtual HRESULT Update(double x, const MotionState1D& m, const MotionState1D& s, double dt);
    virtual MotionState1D GetState() const { return slave; }
    virtual void CheckSyncReached(double x, const MotionState1D& m);
    virtual HRESULT Plan();
    virtual void OnSyncReached(const MotionState1D&, double) {}

    HRESULT Replan(double x, const MotionState1D& m, const MotionState1D& s, double dt);

    int32_t deviation = 0;
    LimitBox catchUpBox;
    PlannerContext tracker;
    CatchUpProfile catchUpProfile;

private:
    CoupledFollowerSteps Follower() {
        return {Course(), deviation, catchUpBox, tracker, catchUpProfile, parameters.toleranceDistance};
    }
};
