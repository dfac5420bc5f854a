// The motion-mode base of a legacy axis: one mode produces the axis's
// setpoint in each execution cycle. The base reports the mode's progress
// into its command's status and keeps the start instant; the concrete
// modes supply OnActivate and ComputeSetpoint. Also the per-cycle steps the
// collision-guarded modes share: gap override, guard step, output stage and
// the provider's checks.
#pragma once

#include <cstdint>

#include "legacy/modes/mode_records.h"
#include "runtime/commands/command_status.h"

class AxisMotionMode {
public:
    // Takes the status over; a status goes Ready.
    AxisMotionMode(RtSharedPtr<CommandStatus> status, int32_t commandIndex);
    virtual ~AxisMotionMode() = default;
    AxisMotionMode(const AxisMotionMode&) = delete;
    AxisMotionMode& operator=(const AxisMotionMode&) = delete;

    // Sets the start instant, runs OnActivate and reports Active, or ends
    // the command with the activation's error.
    HRESULT Activate(const ModeStartRecord& start);
    virtual HRESULT SyncSetpoint(const TimedAxisState&) { return kHrModeSyncNotSupported; }
    // An evaluation that ends sets the command Done.
    ModeEvaluation Evaluate(int64_t time);
    // code < 0 ends the command with it; otherwise Aborted.
    void Abort(int32_t code);
    virtual void OnSuccessorQueued() {}
    virtual uint32_t GetKind() const = 0;
    virtual RtOptional<TaggedState> GetEndState() const { return {}; }
    virtual DynamicsLimits GetLimits() const = 0;
    virtual void OnAbort(int32_t) {}

    int64_t StartInstant() const { return StartInstantNs(startTime, startOffset); }
    // Ends the command with an error (Done).
    void CompleteWith(HRESULT code);

    RtSharedPtr<CommandStatus> status;
    int32_t commandIndex;
    int64_t startTime = kNoTimeNs;
    double startOffset = kUnsetOffset;

protected:
    virtual HRESULT OnActivate(const ModeStartRecord& start) = 0;
    virtual ModeEvaluation ComputeSetpoint(int64_t time) = 0;
};

// --- the steps of the guarded modes ---

// A changed, finite, non-negative value of the signal becomes the gap of
// settings that carry an active value. True when the signal answered.
bool ApplyGapOverride(ValueSignal& signal, CaMemberSettings& settings);

struct GuardedSetpoint {
    TimedAxisState setpoint;  // time = the guard's time + offset
    bool limited;
};
// Through the member's guard when the member still exists; unchanged else.
GuardedSetpoint GuardSetpoint(AxisRefProxy& proxy, const TimedAxisState& s, int64_t time);

// The provider's setpoint check and application (which may adjust s); no
// provider passes.
HRESULT OutputStage(AxisRefProxy& proxy, TimedAxisState& s);
// The application alone.
HRESULT ApplySetpoint(AxisRefProxy& proxy, TimedAxisState& s);
// The provider's target check; a target in a non-zero space without
// provider is refused.
HRESULT CheckTarget(AxisRefProxy& proxy, const TaggedState& target);
// The provider's limit checks (they may re-tag the limits into its space).
// The provider may adjust the checked state.
HRESULT CheckLimits(AxisRefProxy& proxy, DynamicsLimits& limits, TaggedState& state);
HRESULT CheckLimitBox(AxisRefProxy& proxy, CaDynamicLimits& box, TaggedState& state);
