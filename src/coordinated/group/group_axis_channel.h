// The face through which member axes read their setpoints from a
// coordinated-motion group and tell it where they stand.
#pragma once

#include <cstdint>

#include "runtime/commands/coupling_graph.h"
#include "runtime/interfaces/result_codes.h"

struct AxisSetpointEntry {
    double velocity;
    double acceleration;
    double position;
    int64_t time;  // ns
};
static_assert(sizeof(AxisSetpointEntry) == 32);

// Handed down to the NC with an axis's setpoint.
struct AxisSetpointExtra {
    uint64_t value;
    uint8_t valid;
};
static_assert(sizeof(AxisSetpointExtra) == 16);

inline constexpr HRESULT kHrGroupAxisIndex = Hr(0x98110721u);

class IGroupAxisChannel {
public:
    virtual ~IGroupAxisChannel() = default;
    // The entry of the slot; its time stamp says when it holds.
    virtual HRESULT ReadAxisSetpoint(int32_t axisIndex, AxisSetpointEntry& entry, AxisSetpointExtra& extra) = 0;
    virtual HRESULT WriteAxisSetpoint(int32_t axisIndex, const AxisSetpointEntry& entry) = 0;
    virtual RtSharedPtr<CouplingNode> GetGroupCouplingNode() = 0;
};
