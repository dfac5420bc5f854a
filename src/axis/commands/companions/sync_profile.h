// The planar synchronisation profile: a slave moves from its own state onto
// the geared image of a master's motion without leaving its box, records
// when it will be in sync and replans when master or slave leave the
// recorded course. Also the checks of a commanded sync direction.
#pragma once

#include <cstdint>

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
    kSyncProfileApproaching = 0,
    kSyncProfileInSync = 1,
    kSyncProfileLost = 2,
};

// Direction modes: 1 only positive slave velocity, 2 only negative, others both.
inline constexpr uint16_t kSyncOnlyPositive = 1;
inline constexpr uint16_t kSyncOnlyNegative = 2;

// Five 16-byte pairs; the second halves belong to the owning command.
struct SyncProfileParameters {
    double ratio;
    uint64_t ownerWord0;
    double masterReference;
    uint64_t ownerWord1;
    double slaveReference;
    uint64_t ownerWord2;
    int64_t cycleTime;  // ns
    uint64_t ownerWord3;
    uint16_t directionMode;
    uint8_t ownerBytes[14];
};
static_assert(sizeof(SyncProfileParameters) == 80);

// Opens the box where the target sits on it or its motion runs out of it
// while its acceleration is brought to 0; true when it had to be opened.
bool WidenBox(LimitBox& box, const MotionState1D& target, uint16_t directionMode);

struct SyncPlanStart {
    MotionState1D master;
    MotionState1D slave;
    double startTime;  // s; the no-value marker before a plan
};

// The reading slots (evaluate, restart, report) belong to the command
// classes that own the profile.
class SyncProfileBase {
public:
    virtual ~SyncProfileBase() = default;  // 0
    virtual HRESULT PlanSync() = 0;        // 7
    // Replans when the course is lost: t the command time, dt the time since
    // the slave state.
    virtual HRESULT CheckReplan(double t, const MotionState1D& master, const MotionState1D& slave, double dt) = 0;  // 8
};

class SyncProfile : public SyncProfileBase {
public:
    static constexpr uint32_t kProfilePhases = 8;  // the move and the hold behind it

    SyncProfile(const SyncProfileParameters& parameters, const LimitBox& bounds);

    HRESULT PlanSync() override;
    HRESULT CheckReplan(double t, const MotionState1D& master, const MotionState1D& slave, double dt) override;
    // Records the starts (the master moved back by dt), plans, and on success
    // takes t - dt as the start time and the slave as the plan's reference.
    HRESULT Replan(double t, const MotionState1D& master, const MotionState1D& slave, double dt);

    // The geared master at the plan's start, clamped into the bounds.
    MotionState1D ClampedTarget() const;
    double CycleSeconds() const { return static_cast<double>(parameters.cycleTime) / 1e9; }

    MotionState1D slaveStart = {0.0, 0.0, 0.0};
    double masterVelocity = 0.0;
    double masterAcceleration = 0.0;
    double masterPosition = 0.0;
    SyncProfileParameters parameters;
    LimitBox bounds;
    int32_t syncStatus = kSyncProfileApproaching;
    FixedProfile<kProfilePhases> profile;
    bool boundsTouched = false;
    double syncInstant;
    SyncPlanStart planStart;
    unsigned char target[48] = {};
    PlannerContext context;
};
