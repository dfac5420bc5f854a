// The link between a position move and the axis's target-window monitor:
// the monitor takes the token over when the move starts monitoring and sets
// `reached` once the axis stands in the target window; a newer move that
// takes the monitor over sets `replaced`.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/util/no_value.h"

struct TargetWindowMonitor;

struct MonitorToken {
    TargetWindowMonitor* monitor = nullptr;
    uint8_t reached = 0;
    uint8_t replaced = 0;
};

// Reports a move settled in its target window (NC parameters 0x5094018,
// 0x5094019, 0x509401A) and raises an NC error once per arming when the
// window is still missed at the arrival deadline (0x5094022, 0x5094023). A
// move resets the state when it hands the monitor a new target; the token is
// the command's it watches for.
struct TargetWindowMonitor {
    uint8_t windowEnabled = 0;
    double window = 2.0;
    double filterTime = 0.02;  // s
    uint8_t arrivalEnabled = 0;
    double arrivalTime = 5.0;  // s
    int64_t enterTime = 0;
    double target = kIgnoreMarker;  // no target
    uint8_t inWindow = 0;
    uint8_t inTarget = 0;
    int64_t deadline = 0;
    uint8_t armed = 0;
    uint8_t errorRaised = 0;
    uint32_t pendingWords[2] = {};
    RtCallable<void()> raiseError;
    RtSharedPtr<MonitorToken> completion;

    // Arms the arrival deadline `arrivalTime` after `time` (when enabled).
    void Arm(int64_t time);
    // One output step in InOperation with the NC's actual position.
    void Step(int64_t time, double actualPosition);
};

// Allocation failure raises 0xE8910102.
inline RtSharedPtr<MonitorToken> MakeMonitorToken() { return MakeSharedInPlace<MonitorToken>(); }
