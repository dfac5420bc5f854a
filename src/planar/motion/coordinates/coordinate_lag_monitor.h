// Following-error supervision of one mover coordinate: statistics of the lag
// and a lag error once |lag| has stayed beyond the limit for longer than the
// delay, reported once per episode through the owner's callback.
// Update runs in the hardware exchange task and allocates nothing.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_callable.h"
#include "runtime/services/spin_lock.h"

struct LagMonitorConfig {
    uint8_t enabled = 0;
    uint8_t callbackEnabled = 0;
    double maxLag = 0;
    double delayTime = 0;
    // 0 external value when valid, else setpoint - actual; 1 setpoint - actual;
    // 2 external value only.
    int32_t mode = 0;
};

struct LagExternalValue {
    double value = 0;
    uint8_t valid = 0;
};

struct LagStatistics {
    double minLag = 0;
    double maxLagSeen = 0;
};

class CoordinateLagMonitor {
public:
    CoordinateLagMonitor();
    ~CoordinateLagMonitor();
    CoordinateLagMonitor(const CoordinateLagMonitor&) = delete;
    CoordinateLagMonitor& operator=(const CoordinateLagMonitor&) = delete;

    bool Update(int64_t timeNs, double setpoint, double actual, LagExternalValue external);
    bool Feed(int64_t timeNs, double setpoint, double actual, LagExternalValue external) {
        return Update(timeNs, setpoint, actual, external);
    }

    // From another task: taken over by the next Update.
    void PostConfig(const LagMonitorConfig& config);
    LagStatistics ReadStatistics();
    void RequestStatisticsReset() { resetStatistics = 1; }

    // Active configuration, rewritten by the owner in the Update task.
    uint8_t enabled = 0;
    uint8_t callbackEnabled = 0;
    double maxLag = 0;
    double delayTime = 0;
    int32_t mode = 0;

    LagMonitorConfig pendingConfig;
    uint8_t configPending = 0;
    RtSpinLock configLock{};

    double actual = 0;
    double setpoint = 0;
    LagExternalValue external;
    uint8_t lagError = 0;
    uint8_t reported = 0;
    double lag = 0;
    double absLag = 0;
    double limitSeen = 0;
    double minLag = 0;
    double maxLagSeen = 0;
    LagStatistics published;
    RtSpinLock statsLock{};
    volatile uint8_t resetStatistics = 0;
    int64_t lastTime = 0;
    int64_t exceedStart = 0;
    uint8_t exceeding = 0;
    RtCallable<void(double)> callback;

private:
    void Publish();
};
