// The target of a point-to-point move from its start state: absolute,
// relative, modulo (counted from where the axis would come to rest if it
// braked at once, so that a modulo move never reverses) or computed.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/axis_command.h"
#include "axis/commands/companions/timed_states.h"
#include "runtime/containers/rt_callable.h"

struct MoveTargetResult {
    HRESULT result;
    double target;  // when result is 0
};

enum MoveTargetKind : uint32_t {
    kMoveTargetComputed = 0,
    kMoveTargetModulo = 1,
    kMoveTargetDistance = 2,
    kMoveTargetAbsolute = 3,
};

using MoveTargetFunction =
    RtCallable<MoveTargetResult(const AxisState5& start, const DynamicLimits& limits,
                                const std::optional<DynamicLimits>& transitionLimits)>;

struct MoveTargetSpec {
    double lowerLimit = -INFINITY;
    double upperLimit = INFINITY;
    double moduloPeriod = 0.0;
    double moduloTolerance = 0.0;
    uint32_t kind = kMoveTargetAbsolute;
    double value = 0.0;  // position, modulo position or distance
    uint32_t turns = 0;
    int16_t directionMode = 0;
    MoveTargetFunction compute;  // kind 0
};

// Limits (and transition limits when present) must be > 0; else 0xE8910006 is raised.
MoveTargetResult ComputeModuloTarget(const AxisState5& start, const MoveTargetSpec& spec, const DynamicLimits& limits,
                                     const std::optional<DynamicLimits>& transitionLimits);
MoveTargetResult ComputeMoveTarget(const AxisState5& start, MoveTargetSpec& spec, const DynamicLimits& limits,
                                   const std::optional<DynamicLimits>& transitionLimits);
