// The drive behind a host axis: its actual position follows the set-point
// after a dead time and through a first-order lag (both 0 by default: it
// follows exactly), and it reports enabled once its enable delay has passed
// after the axis asked for it. Its measured load is the load set-point of
// the last cycle that had one (at rest under a motion set-point). Its touch
// probe, where one is configured, watches an input that is on while the
// actual position is at or above the probe position: armed for the rising
// (1) or the falling (2) edge, it latches the probe position the first cycle
// the actual position passes it that way. The probe position is given where
// the axis's positions start and moves with every new origin. Its memory is
// taken when it is configured, never in the cycle.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct SimulatedDriveConfig {
    double lagTime = 0.0;      // s, time constant of the lag
    double deadTime = 0.0;     // s, rounded to whole cycles
    double enableDelay = 0.0;  // s from the enable request to enabled
    bool probe = false;        // a touch probe at probePosition
    double probePosition = 0.0;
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
        probeEdge_ = 0;
        latched_ = false;
        probeAt_ = config.probePosition;
    }

    bool HasProbe() const { return config_.probe; }
    // Arms the probe for edge 1 (rising) or 2 (falling); false for another
    // edge or without a probe. A new arming drops an earlier latch.
    bool ArmProbe(uint32_t edge) {
        if (!config_.probe || (edge != 1 && edge != 2)) return false;
        probeEdge_ = edge;
        latched_ = false;
        return true;
    }
    void DisarmProbe() {
        probeEdge_ = 0;
        latched_ = false;
    }
    // True once, the cycle the armed edge was seen; the probe is then disarmed.
    bool TakeLatch() {
        if (!latched_) return false;
        latched_ = false;
        return true;
    }
    // In the axis's positions: a new origin moves it with them.
    double ProbePosition() const { return probeAt_; }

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
        if (probeEdge_ != 0) {
            const double at = probeAt_;
            const bool rising = previous_ < at && actual_ >= at;
            const bool falling = previous_ >= at && actual_ < at;
            if ((probeEdge_ == 1 && rising) || (probeEdge_ == 2 && falling)) {
                latched_ = true;
                probeEdge_ = 0;
            }
        }
    }

    // A new origin: every position it holds moves by `delta`.
    void Shift(double delta) {
        for (double& d : delay_) d += delta;
        actual_ += delta;
        previous_ += delta;
        probeAt_ += delta;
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
    uint32_t probeEdge_ = 0;  // 0: not armed
    bool latched_ = false;
    double probeAt_ = 0.0;
};
