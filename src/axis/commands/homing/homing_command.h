// MC_Home: approaches the reference cam (optionally pressing a hard stop
// under a reduced torque limit), optionally moves off it and on to a sync
// mark, each event caught by a touch probe of the drive, then sets the axis
// position so that the caught event lies at the home position, and
// optionally moves to an initial position. One state step per cycle.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/axis_command.h"
#include "axis/commands/homing/homing_torque_limit.h"
#include "axis/commands/moves/moving_target_follower.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrHomingInvalid = Hr(0x98118148u);
inline constexpr HRESULT kHrHomingCamNotFound = Hr(0x981181B8u);
inline constexpr HRESULT kHrHomingSyncNotFound = Hr(0x981181B9u);
inline constexpr HRESULT kHrHomingInternal = Hr(0x98118F73u);
inline constexpr HRESULT kHrHomingBrakeNotPlanned = Hr(0x98118FECu);

enum HomingState : int32_t {
    kHomingReadTorqueLimit = 0,
    kHomingWriteTorqueLimit = 1,
    kHomingActivateCamProbe = 2,
    kHomingMoveTowardsCam = 3,
    kHomingBrakeAfterCam = 4,
    kHomingMoveOffCam = 5,
    kHomingWriteOriginalTorqueLimit = 6,
    kHomingMoveTowardsSync = 7,
    kHomingBrakeAndSetPosition = 8,
    kHomingMoveToInitialPosition = 9,
    kHomingBrakeWithError = 10,
    kHomingDone = 11,
};

const char* HomingStateName(int32_t state);

class HomingCommand final : public AxisCommandBase {
public:
    HomingCommand(StatusRef status, McLogger& logger, const DynamicLimits& dynamics, const HomingParameters& parameters,
                  HomingDrive& drive);

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    void SetOverride(double factor) override { override_ = factor; }
    int32_t GetKind() const override { return kKindHoming; }
    DynamicLimits GetDynamicLimits() const override;

    int32_t State() const { return state_; }
    const HomingTorqueLimit& TorqueLimit() const { return torque_; }

protected:
    HRESULT OnStart(const AxisState5& state) override;
    void OnAbort(int32_t reason) override;

private:
    // A step's result: a failure code (negative) or the motion code.
    enum Motion : int32_t { kHold = 0, kMove = 1, kBrake = 2, kDone = 3 };

    HRESULT Step(int64_t t);
    HRESULT WaitForTorque(int32_t next, TorqueVerdict expected, int64_t t);
    HRESULT ActivateProbe(const TouchProbeSettings& settings, bool oppositeEdge, bool camApproach, int64_t t);
    HRESULT StartSyncMove(int64_t t);
    int32_t StartMove(const HomingMoveStep& step, bool absolute);
    int32_t MoveTo(double target, double velocity);
    int32_t Brake();
    HRESULT Fail(HRESULT code);
    void Release();
    bool AtStandstill() const;
    // At rest at the end of the move step (not at its start instant).
    bool MoveEnded() const { return moveEnded_ && AtStandstill(); }
    bool Latched() const { return tracker_ && tracker_->result.event == kTouchProbeLatched; }
    int32_t ProbeStatus() const { return tracker_ ? tracker_->result.status : 0; }
    RtSharedPtr<TouchProbeTracker> FreshTracker();

    McLogger& logger_;
    HomingDrive& drive_;
    int32_t state_;
    int32_t logged_ = kHomingDone;
    HomingParameters parameters_;
    DynamicLimits limits_;
    std::optional<DynamicLimits> reported_;
    TouchProbeRequest probe_;
    RtSharedPtr<TouchProbeTracker> tracker_;
    RtSharedPtr<TouchProbeTracker> made_[3];
    uint32_t used_ = 0;
    SegmentFollower move_;
    FollowerState moveStart_;
    DynamicLimits moveLimits_{};
    double target_ = 0.0;
    bool moveEnded_ = false;
    std::optional<KnotBuffer11> brake_;
    int64_t brakeStart_ = 0;
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
    double position_ = 0.0;
    int64_t time_ = 0;
    double override_ = 1.0;
    HomingTorqueLimit torque_;
};
