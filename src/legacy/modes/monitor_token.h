// The link between a position move and the axis's target-window monitor:
// the monitor takes the token over when the move starts monitoring and sets
// `reached` once the axis stands in the target window; a newer move that
// takes the monitor over sets `replaced`.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_shared_ptr.h"

// What a move resets when it hands the monitor a new target.
struct TargetWindowMonitor {
    double target;
    uint8_t inWindow;
    uint8_t inTarget;
    int64_t deadline;
    uint8_t armed;
    uint8_t errorRaised;
    uint32_t pendingWords[2];
};

struct MonitorToken {
    TargetWindowMonitor* monitor = nullptr;
    uint8_t reached = 0;
    uint8_t replaced = 0;
};

// Allocation failure raises 0xE8910102.
inline RtSharedPtr<MonitorToken> MakeMonitorToken() { return MakeSharedInPlace<MonitorToken>(); }
