/*
 * Hands out completion tokens, replacing the current one at each Arm, and tests the monitored
 * value against a window worked out afresh from the monitor's fields at each call.
 */
#include "runtime/commands/tolerance_window.h"

#include "runtime/util/tolerant_range.h"

RtSharedPtr<CompletionToken> ToleranceWindowMonitor::Arm() {
    if (token_) token_->superseded = 1;
    token_ = MakeSharedInPlace<CompletionToken>(CompletionToken{this, 0, 0});
    return token_;
}

void ToleranceWindowMonitor::MarkReached() {
    if (token_) token_->reached = 1;
}

bool IsInToleranceWindow(const ToleranceWindowMonitor& monitor) {
    const double v = monitor.Value();
    double lower = 0.0;
    double upper = 0.0;
    if (std::isfinite(monitor.centre)) {
        // The sign of the half-width does not matter: centre 10 with -2 gives 8 to 12.
        const double w = std::fabs(monitor.halfWidth);
        lower = monitor.centre - w;
        upper = monitor.centre + w;
    }
    if (lower > upper) return false;
    return InRangeWithTolerance(lower, v, upper, kToleranceWindowRelTolerance, kToleranceWindowAbsTolerance);
}
