// The drive behind a host axis: its actual position follows the set-point
// after a dead time and through a first-order lag (both 0 by default: it
// follows exactly), and it reports enabled once its enable delay has passed
// after the axis asked for it. Its measured load is the load set-point of
// the last cycle that had one (at rest under a motion set-point). Its memory
// is taken when it is configured, never in the cycle.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct SimulatedDriveConfig {
    double lagTime = 0.0;      // s, time constant of the lag
    double deadTime = 0.0;     // s, rounded to whole cycles
    double enableDelay = 0.0;  // s from the enable request to enabled
};

class SimulatedDrive {
public:
    void Configure(const SimulatedDriveConfig& config, int64_t cycleNs) {
        config_ = config;
        cycleNs_ = cycleNs;
        const double cycles = std::floor(config.deadTime * 1e9 / double(cycleNs) + 0.5);
        delay_.assign(static_cast<size_t>(cycles) + 1, 0.0);
        next_ = 0;
        primed_ = false;
        enableAt_ = -1;
        load_ = loadRate_ = 0.0;
        loadTime_ = 0;
    }

    // Asks for the enable at `nowNs`; a second request changes nothing.
    void RequestEnable(int64_t nowNs) {
        if (enableAt_ < 0) enableAt_ = nowNs + static_cast<int64_t>(std::llround(config_.enableDelay * 1e9));
    }
    void Disable() { enableAt_ = -1; }
    bool Enabled(int64_t nowNs) const { return enableAt_ >= 0 && nowNs >= enableAt_; }

    // One cycle with the set position of this cycle; the first one starts the
    // drive at rest where the set-point is.
    void Step(double setPosition) {
        if (!primed_) {
            for (double& d : delay_) d = setPosition;
            actual_ = previous_ = setPosition;
            primed_ = true;
        }
        delay_[next_] = setPosition;
        next_ = (next_ + 1) % delay_.size();
        const double delayed = delay_[next_];  // the oldest: deadTime cycles back
        const double dt = double(cycleNs_) / 1e9;
        previous_ = actual_;
        if (config_.lagTime > 0.0)
            actual_ += (delayed - actual_) * (1.0 - std::exp(-dt / config_.lagTime));
        else
            actual_ = delayed;
        velocity_ = (actual_ - previous_) / dt;
    }

    // A new origin: every position it holds moves by `delta`.
    void Shift(double delta) {
        for (double& d : delay_) d += delta;
        actual_ += delta;
        previous_ += delta;
    }

    // The load of this cycle: a load set-point's value and rate at `nowNs`;
    // without one the load stays where it was, at rest.
    void StepLoad(bool loadSetpoint, double value, double rate, int64_t nowNs) {
        if (loadSetpoint) {
            load_ = value;
            loadRate_ = rate;
        } else {
            loadRate_ = 0.0;
        }
        loadTime_ = nowNs;
    }

    double ActualPosition() const { return actual_; }
    double ActualVelocity() const { return velocity_; }
    double Load() const { return load_; }
    double LoadRate() const { return loadRate_; }
    int64_t LoadTime() const { return loadTime_; }

private:
    SimulatedDriveConfig config_;
    int64_t cycleNs_ = 1000000;
    std::vector<double> delay_{0.0};
    size_t next_ = 0;
    bool primed_ = false;
    double actual_ = 0.0;
    double previous_ = 0.0;
    double velocity_ = 0.0;
    double load_ = 0.0;
    double loadRate_ = 0.0;
    int64_t loadTime_ = 0;
    int64_t enableAt_ = -1;
};
