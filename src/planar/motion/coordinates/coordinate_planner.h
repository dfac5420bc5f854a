// One coordinate of a planar mover: position moves, velocity moves, halts,
// force pushes and immediate standstill, planned as jerk-limited profiles and
// supervised every cycle: the setpoint may only go where a stop from it stays
// inside the command's limits and the range the owner admits; otherwise it
// follows the last admitted brake profile.
//
// Requests and resets come from either task; Update runs in the execution
// task. All of them hold requestLock for their whole step (then statusLock),
// so a reset never interleaves with a half-done cycle. Update allocates
// nothing.
#pragma once

#include <cstdint>

#include "axis/commands/companions/value_ramp.h"
#include "planar/common/command_ref.h"
#include "profiles/profile.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

// What the owner supplies of its coordinate (the mover's feedback channel).
class CoordinateStateSource {
public:
    virtual ~CoordinateStateSource() = default;
    virtual MotionState1D GetCoordinateState() = 0;
    // time kNoStateTime when no push state is available.
    virtual RampState GetPushState() = 0;
};

enum CoordinateCommandKind : int32_t {
    kCoordinateNone = 0,
    kCoordinatePositionMove = 1,
    kCoordinateVelocityMove = 2,
    kCoordinateHalt = 3,
    kCoordinatePush = 4,
    kCoordinateStandstill = 5,
};

inline constexpr int32_t kHrCoordinateInvalidDynamics = Hr(0x98118140u);
inline constexpr int32_t kHrCoordinateVelocityAboveLimit = Hr(0x98118146u);
inline constexpr int32_t kHrCoordinateForceNotFinite = Hr(0x98118148u);
inline constexpr int32_t kHrCoordinateReservedOutsideLimits = Hr(0x98118182u);
inline constexpr int32_t kHrCoordinateTargetOutsideLimits = Hr(0x98118196u);
inline constexpr int32_t kHrCoordinateNoStartState = Hr(0x98118F3Au);
inline constexpr int32_t kHrCoordinateNoPushState = Hr(0x98118F51u);
inline constexpr int32_t kHrCoordinateHaltNotPlannable = Hr(0x98118FE9u);

struct CoordinateDynamics {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};

struct CoordinateLimits {
    double min = 0;
    double max = 0;
    uint8_t enabled = 0;
};

struct CoordinateCommand {
    double target = 0;
    uint32_t stopCode = 0;
    double velocity = 0;
    double acceleration = 0;
    double deceleration = 0;
    double jerk = 0;
    double ramp = 0;
    CommandRef status;
    int32_t kind = kCoordinateNone;
    double limitMin = 0;
    double limitMax = 0;
    uint8_t limitsEnabled = 0;
};

// (range, reserve): reserve 1 asks to admit a new range, 0 reports one inside
// the range admitted before.
using CoordinateRangeCheck = RtCallable<bool(ValueRange range, uint8_t reserve)>;

struct CoordinateHoldState {
    double velocity;
    double acceleration;
    double position;
};

class CoordinatePlanner {
public:
    CoordinatePlanner(int64_t startTime, double startPosition, RtSharedPtr<CoordinateStateSource> source);
    ~CoordinatePlanner();
    CoordinatePlanner(const CoordinatePlanner&) = delete;
    CoordinatePlanner& operator=(const CoordinatePlanner&) = delete;

    void SetRangeCheck(CoordinateRangeCheck check);

    bool RequestPositionMove(double target, const CoordinateDynamics& dynamics, CommandRef status,
                             const CoordinateLimits& limits);
    bool RequestVelocityMove(double velocity, const CoordinateDynamics& dynamics, CommandRef status,
                             const CoordinateLimits& limits);
    // The halt request.
    bool AcceptPlannerCommand(const CoordinateDynamics& dynamics, CommandRef status);
    bool RequestPush(double force, double forceRamp, CommandRef status);
    void RequestImmediateStop(uint32_t code, CommandRef status);
    void ResetPlannerToStandstill(int64_t time, double position);
    void FinishPendingCommand(int32_t code);
    void AbortActiveCommand(int32_t code);

    void Update(int64_t now);

    // The setpoint; three no-value markers during a push.
    CoordinateHoldState GetHoldState();

    // Aliases under which the mover's other planners know these.
    bool MoveAbsolute(double target, const CoordinateDynamics& d, CommandRef s, const CoordinateLimits& l) {
        return RequestPositionMove(target, d, std::move(s), l);
    }
    bool MoveVelocity(double v, const CoordinateDynamics& d, CommandRef s, const CoordinateLimits& l) {
        return RequestVelocityMove(v, d, std::move(s), l);
    }
    bool Push(double force, double ramp, CommandRef s) { return RequestPush(force, ramp, std::move(s)); }
    bool Stop(const CoordinateDynamics& d, CommandRef s) { return AcceptPlannerCommand(d, std::move(s)); }
    void Advance(int64_t now) { Update(now); }

    // Readable state of the owners (read in the execution task, or under
    // the owner's own ordering).
    bool IsActive() const { return isActive_ != 0; }
    bool HasPending() const { return hasPending_ != 0; }
    int32_t ActiveKind() const { return active_.kind; }
    ValueRange Swept() const { return {sweptMin_, sweptMax_}; }
    ValueRange Reserved() const { return {reservedMin_, reservedMax_}; }
    // Under requestLock: callable from the other task.
    int64_t LastTime() const;
    // The swept range, joined with a pending command's enabled limits.
    ValueRange RequestRange() const;
    // Whether a valid setpoint is held (not during a push).
    bool HasValidSetpoint() const { return holdValid_ != 0; }

private:
    void FinishPendingLocked(int32_t code);
    void AbortActiveLocked(int32_t code);
    void ResetLocked(int64_t time, double position);
    bool Reject(CommandRef& status, int32_t code);
    void Queue(CoordinateCommand&& command);
    bool BeginCommand(CoordinateCommand& command);
    bool PlanHalt(const MotionState1D& start, const CoordinateDynamics& previous);
    MotionState1D ComputeSupervisedSetpoint(const MotionState1D& state, int64_t time);
    void InstallExecutingStatus(CommandRef status);
    void FinishActiveCommand();
    bool RangeCheck(ValueRange range, uint8_t reserve);

    CoordinateCommand pending_;
    uint8_t hasPending_ = 0;
    mutable RtSpinLock requestLock_{};
    CoordinateCommand active_;
    SevenPhaseProfile mainProfile_;
    int64_t mainOrigin_;
    ThreePhaseProfile brakeProfile_;
    int64_t brakeOrigin_;
    ValueRamp forceRamp_;
    uint8_t forceRampReady_ = 0;
    RtSharedPtr<CoordinateStateSource> source_;
    double sweptMin_ = 0;
    double sweptMax_ = 0;
    double reservedMin_ = 0;
    double reservedMax_ = 0;
    double hold_[3] = {0, 0, 0};
    uint64_t holdValid_ = 1;
    int64_t lastTime_;
    uint8_t isActive_ = 0;
    uint8_t followingBrake_ = 0;
    CoordinateRangeCheck rangeCheck_;
    CommandRef executingStatus_;
    RtSpinLock statusLock_{};
};
