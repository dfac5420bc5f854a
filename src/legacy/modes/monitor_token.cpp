#include "legacy/modes/monitor_token.h"

#include <cmath>

void TargetWindowMonitor::Arm(int64_t time) {
    if (!arrivalEnabled) return;
    deadline = time + static_cast<int64_t>(arrivalTime * 1e9);
    armed = 1;
    errorRaised = 0;
}

void TargetWindowMonitor::Step(int64_t time, double actual) {
    inTarget = 0;
    if (!windowEnabled) return;
    constexpr double kTolerance = 1e-12;
    const double half = std::fabs(window);
    const bool within = std::isfinite(target) && actual >= target - half - kTolerance &&
                        actual <= target + half + kTolerance;
    if (within) {
        if (inWindow) {
            if (static_cast<double>(time - enterTime) / 1e9 >= filterTime) inTarget = 1;
        } else {
            enterTime = time;
            inWindow = 1;
        }
    } else {
        inWindow = 0;
    }
    // Only a target can be missed: after a halt, a stop or a gear-in the
    // monitor holds none, and a standing axis is no late arrival.
    if (armed && !inTarget && time >= deadline && std::isfinite(target) && !within && !errorRaised) {
        if (raiseError) raiseError();
        errorRaised = 1;
    }
    if (inTarget && completion) completion->reached = 1;
}
