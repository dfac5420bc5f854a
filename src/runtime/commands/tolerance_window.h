// The tolerance-window monitor of the legacy axis: whether a value lies in a
// window around a centre, and the completion token the monitor shares with
// whoever asked for it.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_shared_ptr.h"

class ToleranceWindowMonitor;

// Shared between a monitor and its requester; re-arming the monitor marks
// the token it replaces as superseded.
struct CompletionToken {
    ToleranceWindowMonitor* monitor;
    uint8_t reached;
    uint8_t superseded;
};
static_assert(sizeof(CompletionToken) == 16);

inline constexpr double kToleranceWindowRelTolerance = 1e-12;
inline constexpr double kToleranceWindowAbsTolerance = 1e-12;

class ToleranceWindowMonitor {
public:
    static constexpr double kDefaultHalfWidth = 2.0;
    static constexpr double kDefaultDwellTime = 0.02;  // seconds
    static constexpr double kDefaultFurtherLimit = 5.0;

    ToleranceWindowMonitor(RtCallable<void()> action, RtCallable<double()> valueSource)
        : action_(std::move(action)), valueSource_(std::move(valueSource)) {}
    ToleranceWindowMonitor(const ToleranceWindowMonitor&) = delete;
    ToleranceWindowMonitor& operator=(const ToleranceWindowMonitor&) = delete;
    // Members go in reverse order: the token handle, the value source, then
    // the action.
    ~ToleranceWindowMonitor() = default;

    double halfWidth = kDefaultHalfWidth;
    double dwellTime = kDefaultDwellTime;
    double furtherLimit = kDefaultFurtherLimit;
    double centre = NAN;

    // A new token for a new request; the one it replaces is superseded.
    RtSharedPtr<CompletionToken> Arm();
    // The condition is met: the current token is marked reached.
    void MarkReached();
    const RtSharedPtr<CompletionToken>& Token() const { return token_; }

    double Value() const { return valueSource_(); }
    void RunAction() const { action_(); }

private:
    RtCallable<void()> action_;
    RtCallable<double()> valueSource_;
    RtSharedPtr<CompletionToken> token_;
};

// The value from the monitor's source lies in [centre - |half-width|,
// centre + |half-width|] up to 1e-12 relative and absolute; a centre that is
// not finite makes the window [0, 0].
bool IsInToleranceWindow(const ToleranceWindowMonitor& monitor);
