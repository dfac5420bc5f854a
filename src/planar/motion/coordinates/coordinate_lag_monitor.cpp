/*
 * Computes the lag of one coordinate per sample, tracks its extremes and decides when it has been
 * too large for too long. Update takes over a configuration posted under configLock, then works on
 * its own active copies. The extremes reach other tasks through Publish and ReadStatistics, which
 * share a copy guarded by statsLock.
 */
#include "planar/motion/coordinates/coordinate_lag_monitor.h"

#include <cmath>
#include <limits>

#include "runtime/util/no_value.h"

CoordinateLagMonitor::CoordinateLagMonitor() {
    InitializeSpinLock(configLock);
    InitializeSpinLock(statsLock);
}

CoordinateLagMonitor::~CoordinateLagMonitor() {
    DeleteSpinLock(statsLock);
    DeleteSpinLock(configLock);
}

void CoordinateLagMonitor::PostConfig(const LagMonitorConfig& config) {
    RtSpinLockGuard guard(configLock);
    pendingConfig = config;
    configPending = 1;
}

LagStatistics CoordinateLagMonitor::ReadStatistics() {
    RtSpinLockGuard guard(statsLock);
    return published;
}

// Both extremes are copied under one lock, so a reader cannot get a pair from two different
// samples.
void CoordinateLagMonitor::Publish() {
    RtSpinLockGuard guard(statsLock);
    published = {minLag, maxLagSeen};
}

bool CoordinateLagMonitor::Update(int64_t t, double setpointIn, double actualIn, LagExternalValue externalIn) {
    if (configPending) {
        RtSpinLockGuard guard(configLock);
        configPending = 0;
        enabled = pendingConfig.enabled;
        callbackEnabled = pendingConfig.callbackEnabled;
        maxLag = pendingConfig.maxLag;
        delayTime = pendingConfig.delayTime;
        mode = pendingConfig.mode;
    }
    setpoint = setpointIn;
    actual = actualIn;
    external = externalIn;

    switch (mode) {
        case 0: lag = external.valid ? external.value : setpoint - actual; break;
        case 1: lag = setpoint - actual; break;
        case 2: lag = external.valid ? external.value : kNoValueMarker; break;
        default: break;
    }

    if (std::isfinite(lag)) {
        absLag = std::fabs(lag);
        bool changed = false;
        if (resetStatistics) {
            minLag = 0;
            maxLagSeen = 0;
            resetStatistics = 0;
            changed = true;
        }
        // Both extremes start at 0, so one sample can move only one of them: lags of 0.3 and then
        // -0.1 give -0.1 and 0.3.
        if (minLag > lag) {
            minLag = lag;
            changed = true;
        } else if (lag > maxLagSeen) {
            maxLagSeen = lag;
            changed = true;
        }
        if (changed) Publish();
    }

    // Statistics above run even when supervision is off. lastTime still advances, so an episode
    // after enabling does not start at an old sample.
    if (!enabled) {
        exceeding = 0;
        lagError = 0;
        reported = 0;
        lastTime = t;
        return false;
    }

    limitSeen = maxLag;
    if (absLag > maxLag) {
        if (!exceeding) {
            // The episode began somewhere after the previous sample.
            exceedStart = lastTime;
            exceeding = 1;
        }
        const double elapsed = double(t - exceedStart) / 1e9;
        const double inf = std::numeric_limits<double>::infinity();
        // The delay must be exceeded, not just met: with 0.1 s the error needs more than about
        // 0.1000001 s, which absorbs rounding in the time difference.
        lagError = elapsed > delayTime + 1e-12 &&
                   (elapsed == inf || delayTime == -inf || elapsed > delayTime + 5e-7 * std::fabs(delayTime + elapsed));
    } else {
        exceeding = 0;
        lagError = 0;
    }

    if (callbackEnabled) {
        if (lagError && !reported) {
            // Set even without an installed callback, so one installed during an episode stays
            // silent until the next.
            reported = 1;
            if (callback) callback(lag);
        } else if (!lagError) {
            reported = 0;
        }
    }
    lastTime = t;
    return lagError != 0;
}
