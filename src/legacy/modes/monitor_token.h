// The link between a position move and the axis's target-window monitor:
// the monitor takes the token over when the move starts monitoring and sets
// `reached` once the axis stands in the target window; a newer move that
// takes the monitor over sets `replaced`.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_shared_ptr.h"

struct TargetWindowMonitor;

struct MonitorToken {
    TargetWindowMonitor* monitor = nullptr;
    uint8_t reached = 0;
    uint8_t replaced = 0;
};

// What a move resets when it hands the monitor a new target, and the token
// of the command it watches for.
struct TargetWindowMonitor {
    double target = 0.0;
    uint8_t inWindow = 0;
    uint8_t inTarget = 0;
    int64_t deadline = 0;
    uint8_t armed = 0;
    uint8_t errorRaised = 0;
    uint32_t pendingWords[2] = {};
    RtSharedPtr<MonitorToken> completion;
};

// Allocation failure raises 0xE8910102.
inline RtSharedPtr<MonitorToken> MakeMonitorToken() { return MakeSharedInPlace<MonitorToken>(); }
