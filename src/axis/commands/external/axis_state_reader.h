// What the axis lets the commands that follow a measured quantity read: its
// current motion state and the measured load. Handed to those commands when
// they are made; the axis outlives them.
#pragma once

#include "axis/commands/companions/limit_motion.h"
#include "axis/commands/companions/value_ramp.h"

class AxisStateReader {
public:
    virtual ~AxisStateReader() = default;
    // (velocity, acceleration, position, time).
    virtual LimiterState CurrentMotion() = 0;  // 1
    // (value, rate, time).
    virtual RampState MeasuredLoad() = 0;  // 2
};
