// What the modes read from the axis around them: the collision-avoidance
// group status of the axis's membership, the axis's maximum dynamics, and a
// master axis's state.
#pragma once

#include <cstdint>

#include "coordinated/group/group_requests.h"
#include "profiles/limits.h"
#include "runtime/interfaces/result_codes.h"

// Not engaged outside any collision-avoidance group (gap control then 1).
struct CaGroupStatus {
    bool engaged;
    double defaultGap;
    int32_t gapControl;
    int32_t secondFlag;
    uint8_t standbyGapControl;
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};

class ICaGroupStatusSource {
public:
    virtual ~ICaGroupStatusSource() = default;
    virtual CaGroupStatus GetGroupStatus() = 0;
};

class IAxisDynamicsProvider {
public:
    virtual ~IAxisDynamicsProvider() = default;
    virtual LimitSet GetMaximumDynamics() = 0;  // 1
    virtual LimitSet GetDefaultDynamics() = 0;  // 2
};

// An 8-byte value handed down with a setpoint.

struct MasterReading {
    HRESULT result;  // the state only when 0
    MotionState1D state;
};

class IMasterStateReader {
public:
    virtual ~IMasterStateReader() = default;
    virtual MasterReading ReadMaster(int64_t time, int32_t index, AxisSetpointExtra& auxiliary) = 0;
};
