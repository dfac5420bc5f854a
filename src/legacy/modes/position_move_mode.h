// A jerk-limited move of a legacy axis to a target position under
// collision avoidance (kind 0). Each cycle the target is offered to the
// runtime, which may shift it; the point-to-point generator follows the
// possibly shifted target, the sample is guarded and written. Ends when the
// axis stands exactly at the target (and, with target monitoring, once the
// monitor reports it in target).
#pragma once

#include "legacy/modes/axis_motion_mode.h"
#include "legacy/modes/monitor_token.h"
#include "profiles/setpoints/setpoint_sources.h"

enum MoveKind : int64_t {
    kMoveRelative = 0,
    kMoveModulo = 1,
    kMoveAbsolute = 2,
};

struct MoveParameters {
    int32_t targetSpaceId;
    double minimum;  // admissible range in space 0
    double maximum;
    double moduloPeriod;
    double moduloTolerance;
    double targetValue;  // position, or distance for relative moves
    int32_t extraTurns;
    uint16_t direction;
    int64_t kind;
};

struct MoveTarget {
    HRESULT result;
    TaggedValue target;  // when result is 0
};

MoveTarget ResolveMoveTarget(const TaggedValue& start, const MoveParameters& p, AxisRefProxy& proxy);
// Also refuses targets the provider does not take and targets outside the
// admissible range (0x98118182).
MoveTarget ResolveCheckedTarget(const TaggedValue& start, const MoveParameters& p, AxisRefProxy& proxy);

class PositionMoveMode final : public AxisMotionMode {
public:
    // The target is resolved at once for an absolute move or from a preset
    // start, so that GetEndState answers before the mode runs.
    PositionMoveMode(RtSharedPtr<CommandStatus> status, int32_t commandIndex, const DynamicsLimits& limits,
                     const CaMemberSettings& settings, RtSharedPtr<AxisRefProxy> proxy, const MoveParameters& move,
                     const RtOptional<TaggedValue>& presetStart, RtSharedPtr<MonitorToken> token,
                     RtOptional<ValueSignal> signal);

    uint32_t GetKind() const override { return kModeDiscrete; }
    RtOptional<TaggedState> GetEndState() const override;
    DynamicsLimits GetLimits() const override { return limits; }

    RtOptional<ValueSignal> signal;
    CaMemberSettings settings;
    RtSharedPtr<AxisRefProxy> proxy;
    // Velocity first, the generator's box from the sixth double on.
    double generatorParameters[11] = {};
    MoveCommandBlock generatorStart{};
    OverrideMoveSource generator;
    TimedAxisState last = kNoAxisSetpoint;
    double lastOffset = 0.0;
    RtSharedPtr<MonitorToken> token;
    DynamicsLimits limits;
    CaDynamicLimits firstCycleBox;
    bool firstCycle = true;
    MoveParameters move;
    TaggedValue target{kNoValueMarker, kNoSpace};
    bool targetSet = false;

protected:
    HRESULT OnActivate(const ModeStartRecord& start) override;
    ModeEvaluation ComputeSetpoint(int64_t time) override;
};
